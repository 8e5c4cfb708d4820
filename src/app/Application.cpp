#include "app/Application.h"

#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/CheckForUpdatesView.h"
#include "app/UpdaterController.h"
#include "app/ProjectWindowViews.h"
#include "audio/AudioDeviceMonitor.h"
#include "platform/CrashReporter.h"
#include "platform/Preferences.h"
#include "platform/StandardLocations.h"
#include "platform/TemporaryLeftovers.h"
#include "document/ProjectController.h"
#include "ui/DialogPresenter.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "ui/WindowFocusMonitor.h"
#include "windows/ProjectWindowController.h"
#include "windows/WelcomeWindow.h"
#include "windows/WindowHooks.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTimer>

namespace quillora {

namespace {

// A setting that could not be written holds only until Quillora quits; the
// user hears of it once per run of failed writes.
void reportSettingsNotSaved(const QString &settingsFile)
{
    QTimer::singleShot(0, qApp, [settingsFile] {
        AlertRequest request;
        request.icon = QMessageBox::Warning;
        request.text = QStringLiteral("Quillora couldn't save your settings.");
        request.informativeText =
            QStringLiteral("Changed settings last only until Quillora quits. Make sure the disk has free space and "
                           "that this file can be written: %1")
                .arg(settingsFile);
        request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
        request.cancelButton = 0;
        DialogPresenter::shared().presentAlert(nullptr, request, [](int) {});
    });
}

} // namespace

QuilloraApp::QuilloraApp()
    : focusMonitor_(std::make_unique<WindowFocusMonitor>())
    , delegate_(std::make_unique<AppDelegate>())
    , commands_(std::make_unique<AppCommands>(*delegate_, *focusMonitor_))
{
    SymbolIcons::installIconThemes();
    Preferences::setWriteFailureHandler(reportSettingsNotSaved);
    // The device lists are live from launch; nothing waits for it.
    QTimer::singleShot(0, qApp, [] { AudioDeviceMonitor::warmUpShared(); });
    ProjectController::removeStitchedAudioFolder();
    ProjectController::cleanUpTemporaryAudio();
    // Half-written files of the custom tags (and whatever else lives there)
    // that a killed process left.
    TemporaryLeftovers::removeAbandonedTemporaryFiles(StandardLocations::applicationDataFolder());
    UiScale::shared().applyLaunchBound();
    CrashReporter::shared().start(applicationCrashReporterOptions(Preferences::shared().crashReporterEndpoint(),
                                                                  QCoreApplication::applicationVersion(), QVariant()));

    installProjectWindowViews();
    updater_ = std::make_unique<UpdaterController>(QCoreApplication::applicationVersion());
    checkForUpdates_ = std::make_unique<CheckForUpdatesView>(updater_->updater());
    commands_->setCheckForUpdatesAction(checkForUpdates_->action());
    AppCommands *commands = commands_.get();
    WindowHooks::setMenuInstaller([commands](QMainWindow *window) { commands->installMenuBar(window); });
    AppDelegate *delegate = delegate_.get();
    WindowHooks::setLastProjectWindowClosedHandler([delegate] { delegate->showWelcomeIfEmptyState(); });
}

QuilloraApp::~QuilloraApp()
{
    Preferences::setWriteFailureHandler({});
    commands_->setCheckForUpdatesAction(nullptr);
    WindowHooks::setMenuInstaller({});
    WindowHooks::setLastProjectWindowClosedHandler({});
    closeAllProjectWindows();
    delete WelcomeWindowController::existing();
}

void QuilloraApp::closeAllProjectWindows()
{
    const QList<ProjectWindowController *> open = ProjectWindowController::openControllers();
    for (ProjectWindowController *controller : open)
        delete controller;
}

} // namespace quillora
