/*
 * Builds and owns an updater, or borrows one, and turns each finished check into an alert over the
 * active window. The first constructor makes a FeedSoftwareUpdater, starts it and keeps it in
 * ownUpdater_; the second only points at the given one. Both connect checkFinished to report,
 * which builds the alert with alertFor and hands it to the shared dialog presenter with a callback
 * that ignores which button was pressed.
 */
#include "app/UpdaterController.h"

#include "platform/system/FeedSoftwareUpdater.h"
#include "platform/system/Preferences.h"
#include "ui/DialogPresenter.h"

#include <QApplication>

namespace quillora {

UpdaterController::UpdaterController(const QString &currentVersion, Preferences *preferences, QObject *parent)
    : QObject(parent)
{
    auto updater = std::make_unique<FeedSoftwareUpdater>(currentVersion,
                                                         preferences ? *preferences : Preferences::shared());
    updater->startUpdater();
    // The raw pointer is taken before the move, since `updater` is empty once ownUpdater_ holds
    // the object.
    updater_ = updater.get();
    ownUpdater_ = std::move(updater);
    connect(updater_, &SoftwareUpdater::checkFinished, this, &UpdaterController::report);
}

UpdaterController::UpdaterController(SoftwareUpdater &updater, QObject *parent) : QObject(parent), updater_(&updater)
{
    connect(updater_, &SoftwareUpdater::checkFinished, this, &UpdaterController::report);
}

UpdaterController::~UpdaterController() = default;

// Each kind starts with the Information icon; only Failed switches to Warning and shows the
// outcome's failure text as it came. Every alert ends with one OK button, index 0, which is also
// the cancel button.
AlertRequest UpdaterController::alertFor(const UpdateCheckOutcome &outcome)
{
    AlertRequest request;
    request.icon = QMessageBox::Information;
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::UpdateAvailable:
        request.text = tr("A new version of Quillora is available.");
        request.informativeText =
            tr("Quillora %1 is available; you have %2.").arg(outcome.latestVersion, outcome.currentVersion);
        break;
    case UpdateCheckOutcome::Kind::UpToDate:
        request.text = tr("You\u2019re up to date.");
        request.informativeText = tr("Quillora %1 is the newest version available.").arg(outcome.currentVersion);
        break;
    case UpdateCheckOutcome::Kind::NotConfigured:
        request.text = tr("Update checks are not set up.");
        request.informativeText = tr("No update feed address is configured, so Quillora did not check for updates.");
        break;
    case UpdateCheckOutcome::Kind::Failed:
        request.icon = QMessageBox::Warning;
        request.text = tr("Quillora couldn\u2019t check for updates.");
        request.informativeText = outcome.failure;
        break;
    }
    request.buttons = {{tr("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    return request;
}

void UpdaterController::report(const UpdateCheckOutcome &outcome)
{
    DialogPresenter::shared().presentAlert(QApplication::activeWindow(), alertFor(outcome), [](int) {});
}

} // namespace quillora
