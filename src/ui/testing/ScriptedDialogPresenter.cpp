/*
 * Queues alerts and dialogs instead of showing them. answerAlert, dismissAlert and finishDialog
 * each take the oldest waiting entry off its queue and run its completion. Each alert request is
 * also kept in a history that only grows, so tests can read it after it is answered.
 */
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QDialog>

namespace quillora {

std::shared_ptr<ScriptedDialogPresenter> ScriptedDialogPresenter::installShared()
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    DialogPresenter::setShared(presenter);
    return presenter;
}

AlertTextsUpdate ScriptedDialogPresenter::presentAlert(QWidget *parent, const AlertRequest &request,
                                                       std::function<void(int answer)> done)
{
    // The serial is the alert's index in history_, which never shrinks, so history_[serial] stays
    // valid.
    const std::size_t serial = history_.size();
    history_.push_back(request);
    alerts_.push_back(PresentedAlert{parent, request, std::move(done), serial});
    AlertTextsUpdate updates = [this, alive = std::weak_ptr<bool>(alive_), serial](const QString &text,
                                                                                   const QString &informativeText) {
        // alive_ dies with the presenter, so an update that outlives it does nothing. An update
        // for an alert already answered finds no pending entry and changes nothing, the history
        // included.
        if (alive.expired())
            return;
        for (PresentedAlert &pending : alerts_) {
            if (pending.serial != serial)
                continue;
            pending.request.text = history_[serial].text = text;
            pending.request.informativeText = history_[serial].informativeText = informativeText;
        }
    };
    // This answers the oldest waiting alert, which is this one only when none was waiting before;
    // its completion runs before presentAlert returns.
    if (automaticAnswer_)
        answerAlert(*automaticAnswer_);
    return updates;
}

void ScriptedDialogPresenter::presentDialog(QDialog *dialog, std::function<void(int result)> done)
{
    dialogs_.push_back(PresentedDialog{dialog, std::move(done)});
}

bool ScriptedDialogPresenter::showsSheet(const QWidget *window) const
{
    if (!window)
        return false;
    for (const PresentedAlert &alert : alerts_)
        if (!alert.request.comesByItself && alert.parent && alert.parent->window() == window)
            return true;
    for (const PresentedDialog &dialog : dialogs_)
        if (dialog.dialog && dialog.dialog->parentWidget() && dialog.dialog->parentWidget()->window() == window)
            return true;
    return DialogPresenter::showsSheet(window);
}

void ScriptedDialogPresenter::answerAlert(std::size_t buttonIndex)
{
    if (alerts_.empty())
        qFatal("ScriptedDialogPresenter: no alert is waiting for an answer");
    // The entry leaves the queue before its completion runs, so a completion that presents or
    // answers again sees the queue without it.
    PresentedAlert alert = std::move(alerts_.front());
    alerts_.pop_front();
    if (alert.done)
        alert.done(firstAlertButtonAnswer + int(buttonIndex));
}

void ScriptedDialogPresenter::dismissAlert()
{
    if (alerts_.empty())
        qFatal("ScriptedDialogPresenter: no alert is waiting for an answer");
    PresentedAlert alert = std::move(alerts_.front());
    alerts_.pop_front();
    // Example: cancel button 1 answers firstAlertButtonAnswer + 1, the same as answerAlert(1).
    const int answer = alert.request.cancelButton ? firstAlertButtonAnswer + int(*alert.request.cancelButton)
                                                  : alertDismissedAnswer;
    if (alert.done)
        alert.done(answer);
}

void ScriptedDialogPresenter::finishDialog(int result)
{
    if (dialogs_.empty())
        qFatal("ScriptedDialogPresenter: no dialog is waiting for an answer");
    PresentedDialog presented = std::move(dialogs_.front());
    dialogs_.pop_front();
    // A dialog already deleted only gets its completion. Otherwise it takes the result and is
    // deleted later, on the event loop.
    if (presented.dialog) {
        presented.dialog->setResult(result);
        presented.dialog->deleteLater();
    }
    if (presented.done)
        presented.done(result);
}

} // namespace quillora
