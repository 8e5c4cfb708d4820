// The application as it runs, from start to its own end: the version the
// build gives it, its update check against a loopback feed, and a quit after
// Settings was opened (under the sanitizers, a window or application object
// that outlives the application object shows here). With the argument
// "close-windows": closing every window ends the process on its own. With
// "not-a-project": started with an empty folder, the alert that tells it
// closed by Escape leaves the welcome window, and the process runs on.
//
// A program of its own (the running application owns the QApplication), so
// no QTest test object: each check prints what failed, and the exit status
// says whether all held.

#include "app/AppCommands.h"
#include "app/Application.h"
#include "app/SettingsView.h"
#include "app/SettingsWindowController.h"
#include "platform/system/CrashReporter.h"
#include "platform/system/Preferences.h"
#include "support/LoopbackSpeechService.h"
#include "support/TestFiles.h"
#include "ui/WidgetSupport.h"
#include "windows/WelcomeWindow.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace quillora;
using namespace quillora::test;

namespace {

int failures = 0;

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

QMainWindow *welcomeWindow()
{
    WelcomeWindowController *welcome = WelcomeWindowController::existing();
    return welcome && welcome->isVisible() ? welcome->window() : nullptr;
}

QMessageBox *shownMessageBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QAction *menuAction(QMainWindow *window, const QString &text)
{
    for (QAction *menu : window->menuBar()->actions())
        if (menu->menu())
            for (QAction *item : menu->menu()->actions())
                if (item->text() == text)
                    return item;
    return nullptr;
}

void checkVersionAndUpdates()
{
    const QString version = QStringLiteral(QUILLORA_EXPECTED_VERSION);
    check(!version.isEmpty() && QCoreApplication::applicationVersion() == version, "the build's version");
    auto *reporter = dynamic_cast<LinuxCrashReporter *>(&CrashReporter::shared());
    check(reporter && reporter->options()
              && reporter->options()->releaseName
                     == QStringLiteral("quillora@") + version + u'+' + QStringLiteral(QUILLORA_EXPECTED_BUILD),
          "the crash reporter's release name");

    // "Check for Updates…" against a feed that names this very version.
    auto *feed = new LoopbackSpeechService(qApp);
    check(feed->listen(), "the loopback feed listens");
    ScriptedReply reply;
    reply.body = QByteArray(R"({"version": ")") + version.toUtf8() + "\"}";
    feed->enqueueReply("GET", QStringLiteral("/version.json"), reply);
    Preferences::shared().setString(PreferenceKey::updateFeedURL, feed->baseURL() + QStringLiteral("/version.json"));
    QAction *checkForUpdates = menuAction(welcomeWindow(), QStringLiteral("Check for Updates\u2026"));
    check(checkForUpdates, "the Check for Updates item");
    if (!checkForUpdates)
        return;
    check(QTest::qWaitFor([&] { return checkForUpdates->isEnabled(); }), "the update check may start");
    checkForUpdates->trigger();
    check(QTest::qWaitFor([] { return shownMessageBox() != nullptr; }, 20000), "the update check's alert");
    if (QMessageBox *box = shownMessageBox()) {
        check(box->text() == QStringLiteral("You\u2019re up to date."), "up to date");
        check(box->informativeText() == QStringLiteral("Quillora %1 is the newest version available.").arg(version),
              "the alert names the version");
        QTest::keyClick(box, Qt::Key_Escape);
        check(QTest::qWaitFor([] { return shownMessageBox() == nullptr; }), "Escape closes the alert");
    }
    delete feed;
}

QPointer<QWidget> settingsWindow;

// Made before Settings opens, so the application object deletes it before
// any child made later: the settings window must be gone by then.
class TeardownWatch : public QObject {
public:
    using QObject::QObject;
    ~TeardownWatch() override { check(!settingsWindow, "no window outlives the application's own objects"); }
};

void openSettingsThenQuit()
{
    new TeardownWatch(qApp);
    QMainWindow *welcome = welcomeWindow();
    QApplication::setActiveWindow(welcome);
    QTest::keyClick(welcome, Qt::Key_Comma, Qt::ControlModifier);
    check(QTest::qWaitFor([] {
              SettingsWindowController *settings = existingApplicationObject<SettingsWindowController>();
              return settings && settings->window() && settings->window()->isVisible();
          }),
          "Ctrl+, opens Settings");
    if (SettingsWindowController *settings = existingApplicationObject<SettingsWindowController>())
        settingsWindow = settings->window();
    QApplication::setActiveWindow(welcome);
    QTest::keyClick(welcome, Qt::Key_Q, Qt::ControlModifier);
}

void closeEveryWindow()
{
    if (QMainWindow *welcome = welcomeWindow())
        welcome->close();
}

// The alert for the folder that is no project, closed by Escape, leaves the
// welcome window; the process neither ends nor is left without a window.
// Notes a request to quit sent to the application.
class QuitWatch : public QObject {
public:
    bool quitting = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            quitting = true;
        return QObject::eventFilter(watched, event);
    }
};

void closeTheAlertForAFolderThatIsNoProject()
{
    QuitWatch watch;
    qApp->installEventFilter(&watch);
    const auto &quitting = watch.quitting;
    check(QTest::qWaitFor([] { return shownMessageBox() != nullptr; }, 30000), "the alert for the folder");
    QMessageBox *box = shownMessageBox();
    if (!box)
        return;
    check(box->text() == QStringLiteral("This doesn't appear to be a Quillora project."), "what the alert says");
    check(welcomeWindow() == nullptr, "the welcome window waits for the alert");
    QTest::keyClick(box, Qt::Key_Escape);
    check(QTest::qWaitFor([] { return welcomeWindow() != nullptr; }, 30000), "the welcome window after the alert");
    // Long enough for the check for a process left without a window.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    check(welcomeWindow() != nullptr && !quitting, "the process runs on with its welcome window");
    qApp->removeEventFilter(&watch);
    closeEveryWindow();
}

} // namespace

int main(int argc, char **argv)
{
    const bool closing = argc > 1 && std::strcmp(argv[1], "close-windows") == 0;
    const bool notAProject = argc > 1 && std::strcmp(argv[1], "not-a-project") == 0;
    // A runtime folder of its own: no other Quillora takes the launch over.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // Its start sweeps the temporary folder's working files: its own.
    const quillora::test::OwnTemporaryFolder temporary;
    QTemporaryDir emptyFolder;
    QByteArray folderArgument = QFile::encodeName(emptyFolder.path());
    char *arguments[] = {argv[0], notAProject ? folderArgument.data() : nullptr, nullptr};
    int count = notAProject ? 2 : 1;
    bool ran = false;
    const int status = runQuillora(count, arguments, [&](QuilloraApp &) {
        ran = true;
        // Whatever happens, the run ends.
        QTimer::singleShot(120000, qApp, [] {
            check(false, "the application ended in time");
            QCoreApplication::exit(1);
        });
        if (notAProject) {
            closeTheAlertForAFolderThatIsNoProject();
            return;
        }
        if (!QTest::qWaitFor([] { return welcomeWindow() != nullptr; }, 30000)) {
            check(false, "the welcome window shows at launch");
            QCoreApplication::exit(1);
            return;
        }
        if (closing) {
            closeEveryWindow();
            return;
        }
        checkVersionAndUpdates();
        openSettingsThenQuit();
    });
    check(ran, "the application ran");
    check(status == 0, "the application's exit status");
    return failures == 0 ? 0 : 1;
}
