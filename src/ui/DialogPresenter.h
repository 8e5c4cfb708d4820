#pragma once

#include "platform/system/Clock.h"

#include <QMessageBox>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace quillora {

// One button of an alert.
struct AlertButton {
    QString title;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
};

// An alert: texts (always shown as plain text, whatever they quote) and
// buttons in a fixed order. The first button answers 1000, the second
// 1001, and so on.
struct AlertRequest {
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString text;
    QString informativeText;
    std::vector<AlertButton> buttons;
    // The button that Escape and closing the alert answer (its index). Only
    // a harmless button may be named here; without one, Escape and the
    // window's close button answer alertDismissedAnswer, which no button
    // has, so closing an alert without choosing never destroys anything.
    std::optional<std::size_t> cancelButton;
    // The alert comes by itself (work in the background failed, audio was
    // found at opening, a close was called off), not from the user's own key
    // or click, so it never takes a key typed for something else: while the
    // user types it waits, showing once typing pauses, and a key that
    // reaches it in its first moment on screen goes where the user was
    // typing, the alert waiting for the next pause. Then it is answered as
    // any alert (its buttons, Return, Escape, its close button).
    bool comesByItself = false;
};

inline constexpr int firstAlertButtonAnswer = 1000;
inline constexpr int alertDismissedAnswer = 0;

// How modal dialogs and alerts reach the screen. Views never run a nested
// event loop (exec()); they hand the dialog here and continue in `done`.
// Tests replace the shared presenter with one that records each request and
// answers it when the test says, so no test waits on a modal loop.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;

    // Shows the alert as a sheet on `parent`'s window (window-modal), or
    // application-modal without a parent; `done` runs later, on the GUI
    // thread, with the answer of the chosen button. A window shows one sheet
    // at a time: while one is on it, the alert waits for it (and for those
    // that came before) to close. When the window goes first, `done` gets
    // the answer of closing the alert without a choice.
    virtual void presentAlert(QWidget *parent, const AlertRequest &request, std::function<void(int answer)> done) = 0;

    // Shows a dialog the caller built (a sheet when it has a parent window,
    // waiting its turn as alerts do) and takes it over: it is deleted once it
    // has finished. `done` gets its result (QDialog::Accepted, Rejected or
    // what the dialog chose; Rejected when its window went before it showed).
    virtual void presentDialog(QDialog *dialog, std::function<void(int result)> done) = 0;

    // Whether `window` already shows a sheet (an alert or a dialog on it,
    // presented here or shown by a view of its own): a second one would
    // stack on top of it.
    virtual bool showsSheet(const QWidget *window) const;

    static DialogPresenter &shared();
    // Replaces the shared presenter (tests); nullptr restores the real one.
    static void setShared(std::shared_ptr<DialogPresenter> presenter);

    // Another presenter has replaced this one as the shared presenter; it is
    // kept alive, but what it does by itself stops.
    virtual void retire() {}
};

// The presenter of the running application: QMessageBox and QDialog shown
// with open(), never exec(). It follows the keyboard from the moment it is
// made, for the alerts that come by themselves.
class WidgetDialogPresenter final : public DialogPresenter {
public:
    // `clock` times the pauses in typing.
    explicit WidgetDialogPresenter(Clock &clock = Clock::system());
    ~WidgetDialogPresenter() override;

    void presentAlert(QWidget *parent, const AlertRequest &request, std::function<void(int answer)> done) override;
    void presentDialog(QDialog *dialog, std::function<void(int result)> done) override;
    // An alert that came by itself and waits for typing to pause counts as
    // its window's sheet: it will show there.
    bool showsSheet(const QWidget *window) const override;
    // Stops following the keyboard; an alert that comes by itself from now
    // on shows at once.
    void retire() override;

    // Keys typed into a window (not into a dialog), without Ctrl, Alt or
    // Meta, less than this apart are one run of typing: an alert that comes
    // by itself shows once none has come for this long.
    static constexpr std::chrono::milliseconds typingPause{1000};
    // For this long after such an alert shows, a key that reaches it was
    // typed before anyone could have read it: when the user typed less than
    // `recentTyping` before it showed, the key goes back where they typed.
    static constexpr std::chrono::milliseconds firstMoment{700};
    static constexpr std::chrono::milliseconds recentTyping{4000};

    // The message box the alert is shown with, not yet shown (also what the
    // screenshots render).
    static QMessageBox *makeMessageBox(QWidget *parent, const AlertRequest &request);

private:
    struct UnaskedAlert;
    class Keyboard;
    std::unique_ptr<Keyboard> keyboard_;
};

} // namespace quillora
