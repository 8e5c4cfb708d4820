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
#include <QList>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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
        request.comesByItself = true;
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

// A command line that names an option Quillora does not know.
constexpr int usageFailureStatus = 2;

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption noWindow{QStringLiteral("no-window"),
                                QStringLiteral("Open no first window (for tests and tools).")};

    // Qt's own help option would list "--help-all" as the help with Qt's
    // options, which need a display to list: here it names the one help
    // there is.
    CommandLine()
        : help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("help-all")},
               QStringLiteral("Displays help on commandline options.")),
          version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Displays version information."))
    {
        parser.setApplicationDescription(QStringLiteral("Quillora: direct, generate and record dialogue."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(noWindow);
        parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("Project folders to open."),
                                     QStringLiteral("[project...]"));
    }
};

// The options Qt's application object takes out of the command line for
// itself (its own, the widgets' and the X11 platform's), and whether each
// takes the next argument as its value; each may come with one dash or two.
struct ToolkitOption {
    const char *name;
    bool takesValue;
};
constexpr ToolkitOption toolkitOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true}, {"qwindowicon", true}, {"geometry", true},
    {"title", true},      {"icon", true},    {"session", true},     {"style", true},
    {"stylesheet", true}, {"display", true}, {"name", true},        {"reverse", false},
    {"testability", false}, {"widgetcount", false}, {"sync", false},
};
// Those that carry their value after "=" in the same argument.
constexpr const char *toolkitOptionsWithEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};

// The arguments without the toolkit's own options and their values.
QStringList withoutToolkitOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        if (index == 0 || !argument.startsWith(u'-') || argument == u"-" || argument == u"--") {
            kept.append(argument);
            // Everything after "--" is a folder.
            if (index > 0 && argument == u"--") {
                kept += arguments.mid(index + 1);
                break;
            }
            continue;
        }
        const QStringView name = QStringView(argument).mid(argument.startsWith(u"--") ? 2 : 1);
        if (std::any_of(std::begin(toolkitOptionsWithEquals), std::end(toolkitOptionsWithEquals),
                        [name](const char *option) { return name.startsWith(QLatin1StringView(option)); }))
            continue;
        const auto option = std::find_if(std::begin(toolkitOptions), std::end(toolkitOptions),
                                         [name](const ToolkitOption &each) { return name == QLatin1StringView(each.name); });
        if (option == std::end(toolkitOptions)) {
            kept.append(argument);
            continue;
        }
        if (option->takesValue)
            ++index;
    }
    return kept;
}

// --help, --version and a mistaken option are answered before anything
// needs a display: the application object cannot be made without one, and
// would end the process. Answers the exit status when the run ends here.
std::optional<int> answerWithoutDisplay(int argc, char **argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    CommandLine line;
    if (!line.parser.parse(withoutToolkitOptions(arguments))) {
        const QString text = QStringLiteral("quillora: %1\nTry \"quillora --help\" for the options.\n")
                                 .arg(line.parser.errorText());
        std::fputs(text.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        return usageFailureStatus;
    }
    const bool help = line.parser.isSet(line.help);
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

// While the application object is made, the window system's complaints are
// held back: when it cannot start (no display to reach, no usable platform)
// Qt ends the process with an abort and lines about reinstalling, and the
// user gets one line of ours and the status of a failed start instead. Once
// it has started, what was held goes out as it would have.
class DisplayStart {
public:
    DisplayStart() { previous_ = qInstallMessageHandler(&DisplayStart::hold); }
    ~DisplayStart()
    {
        qInstallMessageHandler(previous_);
        for (const Held &message : std::as_const(held_)) {
            const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
            if (previous_)
                previous_(message.type, context, message.text);
            else
                qt_message_output(message.type, context, message.text);
        }
        held_.clear();
    }
    DisplayStart(const DisplayStart &) = delete;
    DisplayStart &operator=(const DisplayStart &) = delete;

private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtFatalMsg) {
            held_.append(Held{type, QByteArray(context.category ? context.category : "default"), text});
            return;
        }
        const QByteArray display = qgetenv("WAYLAND_DISPLAY").isEmpty() && qgetenv("DISPLAY").isEmpty()
            ? QByteArray("no display is set (neither DISPLAY nor WAYLAND_DISPLAY)")
            : QByteArray("the display could not be reached");
        std::fprintf(stderr, "quillora: cannot open a window: %s; --help and --version answer without one.\n",
                     display.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline QList<Held> held_;
};

} // namespace

int runQuillora(int argc, char **argv, const std::function<void(QuilloraApp &)> &afterLaunch)
{
    if (const std::optional<int> answered = answerWithoutDisplay(argc, argv))
        return *answered;
    std::optional<DisplayStart> starting(std::in_place);
    QuilloraApplication application(argc, argv);
    starting.reset();
    QuilloraApp::setIdentity();
    // The delegate decides what happens when the last window closes: the
    // welcome window comes back, or the application quits.
    QApplication::setQuitOnLastWindowClosed(false);

    CommandLine line;
    QCommandLineParser &parser = line.parser;
    const QCommandLineOption &noWindow = line.noWindow;
    // Qt's own options are gone from the application's arguments unless its
    // platform ignores them; they are never taken for mistaken ones.
    parser.process(withoutToolkitOptions(QCoreApplication::arguments()));

    LaunchOptions options;
    for (const QString &folder : parser.positionalArguments())
        options.folders.append(SingleInstance::absoluteLaunchPath(folder));
    options.showFirstWindow = !parser.isSet(noWindow);

    SingleInstance instance;
    if (options.showFirstWindow) {
        switch (instance.handOffOrListen(options.folders)) {
        case SingleInstance::Launch::HandedOver:
            return 0;
        case SingleInstance::Launch::OwnerNotAnswering:
            std::fputs("quillora: Quillora is already running but did not answer, so nothing was handed to it; "
                       "try again in a moment.\n",
                       stderr);
            return 1;
        case SingleInstance::Launch::RunsHere:
            break;
        }
    }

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
