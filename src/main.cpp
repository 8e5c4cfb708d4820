/*
 * Starts the application: it sets the names, parses project folders and --no-window from the
 * command line, and then either hands the folders to a running instance and exits, or builds the
 * app. In the second case it connects folders handed over later to the delegate, finishes
 * launching with the parsed options and runs the event loop until quit.
 */
#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/SingleInstance.h"

#include <QCommandLineParser>

using namespace quillora;

int main(int argc, char *argv[])
{
    QuilloraApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillora"));
    QApplication::setDesktopFileName(QStringLiteral("quillora"));
    // Closing the last window leaves the application running: the welcome
    // window comes back, or only the menu bar is left to quit with.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quillora: direct, generate and record dialogue."));
    parser.addHelpOption();
    const QCommandLineOption noWindow(QStringLiteral("no-window"),
                                      QStringLiteral("Open no first window (for tests and tools)."));
    parser.addOption(noWindow);
    parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("Project folders to open."),
                                 QStringLiteral("[project...]"));
    parser.process(application);

    LaunchOptions options;
    // Folders are made absolute here, so they still name the same places when handed to another
    // running instance.
    for (const QString &folder : parser.positionalArguments())
        options.folders.append(SingleInstance::absoluteLaunchPath(folder));
    options.showFirstWindow = !parser.isSet(noWindow);

    SingleInstance instance;
    // With --no-window the single-instance check is skipped entirely: such a run never hands off
    // and never listens.
    if (options.showFirstWindow && instance.handOffOrListen(options.folders))
        return 0;

    int status = 0;
    {
        QuilloraApp app;
        QObject::connect(&instance, &SingleInstance::foldersReceived, &app.delegate(),
                         &AppDelegate::openHandedOverFolders);
        app.delegate().applicationDidFinishLaunching(options);
        status = QApplication::exec();
        // Deletions posted while the loop ran are carried out while the app still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A second pass catches deletions posted while the app was being destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
