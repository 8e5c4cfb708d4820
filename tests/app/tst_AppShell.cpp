/*
 * Drives the application shell end to end: launch order between project, setup and welcome
 * windows, menu commands routed to the focused project window, the quit walk over unsaved
 * projects, folders handed over by later launches, recovery questions and gathered failure alerts.
 * Each test builds a Shell, which is the project-window fixture plus a QuilloraApp, then calls the
 * delegate or triggers commands and checks windows, controllers and alerts. Alerts are checked
 * either on the fixture's presenter or, after DialogPresenter::setShared(nullptr), as real message
 * boxes. Shared singletons replaced by a test are put back by scope guards, and shared windows are
 * closed or hidden before a test ends.
 */
#include "../windows/ProjectWindowFixture.h"

#include "app/AppCommands.h"
#include "windows/WindowHooks.h"
#include "app/AppDelegate.h"
#include "app/Application.h"
#include "ui/HelpLinks.h"
#include "app/SingleInstance.h"
#include "app/SettingsView.h"
#include "app/SettingsWindowController.h"
#include "app/SetupView.h"
#include "app/SetupWindowController.h"
#include "daw/DAWManager.h"
#include "model/RecoveryManager.h"
#include "platform/appleevents/AppleEventTransport.h"
#include "platform/system/RunningApplications.h"
#include "platform/testing/CapturingOutput.h"
#include "platform/testing/FakeAppleEventTransport.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"
#include "platform/testing/FakeRunningApplications.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "platform/system/UndoManager.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <cerrno>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

