#pragma once

#include <QObject>

#include <optional>

namespace quillora {

// The rules of the application-wide UI scale, stored as the preference
// "uiScale" (default 1.0) and changed by the View menu in steps.
namespace UiScaleRules {

inline constexpr double minimum = 0.8;
inline constexpr double maximum = 1.5;
inline constexpr double step = 0.1;
inline constexpr double neutral = 1.0;

// The factor views multiply their sizes by, from whatever is stored: a value
// that is not a number, infinite, zero or negative gives 1.0, and any other
// value outside 0.8...1.5 is brought to the nearer bound. So no stored value
// ever reaches a division or draws at an unusable size.
double effective(double stored);

// Zoom In: +0.1, and exactly 1.5 when that passes 1.5. Zoom Out: -0.1, and
// exactly 0.8 when that reaches 0.8 or less. Plain floating-point steps, not
// rounded to tenths (five steps from 1.0 pass 1.2000000000000002). A stored
// value outside the bounds (written by another program) steps from the
// value in force instead, so that every press visibly changes something.
double zoomedIn(double stored);
double zoomedOut(double stored);

// At launch a stored value above 1.5 is lowered to 1.5 (the value to write
// back); nothing else is corrected there.
std::optional<double> boundedAtLaunch(double stored);

} // namespace UiScaleRules

// The application's UI scale as the views see it (one per process, GUI
// thread): read from the preference, written back by the zoom commands, and
// announced to every view when it changes.
class UiScale : public QObject {
    Q_OBJECT

public:
    // One per application: use shared().
    UiScale();
    static UiScale &shared();

    // The factor in force (UiScaleRules::effective of the stored value).
    double value() const { return UiScaleRules::effective(stored_); }
    // The preference as stored.
    double storedValue() const { return stored_; }

    // Stores the value in the preferences and tells the views.
    void setStoredValue(double value);
    // Reads the preference again (after something else wrote it).
    void reload();

    void zoomIn() { setStoredValue(UiScaleRules::zoomedIn(stored_)); }
    void zoomOut() { setStoredValue(UiScaleRules::zoomedOut(stored_)); }
    void actualSize() { setStoredValue(UiScaleRules::neutral); }
    // The launch correction of the stored value.
    void applyLaunchBound();

    // points × the factor in force.
    double scaled(double points) const { return points * value(); }

signals:
    // The factor in force changed.
    void changed(double value);

private:
    void adopt(double stored);

    double stored_ = UiScaleRules::neutral;
};

} // namespace quillora
