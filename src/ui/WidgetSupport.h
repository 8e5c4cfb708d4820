#pragma once

#include <QCoreApplication>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLayout;
class QWidget;

namespace quillora {

template <typename T>
QPointer<T> &applicationObjectSlot()
{
    static QPointer<T> instance;
    return instance;
}

// The one object of a kind for the whole application, made on first use and
// kept as a child of the application object (GUI thread). One that owns
// windows must be deleted before the application object is (widgets cannot
// outlive it); a later use makes a new one.
template <typename T>
T &applicationObject()
{
    QPointer<T> &instance = applicationObjectSlot<T>();
    if (!instance) {
        auto *made = new T;
        if (QCoreApplication *application = QCoreApplication::instance())
            made->setParent(application);
        instance = made;
    }
    return *instance;
}

// The application object of that kind when one exists, else null.
template <typename T>
T *existingApplicationObject()
{
    return applicationObjectSlot<T>().data();
}

// Names a control: its objectName (what widget tests find it by) and its
// accessible name (what screen readers say).
void nameControl(QWidget *widget, const QString &objectName, const QString &accessibleName);

// A label that shows its text as plain text whatever it contains: for texts
// from outside (script text, voice names, file names, service messages).
QLabel *makePlainTextLabel(const QString &text, QWidget *parent = nullptr);

// A widget holding `content` with the given margins on each side: a row of
// a sheet inset from its edges.
QWidget *padded(QLayout *content, int horizontal, int vertical, QWidget *parent);

// The views give their sizes, fonts included, in device-independent pixels
// ("design points": one is a pixel at a device pixel ratio of 1), so that a
// layout keeps its proportions on every screen. Qt's point sizes follow the
// screen's logical DPI instead, so fonts are made through these.
double pointSizeForDesignPoints(double designPoints);
// The application font at `designPoints` × `scale` with the given weight.
QFont designFont(double designPoints, double scale, QFont::Weight weight = QFont::Normal);
// The given family (or, when it is not installed, the application font, or
// the system's fixed-pitch font for `fixedPitch`) at that size.
QFont designFont(const QString &family, double designPoints, double scale, bool fixedPitch = false);

// The least width at which a window manager's title bar shows `title` whole:
// the title in the bold title-bar font of the desktop's usual size, with
// room on both sides for the frame's buttons (a centred title needs the
// room of the wider side twice). A narrow dialog otherwise has its title
// cut ("Save Prese…").
int windowTitleFitWidth(const QString &title);

// Shows a window fully opaque in front of the others and makes it the
// active one. A minimised window comes back as large as it was: maximised
// or full-screen stays so.
void bringWindowForward(QWidget &window);

// Runs a refresh once per event-loop turn however often it is asked for: one
// document edit emits several change signals, and the heavy work follows the
// last of them. Bound to its owner: nothing runs once the owner is gone.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject *owner, std::function<void()> refresh);

    void schedule();

private:
    QObject *owner_;
    std::function<void()> refresh_;
    bool scheduled_ = false;
};

// The application's Undo and Redo serve a focused text editor's own history
// first. These undo (redo) when the focused widget is a text editor that
// can; false leaves the command to the document.
namespace FocusedTextEditor {
bool undo();
bool redo();
} // namespace FocusedTextEditor

} // namespace quillora
