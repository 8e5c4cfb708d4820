#include "app/Application.h"

#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/CheckForUpdatesView.h"
#include "app/UpdaterController.h"
#include "app/ProjectWindowViews.h"
#include "app/SingleInstance.h"
#include "app/SettingsView.h"
#include "app/SettingsWindowController.h"
#include "app/SetupView.h"
#include "app/SetupWindowController.h"
#include "audio/AudioDeviceMonitor.h"
#include "platform/system/CrashReporter.h"
#include "platform/system/Preferences.h"
#include "platform/files/StandardLocations.h"
#include "platform/files/TemporaryLeftovers.h"
#include "document/ProjectController.h"
#include "ui/DialogPresenter.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"
#include "ui/WindowFocusMonitor.h"
#include "windows/ProjectWindowController.h"
#include "windows/WelcomeWindow.h"
#include "windows/WindowHooks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <optional>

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
    delegate_->applicationWillFinishLaunching();
    Preferences::setWriteFailureHandler(reportSettingsNotSaved);
    // The device lists are live from launch; nothing waits for it.
    QTimer::singleShot(0, qApp, [] { AudioDeviceMonitor::warmUpShared(); });
    ProjectController::removeStitchedAudioFolder();
    ProjectController::cleanUpTemporaryAudio();
    // Half-written files of the custom tags (and whatever else lives there)
    // that a killed process left.
    TemporaryLeftovers::removeAbandonedTemporaryFiles(StandardLocations::applicationDataFolder());
    // Save As copies a killed process was assembling beside its destination.
    TemporaryLeftovers::removeNotedSaveAsStagings(ProjectController::saveAsStagingRegistry());
    UiScale::shared().applyLaunchBound();
    CrashReporter::shared().start(
        applicationCrashReporterOptions(Preferences::shared().crashReporterEndpoint(), version(), buildNumber()));

    installProjectWindowViews();
    updater_ = std::make_unique<UpdaterController>(version());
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
    // Their windows must be gone before the application object is.
    delete existingApplicationObject<SettingsWindowController>();
    delete existingApplicationObject<SetupWindowController>();
}

QString QuilloraApp::version() { return QStringLiteral(QUILLORA_VERSION); }

QString QuilloraApp::buildNumber() { return QStringLiteral(QUILLORA_BUILD_NUMBER); }

void QuilloraApp::setIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillora"));
    QApplication::setApplicationVersion(version());
    QApplication::setDesktopFileName(QStringLiteral("quillora"));
}

void QuilloraApp::closeAllProjectWindows()
{
    const QList<ProjectWindowController *> open = ProjectWindowController::openControllers();
    for (ProjectWindowController *controller : open)
        delete controller;
}

} // namespace quillora

namespace quillora {

namespace {

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption noWindow{QStringLiteral("no-window"),
                                QStringLiteral("Open no first window (for tests and tools).")};

    CommandLine() : help(parser.addHelpOption()), version(parser.addVersionOption())
    {
        parser.setApplicationDescription(QStringLiteral("Quillora: direct, generate and record dialogue."));
        parser.addOption(noWindow);
        parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("Project folders to open."),
                                     QStringLiteral("[project...]"));
    }
};

// --help and --version are answered before anything needs a display: the
// application object cannot be made without one, and would end the
// process. Answers the exit status when one of them was asked for.
std::optional<int> answerWithoutDisplay(int argc, char **argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    CommandLine line;
    // Options the application object takes for itself ("-platform ...") are
    // unknown here; they do not hide the two asked about.
    (void)line.parser.parse(arguments);
    const bool help =
        line.parser.isSet(line.help) || line.parser.optionNames().contains(QStringLiteral("help-all"));
    if (!help && !line.parser.isSet(line.version))
        return std::nullopt;
    QCoreApplication information(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillora"));
    QCoreApplication::setApplicationVersion(QuilloraApp::version());
    const QString text = help ? line.parser.helpText()
                              : QStringLiteral("Quillora %1\n").arg(QuilloraApp::version());
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int runQuillora(int argc, char **argv, const std::function<void(QuilloraApp &)> &afterLaunch)
{
    if (const std::optional<int> answered = answerWithoutDisplay(argc, argv))
        return *answered;
    QuilloraApplication application(argc, argv);
    QuilloraApp::setIdentity();
    // The delegate decides what happens when the last window closes: the
    // welcome window comes back, or the application quits.
    QApplication::setQuitOnLastWindowClosed(false);

    CommandLine line;
    QCommandLineParser &parser = line.parser;
    const QCommandLineOption &noWindow = line.noWindow;
    parser.process(application);

    LaunchOptions options;
    for (const QString &folder : parser.positionalArguments())
        options.folders.append(SingleInstance::absoluteLaunchPath(folder));
    options.showFirstWindow = !parser.isSet(noWindow);

    SingleInstance instance;
    if (options.showFirstWindow && instance.handOffOrListen(options.folders))
        return 0;

    int status = 0;
    {
        QuilloraApp app;
        QObject::connect(&instance, &SingleInstance::foldersReceived, &app.delegate(),
                         [&app](const QStringList &folders) { app.delegate().handOver(folders); });
        app.delegate().applicationDidFinishLaunching(options);
        if (afterLaunch)
            QTimer::singleShot(0, &application, [&app, &afterLaunch] { afterLaunch(app); });
        status = QApplication::exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}

} // namespace quillora