// Run by QTEST_MAIN: each private slot is one test, and a slot named with a _data suffix supplies
// the rows for the slot of the same name.
class TestAppShell : public QObject {
    Q_OBJECT

private:
    // One fixture per test: the shell's objects over private preferences.
    struct Shell {
        // Declared before the application object, so it is constructed first and destroyed last,
        // because members are built in declaration order.
        ProjectWindowFixture fixture;
        QuilloraApp app;
        QAction *action(const char *name) const
        {
            // Refreshing first makes the returned action's enabled state and text reflect the
            // current focus and selection rather than the state left by an earlier refresh.
            app.commands().refresh();
            return app.commands().action(QString::fromLatin1(name));
        }
        // Writes a new project into the fixture's folder and opens it. It answers nullptr when
        // opening fails, so callers that dereference the result assume success.
        ProjectWindowController *openNew(const QString &name)
        {
            const StoredProject stored = fixture.makeProject(name);
            if (!ProjectWindowFixture::open(stored.folder))
                return nullptr;
            return ProjectWindowFixture::openController(stored.folder);
        }
    };

private slots:
    // Rows cover a folder named on launch, nothing named, and nothing named with the first window
    // turned off.
    void launchPrecedence_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("showFirstWindow");
        QTest::newRow("folder given") << true << true;
        QTest::newRow("nothing given") << false << true;
        QTest::newRow("no first window") << false << false;
    }

    // Expected outcomes by row. With a folder given: one project window, no welcome, setup flag
    // unset. With nothing given: no project window, the welcome shown, setup flag set. With no
    // first window: no project window, no welcome, setup flag unset.
    void launchPrecedence()
    {
        QFETCH(bool, withFolder);
        QFETCH(bool, showFirstWindow);
        Shell shell;
        LaunchOptions options;
        options.showFirstWindow = showFirstWindow;
        if (withFolder)
            options.folders = {shell.fixture.makeProject(QStringLiteral("Given")).folder};
        // The launch may put work off to later turns of the event loop, so two turns are run
        // before anything is checked.
        shell.app.delegate().applicationDidFinishLaunching(options);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        WelcomeWindowController *welcome = WelcomeWindowController::existing();
        const bool welcomeShown = welcome && welcome->isVisible();
        QCOMPARE(ProjectWindowController::openControllers().size(), withFolder ? 1 : 0);
        QCOMPARE(welcomeShown, !withFolder && showFirstWindow);
        // The microphone may be used, so there is no setup to run.
        QCOMPARE(shell.fixture.preferences->boolean("hasCompletedFirstRunSetup", false), !withFolder && showFirstWindow);

        if (withFolder) {
            // Closing the last project brings the welcome window back.
            ProjectWindowController::openControllers().constFirst()->window()->close();
            // Polled with QTRY, because the last-closed handler runs on a later turn of the event
            // loop and not inside close().
            QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
        }
    }

    void aFirstLaunchWithoutTheMicrophoneRunsSetupThenWelcomes_data()
    {
        QTest::addColumn<bool>("continued");
        QTest::newRow("Continue") << true;
        QTest::newRow("the title-bar close") << false;
    }

    // A fresh fake microphone authorization is made shared, and with it the first launch shows the
    // setup window instead of the welcome. Both rows, the Continue button and the title-bar close,
    // must end setup the same way.
    void aFirstLaunchWithoutTheMicrophoneRunsSetupThenWelcomes()
    {
        QFETCH(bool, continued);
        Shell shell;
        auto microphone = std::make_shared<FakeMicrophoneAuthorization>();
        // The scope guard clears the shared authorization when the test returns, even after a
        // failed check, so later tests do not see this fake.
        MicrophoneAuthorization::setShared(microphone);
        const auto restore = qScopeGuard([] { MicrophoneAuthorization::setShared(nullptr); });
        shell.app.delegate().applicationDidFinishLaunching({});
        // The setup controller is a shared object that outlives this Shell, so its window can
        // still be open from an earlier test if one leaves it shown.
        SetupWindowController &setup = SetupWindowController::shared();
        QTRY_VERIFY(setup.window() && setup.window()->isVisible());
        QVERIFY(!WelcomeWindowController::existing() || !WelcomeWindowController::existing()->isVisible());
        QVERIFY(!shell.fixture.preferences->hasCompletedFirstRunSetup());

        if (continued) {
            auto *button = setup.window()->findChild<QAbstractButton *>(QStringLiteral("continueButton"));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            setup.window()->close();
        }
        // Either ending completes setup and brings the welcome window.
        QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
        // Setup's window is hidden and the first-run flag is now stored, so the next launch goes
        // straight to the welcome.
        QVERIFY(!setup.window()->isVisible());
        QVERIFY(shell.fixture.preferences->hasCompletedFirstRunSetup());
    }

    // A folder handed over while the setup window is up takes its place
    // without ending setup: nothing is stored, and setup comes again with
    // the next welcome (here, once a folder that is no project was told).
    void aFolderHandedOverDuringSetupClosesItWithoutEndingSetup_data()
    {
        QTest::addColumn<bool>("aProject");
        QTest::newRow("a project") << true;
        QTest::newRow("no project") << false;
    }

    // The handed-over folder hides setup at once: the check right after handOver is not polled.
    // The project row then waits for its window. The no-project row waits for the real failure
    // alert, dismisses it with Return, and expects setup to show again with no welcome.
    void aFolderHandedOverDuringSetupClosesItWithoutEndingSetup()
    {
        QFETCH(bool, aProject);
        Shell shell;
        DialogPresenter::setShared(nullptr); // the real alerts
        auto microphone = std::make_shared<FakeMicrophoneAuthorization>();
        MicrophoneAuthorization::setShared(microphone);
        const auto restore = qScopeGuard([] { MicrophoneAuthorization::setShared(nullptr); });
        int completions = 0;
        shell.app.delegate().applicationDidFinishLaunching({});
        SetupWindowController &setup = SetupWindowController::shared();
        QTRY_VERIFY(setup.window() && setup.window()->isVisible());
        // The original completion callback is copied before it is replaced. The wrapper captures
        // that copy by value, so setup still completes normally while each completion is counted.
        const std::function<void()> complete = setup.onComplete;
        setup.onComplete = [&completions, complete] {
            ++completions;
            complete();
        };

        QString folder = shell.fixture.folder.filePath(QStringLiteral("Not A Project"));
        if (aProject)
            folder = shell.fixture.makeProject(QStringLiteral("Handed")).folder;
        else
            QVERIFY(QDir().mkpath(folder));
        // This is the same entry point a second launch uses, with one folder. completions must
        // stay at zero in both rows.
        shell.app.delegate().handOver({folder});
        QVERIFY(!setup.window()->isVisible());
        QCOMPARE(completions, 0);
        QVERIFY(!shell.fixture.preferences->hasCompletedFirstRunSetup());
        if (aProject) {
            QTRY_COMPARE(ProjectWindowController::openControllers().size(), 1);
            QVERIFY(ProjectWindowController::openControllers().constFirst()->window()->isVisible());
            QVERIFY(!setup.window()->isVisible());
        } else {
            // With the real alerts in use, the failure is found as a shown QMessageBox. It may
            // arrive on a later turn, so the count is polled.
            QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
            QTest::keyClick(ProjectWindowFixture::shownMessageBoxes().constFirst(), Qt::Key_Return);
            QTRY_VERIFY(setup.window()->isVisible());
            QVERIFY(!WelcomeWindowController::existing() || !WelcomeWindowController::existing()->isVisible());
        }
        QCOMPARE(completions, 0);
        QVERIFY(!shell.fixture.preferences->hasCompletedFirstRunSetup());
        // The shared setup window is closed here so it is not left visible for later tests.
        setup.window()->close();
    }

    // While a modal dialog is active the welcome is held back. Hiding the dialog, without closing
    // or deleting it, is enough to let the welcome through.
    void welcomeWaitsForAModalWindowUntilItIsGone()
    {
        Shell shell;
        QDialog modal;
        modal.setModal(true);
        modal.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &modal);
        // The modal is confirmed active before launching, so the welcome check that follows really
        // tests the wait.
        shell.app.delegate().applicationDidFinishLaunching({});
        QCoreApplication::processEvents();
        QVERIFY(!WelcomeWindowController::existing() || !WelcomeWindowController::existing()->isVisible());
        // Hidden, not closed: the welcome window comes all the same.
        modal.hide();
        // Polled because the welcome follows the modal going away on a later turn, not
        // synchronously inside hide().
        QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
    }

    // Every shortcut of every action is checked, not just the first, against the list of
    // combinations a Linux window manager takes for itself.
    void noShortcutIsOneALinuxDesktopTakesForItself()
    {
        Shell shell;
        // Window managers grab these (workspaces, screen lock, terminal,
        // window switching): a menu command bound to one never arrives.
        const QList<QKeySequence> taken{
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up),    QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left),  QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L),     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D),     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Delete),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Tab),
            QKeySequence(Qt::ALT | Qt::Key_Tab),              QKeySequence(Qt::ALT | Qt::Key_F2),
            QKeySequence(Qt::ALT | Qt::Key_F4),               QKeySequence(Qt::ALT | Qt::Key_Space)};
        // The failure message names the action and the shortcut that clashed.
        for (QAction *action : shell.app.commands().actions())
            for (const QKeySequence &shortcut : action->shortcuts())
                QVERIFY2(!taken.contains(shortcut), qPrintable(action->objectName() + u' ' + shortcut.toString()));
        // The binding Linux editors give the same commands.
        QCOMPARE(shell.action("moveLineUp")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Up));
        // Line moves are bound to Alt+Up and Alt+Down, which are not in the taken list.
        QCOMPARE(shell.action("moveLineDown")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Down));
        // NativeText is what a Linux menu shows for the shortcut; here it is "Alt+Up".
        QCOMPARE(shell.action("moveLineUp")->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Alt+Up"));
    }

    // The states are read through Shell::action, which refreshes first, so each check sees the
    // commands as they stand for whichever window is active at that moment.
    void menuStatesAndRoutingFollowTheFocusedWindow()
    {
        Shell shell;
        // No project window: only the application's own commands.
        for (const char *name : {"saveProject", "addLine", "newTab", "closeTab", "deleteLine", "inspector", "cut"})
            QVERIFY2(!shell.action(name)->isEnabled(), name);
        // These stay enabled with no window at all, because they act on the application or on
        // whatever widget has the focus.
        for (const char *name : {"newProject", "openProject", "closeWindow", "undo", "redo", "selectAll", "zoomIn",
                                 "help", "keyboardShortcuts", "quit"})
            QVERIFY2(shell.action(name)->isEnabled(), name);
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Show Inspector"));
        QVERIFY(!shell.action("openMostRecentProject")->isEnabled());

        // The opened window's menu bar carries the script menu, which shows that the menu
        // installer ran for the new top-level window.
        ProjectWindowController *first = shell.openNew(QStringLiteral("First"));
        QVERIFY(first);
        QVERIFY(first->window()->menuBar()->findChild<QMenu *>(QStringLiteral("scriptMenu")));
        ProjectWindowFixture::activate(first->window());
        for (const char *name : {"saveProject", "addLine", "newTab", "inspector", "duplicateLine", "deleteLine"})
            QVERIFY2(shell.action(name)->isEnabled(), name);
        // Close Tab needs a second tab, and a new project has one.
        QVERIFY(!shell.action("closeTab")->isEnabled()); // one tab
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Hide Inspector"));
        // The editor carries out Generate and Split for the selected line; no
        // DAW runs here, and Save As and Export want panels of their own.
        for (const char *name : {"generate", "splitIntoSentences"})
            QCOMPARE(shell.action(name)->isEnabled(), ProjectWindowViews::hasEditor());
        // Save As and Export Audio count as enabled for any project window, even though carrying
        // them out opens a panel.
        QVERIFY(shell.action("saveProjectAs")->isEnabled());
        QVERIFY(shell.action("exportAudio")->isEnabled());
        for (const char *name : {"spotToDAW"})
            QVERIFY2(!shell.action(name)->isEnabled(), name);

        // From here on, commands must act on the second window only: New Tab gives it two tabs
        // while the first keeps one, and Inspector hides the second's inspector but not the
        // first's.
        ProjectWindowController *second = shell.openNew(QStringLiteral("Second"));
        QVERIFY(second);
        ProjectWindowFixture::activate(second->window());
        // Triggering the action runs on the project of the active window; the first window's tab
        // count shows it was not touched.
        shell.action("newTab")->trigger();
        QCOMPARE(second->controller().project().tabs.size(), 2);
        QCOMPARE(first->controller().project().tabs.size(), 1);
        QVERIFY(shell.action("closeTab")->isEnabled());
        // The inspector action's text follows the focused window: "Show" once the second window's
        // inspector is hidden, back to "Hide" when the first is activated again.
        shell.action("inspector")->trigger();
        QVERIFY(!second->controller().inspectorVisible());
        QVERIFY(first->controller().inspectorVisible());
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Show Inspector"));

        // Switching back to the first window re-derives the states from its project, so Close Tab
        // is disabled again for its single tab.
        ProjectWindowFixture::activate(first->window());
        QVERIFY(!shell.action("closeTab")->isEnabled());
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Hide Inspector"));
        // Add Line then Save act on the first window only. The first becomes clean while the
        // second keeps the unsaved tab it gained from New Tab.
        const qsizetype linesBefore = first->controller().scriptLines().size();
        shell.action("addLine")->trigger();
        QCOMPARE(first->controller().scriptLines().size(), linesBefore + 1);
        shell.action("saveProject")->trigger();
        QVERIFY(!first->controller().hasUnsavedChanges());
        QVERIFY(second->controller().hasUnsavedChanges());

        // Undo: the document's history, then a focused text field's own.
        shell.action("undo")->trigger();
        // The first Undo went to the project's history and removed the added line.
        QCOMPARE(first->controller().scriptLines().size(), linesBefore);
        // A line edit given focus inside the project window takes over Undo: the typed text is
        // undone, and the script's line count stays as it was.
        auto *field = new QLineEdit(first->window());
        field->show();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        // The controller's undo state version is read just before the second Undo.
        const qint64 version = first->controller().undoStateVersion();
        shell.action("undo")->trigger();
        QVERIFY(field->text() != QStringLiteral("abc"));
        QCOMPARE(first->controller().scriptLines().size(), linesBefore);
        // Even though the field's undo handled the command, the controller's version still moves
        // on by exactly one.
        QCOMPARE(first->controller().undoStateVersion(), version + 1);

        // A window that is no project window is focused: no project.
        WelcomeWindowController::shared().showIfAppropriate();
        // With the welcome window active there is no project, so project commands go off. Open
        // Most Recent Project, disabled at the start of this test, is now enabled.
        ProjectWindowFixture::activate(WelcomeWindowController::shared().window());
        QVERIFY(!shell.action("saveProject")->isEnabled());
        QVERIFY(shell.action("openMostRecentProject")->isEnabled());
    }

    void helpLinksOpenTheirPages()
    {
        Shell shell;
        QList<QUrl> opened;
        // The opener records each address and reports success, so no browser starts and no alert
        // is raised.
        setURLOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        // Keyboard Shortcuts is triggered first, so it is index 0 in the record; its fragment is
        // "shortcuts", and Help's path is "/guide".
        shell.action("keyboardShortcuts")->trigger();
        shell.action("help")->trigger();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).fragment(), QStringLiteral("shortcuts"));
        QCOMPARE(opened.at(1).path(), QStringLiteral("/guide"));
        QCOMPARE(opened.at(0).scheme(), QStringLiteral("https"));
        QVERIFY(shell.fixture.presenter->pendingAlerts().empty());
        // The default opener is put back so later tests open links normally.
        setURLOpener(nullptr);
    }

    // No browser opens the page: the user is told, with the address.
    void aHelpLinkNoBrowserOpensIsTold()
    {
        Shell shell;
        // An opener that reports failure stands for no browser opening the page.
        setURLOpener([](const QUrl &) { return false; });
        ProjectWindowController *window = shell.openNew(QStringLiteral("Linked"));
        ProjectWindowFixture::activate(window->window());
        QMenu *help = window->window()->menuBar()->findChild<QMenu *>(QStringLiteral("helpMenu"));
        QVERIFY(help);
        // The first action of the window's help menu is the one expected to open the guide, since
        // the alert must carry HelpLinks::guide().
        help->actions().constFirst()->trigger();
        auto &presenter = *shell.fixture.presenter;
        // Exactly one alert is raised. It is parented to the project window the command came from,
        // and its informative text carries the address so the user can open it by hand.
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        const AlertRequest &alert = presenter.pendingAlerts().front().request;
        QCOMPARE(alert.text, QStringLiteral("No web browser opened the page."));
        QVERIFY(alert.informativeText.contains(HelpLinks::guide().toString()));
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), window->window());
        presenter.dismissAlert();
        setURLOpener(nullptr);
    }

    // Each of the three projects gains a tab and so is unsaved. The walk asks about them one at a
    // time, in the order they were opened. Answer indices used here: 0 is Save, 1 is Don't Save, 2
    // is Cancel.
    void quitWalksTheUnsavedProjects()
    {
        Shell shell;
        QList<ProjectWindowController *> windows;
        for (const char *name : {"One", "Two", "Three"}) {
            windows.append(shell.openNew(QString::fromLatin1(name)));
            windows.back()->controller().addTab();
        }
        std::optional<bool> reply;
        // The reply callback receives the outcome. It stays unset while questions are pending.
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        auto &presenter = *shell.fixture.presenter;
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(0)->window());
        // Quitting again meanwhile starts no second walk.
        shell.app.delegate().requestQuit([](bool) { QFAIL("a second walk"); });
        // Saving "One" moves the question on to "Two" at once; the same happens after Don't Save.
        presenter.answerAlert(0); // Save "One"
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(1)->window());
        presenter.answerAlert(1); // Don't Save "Two"
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(2)->window());
        // Cancel ends the whole walk with a false reply. Saves already made stand, but a Don't
        // Save answer discards nothing because the quit never happens.
        presenter.answerAlert(2); // Cancel on "Three"
        QCOMPARE(reply, std::optional<bool>(false));
        QVERIFY(!windows.at(0)->controller().hasUnsavedChanges());
        // The quit did not happen: "Two" keeps its changes.
        QVERIFY(windows.at(1)->controller().hasUnsavedChanges());
        QVERIFY(windows.at(2)->controller().hasUnsavedChanges());
        // Once the walk has ended, a new quit request may start a fresh walk.
        QVERIFY(!shell.app.delegate().isResolvingTermination());

        // Now every answer lets the quit go on; a window that becomes dirty
        // during the walk is asked too.
        reply.reset();
        // The second walk skips "One", which is clean after its save, and begins at "Two".
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        presenter.answerAlert(1); // Don't Save "Two"
        // "One" turns dirty again while "Three" is being asked, so the walk asks about it once
        // more before replying.
        windows.at(0)->controller().addTab();
        presenter.answerAlert(0); // Save "Three"
        // After "Three" is saved the walk comes back round, and the single pending question is on
        // "One".
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(0)->window());
        presenter.answerAlert(0); // Save "One" again
        QCOMPARE(reply, std::optional<bool>(true));
        // A completed quit leaves no recovery lock file in any project's hidden folder.
        for (ProjectWindowController *window : windows)
            QVERIFY(!QFile::exists(ProjectStore::hiddenFolder(window->folderURL()) + QStringLiteral("/recovery.lock")));
        QVERIFY(!windows.at(1)->controller().hasUnsavedChanges());
    }

    // The folder handed over again (its project file this time) while its
    // recovery question is up: one question, one window.
    void aFolderHandedOverTwiceDuringItsRecoveryQuestionOpensOnce()
    {
        // A snapshot is left for the project, so opening it raises the real recovery question.
        Shell shell;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = shell.fixture.makeProject(QStringLiteral("Show"));
        ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Show (snapshot)"), 10);
        shell.app.delegate().handOver({stored.folder});
        // The question is up as soon as handOver returns, with no event-loop turn in between.
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        // The project file of the same project is handed over this time. It must resolve to the
        // open question rather than raise a second one.
        shell.app.delegate().handOver({*stored.projectFile});
        QCoreApplication::processEvents();
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
        // Choosing Recover opens exactly one window. Another event-loop turn confirms that no
        // second open was queued behind the first.
        QTest::mouseClick(ProjectWindowFixture::button(box, QStringLiteral("Recover")), Qt::LeftButton);
        QTRY_COMPARE(ProjectWindowController::openControllers().size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        QVERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
    }

    // A second launch with nothing to open always brings a window forward.
    void aSecondLaunchWithoutFoldersBringsAWindowForward_data()
    {
        QTest::addColumn<bool>("welcomeOnEmptyState");
        QTest::newRow("welcome on empty state") << true;
        QTest::newRow("no welcome on empty state") << false;
    }

    // Both rows expect the welcome window, so the empty-state preference does not hold back a
    // second launch that names nothing.
    void aSecondLaunchWithoutFoldersBringsAWindowForward()
    {
        QFETCH(bool, welcomeOnEmptyState);
        Shell shell;
        shell.fixture.preferences->setBoolean("showWelcomeOnEmptyState", welcomeOnEmptyState);
        // An empty list is what a second launch without folders hands over.
        shell.app.delegate().handOver({});
        QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
    }

    void editCommandsFallThroughToLinesAndFocus()
    {
        Shell shell;
        // A second tab without lines.
        Project project(QStringLiteral("Edits"));
        // The appended tab has no lines; the test switches to it later to check Select All with no
        // lines.
        project.tabs.append(ProjectTab{QUuid::createUuid(), QStringLiteral("Empty"), {}});
        auto stored = ProjectStore::createProject(shell.fixture.folder.filePath(QStringLiteral("Edits")),
                                                  project.projectName, project);
        QVERIFY(stored && ProjectWindowFixture::open(stored->folder));
        ProjectWindowController *opened = ProjectWindowFixture::openController(stored->folder);
        QVERIFY(opened);
        ProjectController &store = opened->controller();
        QMainWindow *window = opened->window();
        ProjectWindowFixture::activate(window);
        // A control that takes the focus but edits no text.
        auto *button = new QPushButton(QStringLiteral("Elsewhere"), window);
        // StrongFocus lets the button hold keyboard focus, so key presses reach a widget that
        // edits no text, and the shortcut handling has to fall through to the lines.
        button->setFocusPolicy(Qt::StrongFocus);
        button->show();
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);
        // A user's keys come turns apart: the menus are up to date by then.
        const auto press = [window](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
            // One event-loop turn runs before each key so the menu states are refreshed. Keys go
            // to the focused widget, or to the window when nothing has focus.
            QCoreApplication::processEvents();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key, modifiers);
        };

        // Export Audio is there for any project window; with nothing to
        // export it shows nothing.
        store.setSelectedLineIds({});
        // Export Audio stays enabled with an empty selection, yet pressing its shortcut raises no
        // dialog.
        QVERIFY(shell.action("exportAudio")->isEnabled());
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(shell.fixture.presenter->pendingDialogs().empty());

        // Copy a line; then, with a line in edit mode but the focus on the
        // button, Paste pastes lines.
        const QUuid first = store.scriptLines().constFirst().lineId();
        // The first line is selected and copied with Ctrl+C.
        store.selectLine(first);
        press(Qt::Key_C);
        const qsizetype lines = store.scriptLines().size();
        // A line is in edit mode, but focus is moved back to the button, so Ctrl+V pastes a whole
        // line instead of going to an editor: the line count grows by one.
        store.setEditingLineId(first);
        button->setFocus();
        press(Qt::Key_V);
        QCOMPARE(store.scriptLines().size(), lines + 1);

        // Select All: the tab's lines when it has some; in a tab without
        // lines, whatever has the focus.
        store.setEditingLineId(std::nullopt);
        // With no line in edit mode and the focus on the button, Select All selects every line of
        // the current tab.
        button->setFocus();
        press(Qt::Key_A);
        QCOMPARE(store.selectedLineIds().size(), store.scriptLines().size());
        // The next tab is the empty one, so Select All has no lines to act on there.
        store.selectNextTab();
        QVERIFY(store.scriptLines().isEmpty());
        // A list widget with extended selection and two items takes the focus. Select All then
        // falls through to it and selects both items.
        auto *list = new QListWidget(window);
        list->addItems({QStringLiteral("one"), QStringLiteral("two")});
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->show();
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        press(Qt::Key_A);
        QCOMPARE(list->selectedItems().size(), 2);
    }

    // Each command does its own work, on the focused project: a table, so a
    // command wired to its neighbour's action (up and down, next and
    // previous) shows.
    void everyCommandRunsItsOwnAction_data()
    {
        // Each row names a command, what is set up before it runs, and the state expected after
        // it, so a command wired to its neighbour's action yields a state that does not match.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The project: tab "Scene" with lines A, B, C; empty tabs "Two" and
        // "Three". The state reads: current tab: lines [selection] tabs,
        // then the names of the undo and the redo step.
        QTest::newRow("Move Line Up") << "moveLineUp" << "select B" << "Scene: B A C [B] 3 | Move Line |";
        QTest::newRow("Move Line Down") << "moveLineDown" << "select B" << "Scene: A C B [B] 3 | Move Line |";
        // Next Tab from Scene and Previous Tab from Three both land on Two, so Next and Previous
        // wired the same way fail one of the two rows.
        QTest::newRow("Next Tab") << "nextTab" << "select B" << "Two: [] 3 |  |";
        QTest::newRow("Previous Tab") << "previousTab" << "tab Three" << "Two: [] 3 |  |";
        QTest::newRow("Duplicate Line") << "duplicateLine" << "select B" << "Scene: A B B C [B] 3 | Duplicate Line |";
        QTest::newRow("Delete Line") << "deleteLine" << "select A B" << "Scene: C [C] 3 | Delete Lines |";
        QTest::newRow("Add Line") << "addLine" << "select C" << "Scene: A B C _ [_] 3 | Add Line |";
        // A new tab is named "Script 4", gets one empty line shown as "_" and selected, and raises
        // the tab count to 4.
        QTest::newRow("New Tab") << "newTab" << "select B" << "Script 4: _ [_] 4 | Add Tab |";
        // Closing Three selects Two and leaves 2 tabs.
        QTest::newRow("Close Tab") << "closeTab" << "tab Three" << "Two: [] 2 | Close Tab |";
        // The Undo row expects the redo name "Add Tab" and an empty undo name. The Redo row starts
        // from a tab added and undone, and ends as if New Tab had just run.
        QTest::newRow("Undo") << "undo" << "new tab" << "Scene: A B C [A] 3 |  | Add Tab";
        QTest::newRow("Redo") << "redo" << "new tab, undone" << "Script 4: _ [_] 4 | Add Tab |";
    }

    // Builds a project with tab Scene holding lines A, B and C, plus two empty tabs, stores it,
    // opens it and activates its window. It then applies the row's setup, runs the command and
    // renders the resulting state in the row's format.
    void everyCommandRunsItsOwnAction()
    {
        QFETCH(QString, command);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Shell shell;
        Project project(QStringLiteral("Commands"));
        // The project's default lines are cleared so the Scene tab holds exactly A, B and C, whose
        // ids are kept in order in ids.
        project.lines.clear();
        QList<QUuid> ids;
        for (const char *text : {"A", "B", "C"}) {
            ProjectLine line(ids.size());
            line.setText(QString::fromLatin1(text));
            project.lines.append(line);
            ids.append(line.lineId());
        }
        project.tabs = {ProjectTab{QUuid::createUuid(), QStringLiteral("Scene"), ids},
                        ProjectTab{QUuid::createUuid(), QStringLiteral("Two"), {}},
                        ProjectTab{QUuid::createUuid(), QStringLiteral("Three"), {}}};
        project.activeTabId = project.tabs.constFirst().id;
        auto stored = ProjectStore::createProject(shell.fixture.folder.filePath(QStringLiteral("Commands")),
                                                  project.projectName, project);
        QVERIFY(stored && ProjectWindowFixture::open(stored->folder));
        ProjectWindowController *opened = ProjectWindowFixture::openController(stored->folder);
        ProjectController &document = opened->controller();
        ProjectWindowFixture::activate(opened->window());

        if (before.startsWith(u"select")) {
            QSet<QUuid> selected;
            // sliced(7) drops "select " and each letter maps to ids by its distance from 'A'. For
            // example, "select A B" selects ids at indices 0 and 1.
            for (const QString &text : before.sliced(7).split(u' '))
                selected.insert(ids.at(text.at(0).unicode() - u'A'));
            document.setSelectedLineIds(selected);
        } else if (before == u"tab Three") {
            document.setSelectedTabId(project.tabs.at(2).id);
        } else {
            // The "new tab" setups add a tab; the "new tab, undone" setup then undoes it through
            // the menu command, so the Redo row starts with something to redo.
            document.addTab();
            processPendingEvents();
            if (before.endsWith(u"undone")) {
                shell.action("undo")->trigger();
                processPendingEvents();
            }
        }
        processPendingEvents();
        QAction *action = shell.action(command.toLatin1().constData());
        // A disabled action would make trigger() do nothing, so enablement is checked first and a
        // wrongly disabled command fails by name.
        QVERIFY2(action->isEnabled(), qPrintable(command));
        action->trigger();
        processPendingEvents();

        const std::optional<ProjectTab> tab = document.currentTab();
        QStringList lines;
        QStringList selected;
        for (const ProjectLine &line : document.scriptLines()) {
            // Empty line texts are rendered as "_", so a new blank line is visible in the state
            // string.
            const QString text = line.text().isEmpty() ? QStringLiteral("_") : line.text();
            lines.append(text);
            if (document.selectedLineIds().contains(line.lineId()))
                selected.append(text);
        }
        // The first arg() fills %1 to %3, the number fills %4, and the last arg() fills %5 and %6.
        // The lines part ends with a space only when there are lines. trimmed() removes the
        // trailing blanks left by an empty redo name: "...| Move Line | " becomes "...| Move Line
        // |".
        const QString state = QStringLiteral("%1: %2[%3] %4 | %5 | %6")
                                  .arg(tab ? tab->name : QString(),
                                       lines.isEmpty() ? QString() : lines.join(u' ') + u' ', selected.join(u' '))
                                  .arg(document.tabs().size())
                                  .arg(document.undoManager().undoActionName(), document.undoManager().redoActionName())
                                  .trimmed();
        QCOMPARE(state, after);
    }

    // Settings has no menu bar, yet Escape and Close Window close it and
    // Quit quits from it.
    void settingsAnswersTheWindowKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("quits");
        // Escape and Ctrl+W should only hide the settings window. Ctrl+Q should start the quit
        // walk.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("Close Window") << int(Qt::Key_W) << int(Qt::ControlModifier) << false;
        QTest::newRow("Quit") << int(Qt::Key_Q) << int(Qt::ControlModifier) << true;
    }

    void settingsAnswersTheWindowKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, quits);
        Shell shell;
        // An unsaved project: a quit asks about it first.
        ProjectWindowController *project = shell.openNew(QStringLiteral("Behind"));
        // The project behind the settings window is made unsaved, so a quit must ask about it
        // before anything closes.
        project->controller().addTab();
        shell.action("settings")->trigger();
        QWidget *settings = SettingsWindowController::shared().window();
        QVERIFY(settings);
        // Keys are sent straight to the settings window while it is active, and it has no menu bar
        // of its own to handle them.
        ProjectWindowFixture::activate(settings);
        QTest::keyClick(settings, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // In the quit row, the question sits on the project window and not on the settings window.
        // Cancel keeps the project open.
        if (quits) {
            QTRY_COMPARE(shell.fixture.presenter->pendingAlerts().size(), 1u);
            QCOMPARE(shell.fixture.presenter->pendingAlerts().front().parent.data(), project->window());
            shell.fixture.presenter->answerAlert(2); // Cancel
            QVERIFY(project->window()->isVisible());
        } else {
            QTRY_VERIFY(!settings->isVisible());
            QVERIFY(project->window()->isVisible());
            QVERIFY(shell.fixture.presenter->pendingAlerts().empty());
        }
        // The shared settings window outlives this test, so it is hidden here whatever the row
        // did.
        settings->hide();
    }

    // Close Window closes the focused window; with none focused, the
    // project window last focused; with no window at all, nothing.
    void closeWindowClosesTheFrontmostWindow()
    {
        Shell shell;
        ProjectWindowController *first = shell.openNew(QStringLiteral("First"));
        // A QPointer, so the check that follows can tell whether the second controller was
        // deleted.
        QPointer<ProjectWindowController> second = shell.openNew(QStringLiteral("Second"));
        ProjectWindowFixture::activate(second->window());
        // Activating second and then first makes the first window the last-focused project window.
        ProjectWindowFixture::activate(first->window());
        shell.action("settings")->trigger();
        QWidget *settings = SettingsWindowController::shared().window();
        ProjectWindowFixture::activate(settings);
        // With the settings window focused, Close Window closes it and leaves both projects open.
        shell.action("closeWindow")->trigger();
        QTRY_VERIFY(!settings->isVisible());
        QCOMPARE(ProjectWindowController::openControllers().size(), 2);

        // With no window active, Close Window falls back to the last-focused project window, which
        // is the first one.
        QApplication::setActiveWindow(nullptr);
        QTRY_VERIFY(!QApplication::activeWindow());
        shell.action("closeWindow")->trigger();
        // Posted deferred deletions are run so the closed controller leaves openControllers before
        // it is counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        QCOMPARE(ProjectWindowController::openControllers().constFirst(), second.data());
        // A dirty one asks first.
        second->controller().addTab();
        // With the second window dirty, Close Window asks first, and Cancel leaves the window and
        // its controller in place.
        ProjectWindowFixture::activate(second->window());
        shell.action("closeWindow")->trigger();
        QCOMPARE(shell.fixture.presenter->pendingAlerts().size(), 1u);
        shell.fixture.presenter->answerAlert(2); // Cancel
        QVERIFY(second && second->window()->isVisible());
    }

    // With nothing available to open, Open Most Recent Project is disabled
    // and, run anyway, opens nothing and shows nothing; with something, it
    // opens the newest one, or offers to forget one whose folder is gone.
    void openMostRecentOpensTheNewestAvailable()
    {
        Shell shell;
        QVERIFY(!shell.action("openMostRecentProject")->isEnabled());
        // Triggering the disabled action directly must still open nothing and raise no alert.
        shell.action("openMostRecentProject")->trigger();
        QVERIFY(ProjectWindowController::openControllers().isEmpty());
        QVERIFY(shell.fixture.presenter->pendingAlerts().empty());

        const StoredProject older = shell.fixture.makeProject(QStringLiteral("Older"));
        const StoredProject newer = shell.fixture.makeProject(QStringLiteral("Newer"));
        RecentProjectsStore &recents = RecentProjectsStore::shared();
        // Recorded in this order, so "Newer" is the most recent entry.
        recents.recordOpen(older.project.projectId, older.project.projectName, older.folder);
        recents.recordOpen(newer.project.projectId, newer.project.projectName, newer.folder);
        // Polled because the action's availability can follow the recents store on a later turn.
        QTRY_VERIFY(shell.action("openMostRecentProject")->isEnabled());
        // The newest went away since it was found.
        QVERIFY(QDir(newer.folder).removeRecursively());
        // The newest folder has been deleted since it was recorded, so the command offers to
        // forget it instead of opening anything.
        shell.action("openMostRecentProject")->trigger();
        auto &presenter = *shell.fixture.presenter;
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().request.text, QStringLiteral("Project Not Found"));
        // Answer 0 is Remove from Recents. The next trigger then opens "Older", and one recent
        // remains.
        presenter.answerAlert(0); // Remove from Recents
        QVERIFY(ProjectWindowController::openControllers().isEmpty());

        shell.action("openMostRecentProject")->trigger();
        QTRY_COMPARE(ProjectWindowController::openControllers().size(), 1);
        QCOMPARE(ProjectWindowController::openControllers().constFirst()->folderURL(), older.folder);
        QCOMPARE(recents.recents().size(), 1);
    }

    // Spot to DAW follows the running DAW and the selection's audio, and
    // hands the selected line's take to the DAW that runs.
    void spotToDAWSendsTheSelectionToTheRunningDAW()
    {
        // Fakes for the running applications and the Apple event transport are made shared before
        // the Shell is built. The scope guard is declared before the Shell, so it runs after the
        // Shell has been destroyed.
        auto applications = std::make_shared<FakeRunningApplications>();
        auto transport = std::make_shared<FakeAppleEventTransport>();
        RunningApplications::setShared(applications);
        AppleEventTransport::setShared(transport);
        const auto restore = qScopeGuard([] {
            RunningApplications::setShared(nullptr);
            AppleEventTransport::setShared(nullptr);
        });
        Shell shell;
        ProjectWindowController *window = shell.openNew(QStringLiteral("Spot"));
        ProjectWindowFixture::activate(window->window());
        ProjectController &document = window->controller();
        const QUuid line = document.scriptLines().constFirst().lineId();
        document.setSelectedLineIds({line});
        QAction *spot = shell.action("spotToDAW");
        // The action carries "(S)" in its text and no shortcut of its own.
        QCOMPARE(spot->text(), QStringLiteral("Spot to DAW (S)"));
        QVERIFY(spot->shortcut().isEmpty());
        QVERIFY(!spot->isEnabled()); // no DAW runs

        // A fake application with that bundle identifier and process id is launched. Each window's
        // DAW manager notices it on a later turn, hence the polling.
        applications->launch(FakeRunningApplications::application(QStringLiteral("com.avid.ProTools"), 4242));
        QTRY_VERIFY(window->dawManager().connectedDAW().has_value());
        // A running DAW is not enough to enable the action: the selected line also needs generated
        // audio.
        QVERIFY(!shell.action("spotToDAW")->isEnabled()); // no audio yet
        const QString take = AudioFixtures::shared().makeTone(QStringLiteral("spot-take.wav"), 0.5, {});
        // The line's runtime state, or a default one, gets a generated audio URL for a test tone,
        // and that enables the action.
        LineRuntimeState state = document.runtimeState(line).value_or(LineRuntimeState{});
        state.generatedAudioURL = take;
        document.setRuntimeState(state, line);
        QVERIFY(shell.action("spotToDAW")->isEnabled());
        // Lines of another tab do not count.
        document.addTab();
        // After addTab the new tab is current; the same line id selected there does not count,
        // because it belongs to another tab.
        document.setSelectedLineIds({line});
        QVERIFY(!shell.action("spotToDAW")->isEnabled());
        // Back on the line's own tab with it selected, the action is enabled again.
        document.selectPreviousTab();
        document.setSelectedLineIds({line});

        // The action in the window's script menu is the same object as the application-wide
        // command.
        QMenu *script = window->window()->menuBar()->findChild<QMenu *>(QStringLiteral("scriptMenu"));
        QVERIFY(script && script->actions().contains(spot));
        QVERIFY(shell.action("spotToDAW")->isEnabled());
        spot->trigger();
        // Triggering sends at least one event through the fake transport and leaves no spot error
        // on the document.
        QVERIFY(!transport->sentEvents.isEmpty());
        QVERIFY(!document.spotError());

        // Once the fake application terminates, the window's manager and the application's
        // fallback manager both lose the DAW.
        applications->terminate(QStringLiteral("com.avid.ProTools"));
        QTRY_VERIFY(!window->dawManager().connectedDAW().has_value());
        QVERIFY(!shell.action("spotToDAW")->isEnabled());
        QVERIFY(!shell.app.commands().fallbackDAWManager().connectedDAW());
    }

    // The application's own DAW manager, which stands in when no project
    // window is focused, is one that lives with the application and follows
    // the running DAW like a window's.
    void theApplicationWideDAWManagerFollowsTheRunningDAW()
    {
        auto applications = std::make_shared<FakeRunningApplications>();
        RunningApplications::setShared(applications);
        const auto restore = qScopeGuard([] { RunningApplications::setShared(nullptr); });
        Shell shell;
        // Taken by reference once; the later address comparison shows commands() hands back the
        // same object on each call.
        DAWManager &appWide = shell.app.commands().fallbackDAWManager();
        QVERIFY(!appWide.connectedDAW());

        applications->launch(FakeRunningApplications::application(QStringLiteral("com.avid.ProTools"), 4242));
        QTRY_COMPARE(appWide.connectedDAW(), std::optional(DAWType::ProTools));
        QCOMPARE(&shell.app.commands().fallbackDAWManager(), &appWide);

        applications->terminate(QStringLiteral("com.avid.ProTools"));
        QTRY_VERIFY(!appWide.connectedDAW());
    }

    // Neither opening a project that is open nor the quit walk un-maximises
    // its window.
    void bringingAWindowForwardKeepsItMaximised()
    {
        Shell shell;
        ProjectWindowController *window = shell.openNew(QStringLiteral("Wide"));
        window->window()->showMaximized();
        QTRY_VERIFY(window->window()->isMaximized());
        // Opening the folder of a project that is already open brings its existing window forward
        // and leaves it maximised.
        QVERIFY(ProjectWindowFixture::open(window->folderURL()));
        QVERIFY(window->window()->isMaximized());

        // The window is minimised and made dirty. The quit walk's question must restore it to
        // maximised rather than to normal size.
        window->window()->showMinimized();
        QTRY_VERIFY(window->window()->isMinimized());
        window->controller().addTab();
        std::optional<bool> reply;
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        QCOMPARE(shell.fixture.presenter->pendingAlerts().size(), 1u);
        QVERIFY(!window->window()->isMinimized());
        QVERIFY(window->window()->isMaximized());
        shell.fixture.presenter->answerAlert(2); // Cancel
        QCOMPARE(reply, std::optional(false));
    }

    // The quit walk: a save that fails stops the quit and says why; the
    // project keeps its changes and its window.
    void aSaveThatFailsDuringTheQuitStopsIt()
    {
        Shell shell;
        ProjectWindowController *window = shell.openNew(QStringLiteral("Full Disk"));
        // Every write through this file-operations object fails with ENOSPC, the errno for a full
        // device.
        FaultInjectingFileOperations disk;
        disk.failAlways(FaultInjectingFileOperations::Operation::Write, ENOSPC);
        window->controller().setFileOperations(disk);
        window->controller().addTab();
        std::optional<bool> reply;
        // Save is chosen in the walk. The failed save ends the quit with a false reply and raises
        // one error alert on the project window.
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        auto &presenter = *shell.fixture.presenter;
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        presenter.answerAlert(0); // Save
        QCOMPARE(reply, std::optional(false));
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), window->window());
        // The system's text for ENOSPC must show up in either the message or its informative text.
        QVERIFY2(presenter.pendingAlerts().front().request.informativeText.contains(u"No space left on device")
                     || presenter.pendingAlerts().front().request.text.contains(u"No space left on device"),
                 qPrintable(presenter.pendingAlerts().front().request.text));
        presenter.answerAlert(0);
        QVERIFY(window->controller().hasUnsavedChanges());
        QVERIFY(window->window()->isVisible());
        QVERIFY(!shell.app.delegate().isResolvingTermination());
        // The project on disk still has one tab, since the tab added in memory was never written.
        QCOMPARE(ProjectStore::loadProject(window->folderURL())->project.tabs.size(), 1);
    }

    // A save the folder refuses (no new file may be made there) says that
    // the save failed, why, and that Save As can put the project elsewhere.
    void aSaveTheFolderRefusesSaysWhatToDo()
    {
        Shell shell;
        ProjectWindowController *window = shell.openNew(QStringLiteral("Walk One"));
        FaultInjectingFileOperations disk;
        // Only exclusive creation of a new file fails, with EPERM; this stands for a folder where
        // no new file may be made.
        disk.failAlways(FaultInjectingFileOperations::Operation::CreateExclusive, EPERM);
        window->controller().setFileOperations(disk);
        window->controller().addTab();
        ProjectWindowFixture::activate(window->window());
        // Ctrl+S on the active window starts the save, and the alert arrives on a later turn,
        // hence the polling.
        QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
        auto &presenter = *shell.fixture.presenter;
        QTRY_COMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), window->window());
        const AlertRequest &told = presenter.pendingAlerts().front().request;
        QCOMPARE(told.text, QStringLiteral("\u201CWalk One\u201D couldn't be saved."));
        // The informative text carries the system's text for EPERM and ends with the Save As
        // advice.
        QVERIFY2(told.informativeText.contains(u"Operation not permitted")
                     && told.informativeText.endsWith(u"Use Save As to save the project in another folder."),
                 qPrintable(told.informativeText));
        presenter.answerAlert(0);
        QVERIFY(window->controller().hasUnsavedChanges());
    }

    void aQuitStopsAtAWindowThatShowsASheet()
    {
        Shell shell;
        ProjectWindowController *first = shell.openNew(QStringLiteral("Busy"));
        ProjectWindowController *second = shell.openNew(QStringLiteral("Idle"));
        QVERIFY(first && second);
        first->controller().addTab();
        second->controller().addTab();
        ProjectWindowFixture::activate(first->window());
        // Menu states are refreshed so Ctrl+Shift+S reaches an enabled Save As.
        shell.app.commands().refresh();
        // The user opens the Save As panel on the first window, then quits.
        QTest::keyClick(first->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        auto &presenter = *shell.fixture.presenter;
        // The Save As panel is shown as a pending dialog on the presenter.
        QCOMPARE(presenter.pendingDialogs().size(), 1u);
        std::optional<bool> reply;
        // A quit with a panel up on a project window replies false at once, asks no questions and
        // does not stay in the middle of a walk.
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        QCOMPARE(reply, std::optional<bool>(false));
        QVERIFY(presenter.pendingAlerts().empty());
        QVERIFY(!shell.app.delegate().isResolvingTermination());
        QVERIFY(first->controller().hasUnsavedChanges());
        QVERIFY(second->controller().hasUnsavedChanges());

        // With the panel dismissed the same quit asks about each window.
        presenter.finishDialog(QDialog::Rejected);
        // Once the panel is rejected, the quit walk starts as usual at the first window.
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), first->window());
        presenter.answerAlert(2); // Cancel
        QCOMPARE(reply, std::optional<bool>(false));
    }

    void aSecondLaunchHandsItsFoldersOver()
    {
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QStringLiteral("instance"));
        // The first instance finds no other listener at this path and runs here, listening for
        // later launches.
        SingleInstance first(path);
        QCOMPARE(first.handOffOrListen({}), SingleInstance::Launch::RunsHere);
        QSignalSpy received(&first, &SingleInstance::foldersReceived);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        // A message is the encoded folder list followed by a newline. The relative entry arrives
        // as an absolute path.
        socket.write(SingleInstance::encode({QStringLiteral("/srv/Show"), QStringLiteral("relative")}) + '\n');
        socket.flush();
        QTRY_COMPARE(received.size(), 1);
        const QStringList folders = received.constFirst().constFirst().toStringList();
        QCOMPARE(folders.constFirst(), QStringLiteral("/srv/Show"));
        QCOMPARE(folders.size(), 2);
        QVERIFY(QDir::isAbsolutePath(folders.at(1)));

        // Qt's resource prefix is no absolute path of the file system: sent
        // as it is, it is refused; named on a command line, it is a file of
        // that name in the working folder.
        socket.write(":x\n:/icons\n/srv/Other\n\n");
        // Raw lines are sent, ended by an empty line. Only "/srv/Other" gets through: entries
        // starting with ':' are refused when they arrive in this raw form.
        socket.flush();
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(1).constFirst().toStringList(), QStringList{QStringLiteral("/srv/Other")});
        // Encoding ":x" as a command-line name and decoding it yields the path of that name inside
        // the current working folder.
        QCOMPARE(SingleInstance::decode(SingleInstance::encode({QStringLiteral(":x")})),
                 QStringList{QDir::currentPath() + QStringLiteral("/:x")});

        // Any name a folder may have is handed over, a line break in it too.
        const QStringList odd{QStringLiteral("/srv/Night\nShoot"), QStringLiteral("/srv/100% \r\tdone"),
                              QStringLiteral("/srv/%2F")};
        // Names holding a newline, a carriage return, a tab or percent signs come through encoding
        // and decoding unchanged.
        socket.write(SingleInstance::encode(odd) + '\n');
        socket.flush();
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(received.at(2).constFirst().toStringList(), odd);
    }

    void aSettingThatCannotBeWrittenIsTold()
    {
        Shell shell;
        // A plain file sits where the preferences folder would have to be, so writing the settings
        // file fails.
        const QString blocker = shell.fixture.folder.filePath(QStringLiteral("not-a-folder"));
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Preferences::setShared(std::make_shared<Preferences>(blocker + QStringLiteral("/prefs.ini")));
        // Each write reports failure by returning false.
        QVERIFY(!Preferences::shared().setString(PreferenceKey::appearance, QStringLiteral("dark")));
        QVERIFY(!Preferences::shared().setString(PreferenceKey::audioFormat, QStringLiteral("wav")));
        Preferences::setShared(shell.fixture.preferences);
        auto &presenter = *shell.fixture.presenter;
        // The two failed writes raise one alert, not two. An extra event-loop turn confirms that
        // no second alert is queued.
        QTRY_COMPARE(presenter.pendingAlerts().size(), 1u);
        QCoreApplication::processEvents();
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        const AlertRequest &alert = presenter.pendingAlerts().front().request;
        QCOMPARE(alert.text, QStringLiteral("Quillora couldn't save your settings."));
        // The alert names the path that blocked the write.
        QVERIFY(alert.informativeText.contains(blocker));
        presenter.answerAlert(0);
    }

    void aFloodOfHandedOverFoldersOpensInTurnsWithOneAlert()
    {
        Shell shell;
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QStringLiteral("instance"));
        // This instance listens, and every folder list it receives goes straight to the delegate's
        // handOver.
        SingleInstance instance(path);
        QCOMPARE(instance.handOffOrListen({}), SingleInstance::Launch::RunsHere);
        connect(&instance, &SingleInstance::foldersReceived, &shell.app.delegate(),
                &AppDelegate::handOver);

        // Two real projects among thousands of folders that are none.
        QStringList folders{shell.fixture.makeProject(QStringLiteral("Real One")).folder,
                            shell.fixture.makeProject(QStringLiteral("Real Two")).folder};
        // A name that would retitle the terminal and hide the rest of the line.
        folders.append(shell.fixture.folder.filePath(QStringLiteral("\x1b]0;owned\x07\u202Eevil")));
        // Short names: the whole message stays under the socket's 1 MiB cap.
        for (int index = 0; index < 30000; ++index)
            folders.append(QStringLiteral("/nonexistent/missing-%1").arg(index));
        // Standard output is captured so the printed failure lines can be checked for raw control
        // characters.
        ScopedStandardOutputCapture output;
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        // The whole list goes over in one message.
        socket.write(SingleInstance::encode(folders) + '\n');
        socket.flush();

        auto &presenter = *shell.fixture.presenter;
        // Opening runs over many event-loop turns, so the single gathered alert is waited for with
        // a long timeout. Once it is up, opening has finished and both real projects have windows.
        QTRY_COMPARE_WITH_TIMEOUT(presenter.pendingDialogs().size(), 1u, 30000);
        QVERIFY(!shell.app.delegate().isOpeningDocuments());
        QCoreApplication::processEvents();
        QCOMPARE(presenter.pendingDialogs().size(), 1u);
        QCOMPARE(ProjectWindowController::openControllers().size(), 2);
        const auto *alert = qobject_cast<QMessageBox *>(presenter.pendingDialogs().front().dialog.data());
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Some projects couldn't be opened."));
        QVERIFY(alert->informativeText().contains(QStringLiteral("missing-0")));
        // The alert names some failures outright and counts the rest in one closing sentence
        // instead of listing them all.
        QVERIFY(alert->informativeText().contains(QStringLiteral("57 more couldn't be opened.")));
        const QString printed = output.lines().join(QLatin1Char('\n'));
        // The escape character, the bell and U+202E are printed as escapes. No printed character
        // other than a newline is a control character, DEL or U+202E.
        QVERIFY(printed.contains(QStringLiteral("\\x1b]0;owned\\x07\\u{202e}evil")));
        for (const QChar c : printed)
            QVERIFY(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7F && c.unicode() != 0x202E));
        presenter.finishDialog(QDialog::Accepted);

        // One folder of a command line opens before the call returns; the
        // others follow on later turns of the event loop.
        const QStringList given{shell.fixture.makeProject(QStringLiteral("A")).folder,
                                shell.fixture.makeProject(QStringLiteral("B")).folder,
                                shell.fixture.makeProject(QStringLiteral("C")).folder};
        // openDocuments opens the first folder before it returns, bringing the count from 2 to 3.
        // The other two follow on later turns, to 5, with no alert.
        shell.app.delegate().openDocuments(given);
        QCOMPARE(ProjectWindowController::openControllers().size(), 3);
        QTRY_COMPARE(ProjectWindowController::openControllers().size(), 5);
        QVERIFY(presenter.pendingAlerts().empty());
        QVERIFY(presenter.pendingDialogs().empty());
    }

    // Thousands of separate hand-overs of folders that fail: one alert while
    // it is shown, whatever the number of connections; alone, a failure
    // names its folder.
    void failuresOfManyHandOversGatherIntoOneAlert()
    {
        Shell shell;
        DialogPresenter::setShared(nullptr); // the real alerts
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QStringLiteral("instance"));
        SingleInstance instance(path);
        QCOMPARE(instance.handOffOrListen({}), SingleInstance::Launch::RunsHere);
        connect(&instance, &SingleInstance::foldersReceived, &shell.app.delegate(), &AppDelegate::handOver);
        // Each hand-over is a connection of its own that sends one folder and disconnects once the
        // bytes are written.
        const auto handOver = [&path](const QString &folder) {
            QLocalSocket socket;
            socket.connectToServer(path);
            QVERIFY(socket.waitForConnected(2000));
            socket.write(SingleInstance::encode({folder}) + '\n');
            QVERIFY(socket.waitForBytesWritten(2000));
            socket.disconnectFromServer();
        };

        const QString lone = shell.fixture.folder.filePath(QStringLiteral("Not A Project"));
        QVERIFY(QDir().mkpath(lone));
        // A single failure gets the singular alert naming the folder.
        handOver(lone);
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *alert = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(alert->text(), QStringLiteral("This doesn't appear to be a Quillora project."));
        QVERIFY2(alert->informativeText().contains(lone), qPrintable(alert->informativeText()));

        // The same folders again and again: each is listed once, and what
        // is not there is told as not found.
        for (int again = 0; again < 5; ++again) {
            // Five rounds hand over the same two folders. The shown alert is reused, switches to
            // the plural text, and lists each folder once. The missing folder is reported as not
            // found.
            handOver(lone);
            handOver(QStringLiteral("/nonexistent/missing-0"));
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(!shell.app.delegate().isOpeningDocuments());
        QCoreApplication::processEvents();
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes(), QList<QMessageBox *>{alert});
        QCOMPARE(alert->text(), QStringLiteral("Some projects couldn't be opened."));
        // The informative text is exact: one line per distinct folder, each quoted, with that
        // folder's reason.
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("\u201C%1\u201D: This doesn't appear to be a Quillora project.\n"
                                "\u201C/nonexistent/missing-0\u201D: The project wasn't found.")
                     .arg(lone));

        constexpr int connections = 300;
        for (int index = 0; index < connections; ++index) {
            handOver(QStringLiteral("/nonexistent/missing-%1").arg(index));
            // An event-loop turn after each connection lets the hand-overs be handled while the
            // alert stays up.
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(!shell.app.delegate().isOpeningDocuments());
        QCoreApplication::processEvents();
        // Still the same single alert. It keeps the earlier entries and sums up the ones not
        // listed.
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes(), QList<QMessageBox *>{alert});
        QCOMPARE(alert->text(), QStringLiteral("Some projects couldn't be opened."));
        QVERIFY2(alert->informativeText().contains(lone) && alert->informativeText().contains(QStringLiteral("missing-0"))
                     && alert->informativeText().contains(QStringLiteral("296 more couldn't be opened.")),
                 qPrintable(alert->informativeText()));
        // Once the gathered alert is closed, the next failure starts over with a singular alert of
        // its own.
        QTest::keyClick(alert, Qt::Key_Return);
        QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
        // Closed, the next failure has an alert of its own again.
        handOver(lone);
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes().constFirst()->text(),
                 QStringLiteral("This doesn't appear to be a Quillora project."));
        ProjectWindowFixture::shownMessageBoxes().constFirst()->close();
        QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());
    }

    // A project named on the command line whose recovery question is closed
    // without an answer opens nothing, and the process offers its welcome
    // window rather than end with no window.
    void aRecoveryQuestionClosedAtLaunchLeavesTheWelcome_data()
    {
        QTest::addColumn<bool>("withEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close button") << false;
    }

    // Both rows close the recovery question without choosing. The welcome must appear, no project
    // window may be left, and the snapshot stays on disk.
    void aRecoveryQuestionClosedAtLaunchLeavesTheWelcome()
    {
        QFETCH(bool, withEscape);
        Shell shell;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = shell.fixture.makeProject(QStringLiteral("Given"));
        ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Given (snapshot)"), 10);
        LaunchOptions options;
        options.folders = {stored.folder};
        shell.app.delegate().applicationDidFinishLaunching(options);
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *question = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(question->text(), QStringLiteral("Recover Unsaved Changes?"));
        if (withEscape)
            QTest::keyClick(question, Qt::Key_Escape);
        else
            question->close();
        // Polled because the welcome comes after the question closes, on a later turn.
        QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
        QVERIFY(ProjectWindowController::openControllers().isEmpty());
        QVERIFY(QFile::exists(ProjectWindowFixture::snapshotFile(stored)));
    }

    void twoProjectsRecoveredAtOneLaunchAreAskedEachOnItsOwnWindow_data()
    {
        QTest::addColumn<QString>("dawnAnswer");
        QTest::newRow("Return") << "Return";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("title-bar close") << "close";
    }
    // Two projects killed with unsaved changes, both named at one launch:
    // the questions come one at a time, each naming its project and sitting
    // on that project's own window, so Discard for the second never touches
    // the first one's work, however the first was answered.
    void twoProjectsRecoveredAtOneLaunchAreAskedEachOnItsOwnWindow()
    {
        // Rows close Dawn's question by Return, which is Recover, by Escape, or by the title-bar
        // close. Dusk is always answered with Discard.
        QFETCH(QString, dawnAnswer);
        Shell shell;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject dawn = shell.fixture.makeProject(QStringLiteral("Dawn"));
        const StoredProject dusk = shell.fixture.makeProject(QStringLiteral("Dusk"));
        ProjectWindowFixture::leaveSnapshot(dawn, QStringLiteral("Dawn recovered"), 10);
        ProjectWindowFixture::leaveSnapshot(dusk, QStringLiteral("Dusk recovered"), 10);
        LaunchOptions options;
        options.folders = {dawn.folder, dusk.folder};
        // Both folders are named at one launch; their questions must come one after the other, not
        // together.
        shell.app.delegate().applicationDidFinishLaunching(options);

        // The question on screen: about `name` only, on a shown window of
        // that name.
        const auto questionAbout = [](const QString &name, const QString &other) -> QMessageBox * {
            // Waits up to ten seconds for exactly one shown box. It then checks the box's text,
            // that it quotes this project and never names the other, and that it is window-modal
            // on a visible window titled with the project's name.
            if (!QTest::qWaitFor([] { return ProjectWindowFixture::shownMessageBoxes().size() == 1; }, 10000))
                return nullptr;
            QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
            QWidget *window = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            const QString told = box->informativeText();
            const bool about = box->text() == u"Recover Unsaved Changes?"
                && told.contains(QStringLiteral("\u201C%1\u201D").arg(name)) && !told.contains(other) && window
                && window->isVisible() && window->windowTitle() == name && box->windowModality() == Qt::WindowModal;
            // A mismatch is logged with the box's texts and window title before null is returned,
            // so the failing check says what was on screen.
            if (!about)
                qWarning() << "the question:" << box->text() << told << (window ? window->windowTitle() : QString());
            return about ? box : nullptr;
        };
        QMessageBox *dawnQuestion = questionAbout(QStringLiteral("Dawn"), QStringLiteral("Dusk"));
        QVERIFY(dawnQuestion);
        // A QPointer, because the window is deleted when Dawn's question ends without a choice.
        const QPointer<QWidget> dawnWindow = dawnQuestion->parentWidget()->window();
        if (dawnAnswer == u"Return")
            QTest::keyClick(dawnQuestion, Qt::Key_Return); // Recover
        else if (dawnAnswer == u"Escape")
            QTest::keyClick(dawnQuestion, Qt::Key_Escape);
        else
            dawnQuestion->close();
        // Dusk's question may only come once Dawn's is gone.
        QTRY_VERIFY(!dawnQuestion->isVisible());

        QMessageBox *duskQuestion = questionAbout(QStringLiteral("Dusk"), QStringLiteral("Dawn"));
        QVERIFY(duskQuestion);
        QWidget *duskWindow = duskQuestion->parentWidget()->window();
        // Dusk is asked on a window of its own, never on Dawn's.
        QVERIFY(duskWindow != dawnWindow.data());
        QTest::mouseClick(ProjectWindowFixture::button(duskQuestion, QStringLiteral("Discard")), Qt::LeftButton);
        QTRY_VERIFY(ProjectWindowFixture::shownMessageBoxes().isEmpty());

        // Dusk opened from its file, on the window it was asked on; only its
        // own snapshot went.
        ProjectWindowController *duskOpen = nullptr;
        // Dusk opens from its file on the window it was asked on, clean, and with its own snapshot
        // removed.
        QTRY_VERIFY((duskOpen = ProjectWindowFixture::openController(dusk.folder)));
        QCOMPARE(duskOpen->window(), duskWindow);
        QCOMPARE(duskOpen->controller().project().projectName, QStringLiteral("Dusk"));
        QVERIFY(!duskOpen->controller().hasUnsavedChanges());
        QVERIFY(!QFile::exists(ProjectWindowFixture::snapshotFile(dusk)));

        // Dawn's snapshot is still there in every row, Recover included.
        QVERIFY(QFile::exists(ProjectWindowFixture::snapshotFile(dawn)));
        ProjectWindowController *dawnOpen = ProjectWindowFixture::openController(dawn.folder);
        // Recover opens Dawn's snapshot contents on its question's window, still unsaved.
        if (dawnAnswer == u"Return") {
            QVERIFY(dawnOpen);
            QCOMPARE(dawnOpen->window(), dawnWindow.data());
            QCOMPARE(dawnOpen->controller().project().projectName, QStringLiteral("Dawn recovered"));
            QVERIFY(dawnOpen->controller().hasUnsavedChanges());
        } else {
            // Nothing chosen: nothing of Dawn opened, and its work waits
            // for the next time.
            QVERIFY(!dawnOpen);
            // Without a choice Dawn's window goes away, and its snapshot stays recoverable for a
            // later launch.
            QTRY_VERIFY(!dawnWindow);
            QVERIFY(RecoveryManager::recoverableSnapshotURL(dawn.folder, false));
        }
    }

    // A project named on the command line that cannot be opened is told in
    // an alert; closing it, whichever way, leaves the welcome window, never
    // a process without one.
    void aProjectThatFailsToOpenAtLaunchLeavesTheWelcome_data()
    {
        // Rows mix an empty folder, which is no project, with a project whose file was moved away
        // after a snapshot was left. The alert is closed by Return, by Escape or, where key is 0,
        // by the title-bar close.
        QTest::addColumn<bool>("fileMovedAway"); // else an empty folder
        QTest::addColumn<int>("key");            // 0: the title-bar close
        QTest::newRow("empty folder, OK") << false << int(Qt::Key_Return);
        QTest::newRow("empty folder, Escape") << false << int(Qt::Key_Escape);
        QTest::newRow("empty folder, title bar") << false << 0;
        QTest::newRow("file moved away, OK") << true << int(Qt::Key_Return);
        QTest::newRow("file moved away, Escape") << true << int(Qt::Key_Escape);
    }

    void aProjectThatFailsToOpenAtLaunchLeavesTheWelcome()
    {
        QFETCH(bool, fileMovedAway);
        QFETCH(int, key);
        Shell shell;
        DialogPresenter::setShared(nullptr); // the real alerts
        QString folder = shell.fixture.folder.filePath(QStringLiteral("Empty"));
        QString told = QStringLiteral("This doesn't appear to be a Quillora project.");
        if (fileMovedAway) {
            // Killed with unsaved changes, then the project file moved.
            const StoredProject stored = shell.fixture.makeProject(QStringLiteral("Given"));
            ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Given (snapshot)"), 10);
            // Moving the project file out of the folder leaves only the snapshot in the hidden
            // folder.
            QVERIFY(QFile::rename(*stored.projectFile, shell.fixture.folder.filePath(QStringLiteral("moved.qlv"))));
            folder = stored.folder;
            told = QStringLiteral("This project's file is missing.");
        } else {
            QVERIFY(QDir().mkpath(folder));
        }
        LaunchOptions options;
        options.folders = {folder};
        shell.app.delegate().applicationDidFinishLaunching(options);
        // For the moved file, the snapshot question comes first. Escaping it leads on to the
        // missing-file alert.
        if (fileMovedAway) {
            QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
            QMessageBox *question = ProjectWindowFixture::shownMessageBoxes().constFirst();
            QCOMPARE(question->text(), QStringLiteral("Open the Last Snapshot?"));
            QTest::keyClick(question, Qt::Key_Escape);
            QTRY_VERIFY(!question->isVisible());
        }
        QTRY_COMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *alert = ProjectWindowFixture::shownMessageBoxes().constFirst();
        QCOMPARE(alert->text(), told);
        // The welcome stays hidden while the failure alert is up.
        QVERIFY(!WelcomeWindowController::existing() || !WelcomeWindowController::existing()->isVisible());
        if (key != 0)
            QTest::keyClick(alert, Qt::Key(key));
        else
            alert->close();
        // However the alert is closed, the welcome appears. Four more turns show it is not closed
        // again by the check for a process without windows.
        QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
        // It stays: the check for a process left without a window finds it.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(WelcomeWindowController::existing()->isVisible());
        QVERIFY(ProjectWindowController::openControllers().isEmpty());
        // The snapshot is kept in the project's hidden folder after the failed open.
        if (fileMovedAway)
            QVERIFY(QFile::exists(ProjectStore::hiddenFolder(folder) + QStringLiteral("/recovery.snapshot")));
    }
};

// Runs every private slot of TestAppShell under a Qt test application.
QTEST_MAIN(TestAppShell)
#include "tst_AppShell.moc"
