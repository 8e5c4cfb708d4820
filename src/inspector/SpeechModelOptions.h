#pragma once

#include <QList>
#include <QString>

namespace quillora {

// The three speech models a line can generate with, as the inspector's
// MODEL section offers them, and the three stability modes of the
// expressive model. A line stores the short `value` ("v3", "v2", "Flash");
// every comparison with it is exact.
struct SpeechModelOption {
    QString label; // the card's text ("Expressive")
    QString value; // what the line stores ("v3")
};

struct StabilityModeOption {
    QString label;  // the card's text, which is also the stored mode
    QString detail; // what the info popover says after the name
};

// The info popover of a model: the expressive model's explains its modes
// in a list between two paragraphs; the others are one paragraph.
struct SpeechModelTooltip {
    QString text;                       // the (first) paragraph
    QString modesHeading;               // empty but for the expressive model
    QList<StabilityModeOption> modes;   // empty but for the expressive model
    QString closing;                    // empty but for the expressive model
    int width = 320;                    // points, padding included
};

namespace SpeechModels {

inline constexpr auto expressive = "v3";
inline constexpr auto standard = "v2";
inline constexpr auto draft = "Flash";

// Expressive, Standard, Draft.
const QList<SpeechModelOption> &options();
// Creative, Natural, Robust.
const QList<StabilityModeOption> &stabilityModes();

bool isExpressive(const QString &model);
// "v3" and "Flash" have their own texts; any other value reads as the
// standard model's.
QString title(const QString &model);
QString description(const QString &model);
SpeechModelTooltip tooltip(const QString &model);

} // namespace SpeechModels

} // namespace quillora
