#pragma once

#include <QMessageBox>
#include <QString>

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
    // or click, so it never takes a key typed for something else, whatever
    // has the keyboard: it is a card inside its window (AlertCard), which
    // takes no key until the user moves the keyboard into it (F6, Escape
    // where nothing else takes it). Then it is answered as any alert
    // (Return, Escape); a click on one of its buttons or its close button
    // answers it from anywhere.
    bool comesByItself = false;
};

inline constexpr int firstAlertButtonAnswer = 1000;
inline constexpr int alertDismissedAnswer = 0;

// Gives an alert that is still unanswered new texts (an alert that tells of
// failures as they come); does nothing once it is answered.
using AlertTextsUpdate = std::function<void(const QString &text, const QString &informativeText)>;

// How modal dialogs and alerts reach the screen. Views never run a nested
// event loop (exec()); they hand the dialog here and continue in `done`.
// Tests replace the shared presenter with one that records each request and
// answers it when the test says, so no test waits on a modal loop.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;

    // Shows the alert as a sheet on `parent`'s window (window-modal), or
    // application-modal without a parent; one that comes by itself as a
    // card in `parent`'s window (without a parent, in the active window).
    // `done` runs later, on the GUI thread, with the answer of the chosen
    // button. A window shows one sheet, and one alert card, at a time:
    // while one is on it, the alert waits for it (and for those that came
    // before) to close. When the window goes first, `done` gets the answer
    // of closing the alert without a choice.
    virtual AlertTextsUpdate presentAlert(QWidget *parent, const AlertRequest &request,
                                          std::function<void(int answer)> done) = 0;

    // Shows a dialog the caller built (a sheet when it has a parent window,
    // waiting its turn as alerts do) and takes it over: it is deleted once it
    // has finished. `done` gets its result (QDialog::Accepted, Rejected or
    // what the dialog chose; Rejected when its window went before it showed).
    virtual void presentDialog(QDialog *dialog, std::function<void(int result)> done) = 0;

    // Whether `window` already shows a sheet (a modal alert or dialog on
    // it, presented here or shown by a view of its own): a second one would
    // stack on top of it. An alert card is no sheet: a sheet may come over
    // it, and it goes with its window answered as closed.
    virtual bool showsSheet(const QWidget *window) const;

    static DialogPresenter &shared();
    // Replaces the shared presenter (tests); nullptr restores the real one.
    static void setShared(std::shared_ptr<DialogPresenter> presenter);
};

// The presenter of the running application: QMessageBox and QDialog shown
// with open(), never exec(); the alerts that come by themselves as
// AlertCards.
class WidgetDialogPresenter final : public DialogPresenter {
public:
    AlertTextsUpdate presentAlert(QWidget *parent, const AlertRequest &request,
                                  std::function<void(int answer)> done) override;
    void presentDialog(QDialog *dialog, std::function<void(int result)> done) override;

    // The message box the alert is shown with, not yet shown (also what the
    // screenshots render).
    static QMessageBox *makeMessageBox(QWidget *parent, const AlertRequest &request);
    // The window an alert that comes by itself lies in: its parent's, else
    // the active window, else any window on screen; none without one.
    static QWidget *windowForCard(QWidget *parent);
};

} // namespace quillora
