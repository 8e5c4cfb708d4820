#pragma once

#include "ui/DialogPresenter.h"

#include <QPointer>

#include <deque>

namespace quillora {

// Records every alert and dialog a view presents and answers it only when
// the test says so (or at once, with an automatic answer): no modal loop, no
// window on screen. Install it with installShared() for the test's scope.
class ScriptedDialogPresenter final : public DialogPresenter {
public:
    struct PresentedAlert {
        QPointer<QWidget> parent;
        AlertRequest request;
        std::function<void(int)> done;
        // Which presentation it is (its texts may change meanwhile).
        std::size_t serial = 0;
    };
    struct PresentedDialog {
        QPointer<QDialog> dialog;
        std::function<void(int)> done;
    };

    // A fresh presenter, made the shared one.
    static std::shared_ptr<ScriptedDialogPresenter> installShared();

    // The texts an update gives an unanswered alert are its request's (and
    // its entry's in the history).
    AlertTextsUpdate presentAlert(QWidget *parent, const AlertRequest &request,
                                  std::function<void(int answer)> done) override;
    void presentDialog(QDialog *dialog, std::function<void(int result)> done) override;
    // Alerts and dialogs waiting for an answer count as the window's sheets,
    // but for the alerts that come by themselves, as the application's
    // presenter shows them (cards, no sheets).
    bool showsSheet(const QWidget *window) const override;

    // Alerts and dialogs waiting for an answer, oldest first.
    const std::deque<PresentedAlert> &pendingAlerts() const { return alerts_; }
    const std::deque<PresentedDialog> &pendingDialogs() const { return dialogs_; }
    // Every alert presented so far (answered or not).
    const std::vector<AlertRequest> &alertHistory() const { return history_; }

    // Answers the oldest alert as if the button at `index` was chosen.
    void answerAlert(std::size_t buttonIndex);
    // Closes the oldest alert without a choice (Escape, the close button):
    // it answers its cancel button, or alertDismissedAnswer without one.
    void dismissAlert();
    // Ends the oldest dialog with a result; the dialog is deleted later.
    void finishDialog(int result);
    // From now on every alert is answered at once with this button.
    void setAutomaticAlertAnswer(std::optional<std::size_t> buttonIndex) { automaticAnswer_ = buttonIndex; }

private:
    std::deque<PresentedAlert> alerts_;
    std::deque<PresentedDialog> dialogs_;
    std::vector<AlertRequest> history_;
    std::optional<std::size_t> automaticAnswer_;
    // Shared with the updates it handed out, which may outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillora
