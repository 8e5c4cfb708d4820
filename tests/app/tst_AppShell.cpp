#include "../windows/ProjectWindowFixture.h"

#include "app/AppCommands.h"
#include "windows/WindowHooks.h"
#include "app/AppDelegate.h"
#include "app/Application.h"
#include "ui/HelpLinks.h"
#include "app/SingleInstance.h"
#include "platform/testing/CapturingOutput.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace quillora::testing;

namespace {

void activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    QTRY_VERIFY(window->isActiveWindow());
    QCoreApplication::processEvents();
}

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT

private:
    // One fixture per test: the shell's objects over private preferences.
    struct Shell {
        ProjectWindowFixture fixture;
        QuilloraApp app;
        QAction *action(const char *name) const
        {
            app.commands().refresh();
            return app.commands().action(QString::fromLatin1(name));
        }
        ProjectWindowController *openNew(const QString &name)
        {
            const StoredProject stored = fixture.makeProject(name);
            if (!ProjectWindowFixture::open(stored.folder))
                return nullptr;
            return ProjectWindowFixture::openController(stored.folder);
        }
    };

private slots:
    void launchPrecedence_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("showFirstWindow");
        QTest::newRow("folder given") << true << true;
        QTest::newRow("nothing given") << false << true;
        QTest::newRow("no first window") << false << false;
    }

    void launchPrecedence()
    {
        QFETCH(bool, withFolder);
        QFETCH(bool, showFirstWindow);
        Shell shell;
        LaunchOptions options;
        options.showFirstWindow = showFirstWindow;
        if (withFolder)
            options.folders = {shell.fixture.makeProject(QStringLiteral("Given")).folder};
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
            QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
        }
    }

    void welcomeWaitsForAModalWindowUntilItIsGone()
    {
        Shell shell;
        QDialog modal;
        modal.setModal(true);
        modal.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &modal);
        shell.app.delegate().applicationDidFinishLaunching({});
        QCoreApplication::processEvents();
        QVERIFY(!WelcomeWindowController::existing() || !WelcomeWindowController::existing()->isVisible());
        // Hidden, not closed: the welcome window comes all the same.
        modal.hide();
        QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
    }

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
        for (QAction *action : shell.app.commands().actions())
            for (const QKeySequence &shortcut : action->shortcuts())
                QVERIFY2(!taken.contains(shortcut), qPrintable(action->objectName() + u' ' + shortcut.toString()));
        // The binding Linux editors give the same commands.
        QCOMPARE(shell.action("moveLineUp")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Up));
        QCOMPARE(shell.action("moveLineDown")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Down));
        QCOMPARE(shell.action("moveLineUp")->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Alt+Up"));
    }

    void menuStatesAndRoutingFollowTheFocusedWindow()
    {
        Shell shell;
        // No project window: only the application's own commands.
        for (const char *name : {"saveProject", "addLine", "newTab", "closeTab", "deleteLine", "inspector", "cut"})
            QVERIFY2(!shell.action(name)->isEnabled(), name);
        for (const char *name : {"newProject", "openProject", "closeWindow", "undo", "redo", "selectAll", "zoomIn",
                                 "help", "keyboardShortcuts", "quit"})
            QVERIFY2(shell.action(name)->isEnabled(), name);
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Show Inspector"));
        QVERIFY(!shell.action("openMostRecentProject")->isEnabled());

        ProjectWindowController *first = shell.openNew(QStringLiteral("First"));
        QVERIFY(first);
        QVERIFY(first->window()->menuBar()->findChild<QMenu *>(QStringLiteral("scriptMenu")));
        activate(first->window());
        for (const char *name : {"saveProject", "addLine", "newTab", "inspector", "duplicateLine", "deleteLine"})
            QVERIFY2(shell.action(name)->isEnabled(), name);
        QVERIFY(!shell.action("closeTab")->isEnabled()); // one tab
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Hide Inspector"));
        // The editor carries out Generate and Split for the selected line; no
        // DAW runs here, and Save As and Export want panels of their own.
        for (const char *name : {"generate", "splitIntoSentences"})
            QCOMPARE(shell.action(name)->isEnabled(), ProjectWindowViews::hasEditor());
        QVERIFY(shell.action("saveProjectAs")->isEnabled());
        QVERIFY(shell.action("exportAudio")->isEnabled());
        for (const char *name : {"spotToDAW"})
            QVERIFY2(!shell.action(name)->isEnabled(), name);

        ProjectWindowController *second = shell.openNew(QStringLiteral("Second"));
        QVERIFY(second);
        activate(second->window());
        shell.action("newTab")->trigger();
        QCOMPARE(second->controller().project().tabs.size(), 2);
        QCOMPARE(first->controller().project().tabs.size(), 1);
        QVERIFY(shell.action("closeTab")->isEnabled());
        shell.action("inspector")->trigger();
        QVERIFY(!second->controller().inspectorVisible());
        QVERIFY(first->controller().inspectorVisible());
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Show Inspector"));

        activate(first->window());
        QVERIFY(!shell.action("closeTab")->isEnabled());
        QCOMPARE(shell.action("inspector")->text(), QStringLiteral("Hide Inspector"));
        const qsizetype linesBefore = first->controller().scriptLines().size();
        shell.action("addLine")->trigger();
        QCOMPARE(first->controller().scriptLines().size(), linesBefore + 1);
        shell.action("saveProject")->trigger();
        QVERIFY(!first->controller().hasUnsavedChanges());
        QVERIFY(second->controller().hasUnsavedChanges());

        // Undo: the document's history, then a focused text field's own.
        shell.action("undo")->trigger();
        QCOMPARE(first->controller().scriptLines().size(), linesBefore);
        auto *field = new QLineEdit(first->window());
        field->show();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        const qint64 version = first->controller().undoStateVersion();
        shell.action("undo")->trigger();
        QVERIFY(field->text() != QStringLiteral("abc"));
        QCOMPARE(first->controller().scriptLines().size(), linesBefore);
        QCOMPARE(first->controller().undoStateVersion(), version + 1);

        // A window that is no project window is focused: no project.
        WelcomeWindowController::shared().showIfAppropriate();
        activate(WelcomeWindowController::shared().window());
        QVERIFY(!shell.action("saveProject")->isEnabled());
        QVERIFY(shell.action("openMostRecentProject")->isEnabled());
    }

    void helpLinksOpenTheirPages()
    {
        Shell shell;
        QList<QUrl> opened;
        setURLOpener([&opened](const QUrl &url) { opened.append(url); });
        shell.action("keyboardShortcuts")->trigger();
        shell.action("help")->trigger();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).fragment(), QStringLiteral("shortcuts"));
        QCOMPARE(opened.at(1).path(), QStringLiteral("/guide"));
        QCOMPARE(opened.at(0).scheme(), QStringLiteral("https"));
        setURLOpener([](const QUrl &) {});
    }

    void quitWalksTheUnsavedProjects()
    {
        Shell shell;
        QList<ProjectWindowController *> windows;
        for (const char *name : {"One", "Two", "Three"}) {
            windows.append(shell.openNew(QString::fromLatin1(name)));
            windows.back()->controller().addTab();
        }
        std::optional<bool> reply;
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        auto &presenter = *shell.fixture.presenter;
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(0)->window());
        // Quitting again meanwhile starts no second walk.
        shell.app.delegate().requestQuit([](bool) { QFAIL("a second walk"); });
        presenter.answerAlert(0); // Save "One"
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(1)->window());
        presenter.answerAlert(1); // Don't Save "Two"
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(2)->window());
        presenter.answerAlert(2); // Cancel on "Three"
        QCOMPARE(reply, std::optional<bool>(false));
        QVERIFY(!windows.at(0)->controller().hasUnsavedChanges());
        // The quit did not happen: "Two" keeps its changes.
        QVERIFY(windows.at(1)->controller().hasUnsavedChanges());
        QVERIFY(windows.at(2)->controller().hasUnsavedChanges());
        QVERIFY(!shell.app.delegate().isResolvingTermination());

        // Now every answer lets the quit go on; a window that becomes dirty
        // during the walk is asked too.
        reply.reset();
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        presenter.answerAlert(1); // Don't Save "Two"
        windows.at(0)->controller().addTab();
        presenter.answerAlert(0); // Save "Three"
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(presenter.pendingAlerts().front().parent.data(), windows.at(0)->window());
        presenter.answerAlert(0); // Save "One" again
        QCOMPARE(reply, std::optional<bool>(true));
        for (ProjectWindowController *window : windows)
            QVERIFY(!QFile::exists(ProjectStore::hiddenFolder(window->folderURL()) + QStringLiteral("/recovery.lock")));
        QVERIFY(!windows.at(1)->controller().hasUnsavedChanges());
    }

    // The folder handed over again (its project file this time) while its
    // recovery question is up: one question, one window.
    void aFolderHandedOverTwiceDuringItsRecoveryQuestionOpensOnce()
    {
        Shell shell;
        DialogPresenter::setShared(nullptr); // the real alerts
        const StoredProject stored = shell.fixture.makeProject(QStringLiteral("Show"));
        ProjectWindowFixture::leaveSnapshot(stored, QStringLiteral("Show (snapshot)"), 10);
        shell.app.delegate().handOver({stored.folder});
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        shell.app.delegate().handOver({*stored.projectFile});
        QCoreApplication::processEvents();
        QCOMPARE(ProjectWindowFixture::shownMessageBoxes().size(), 1);
        QMessageBox *box = ProjectWindowFixture::shownMessageBoxes().constFirst();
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

    void aSecondLaunchWithoutFoldersBringsAWindowForward()
    {
        QFETCH(bool, welcomeOnEmptyState);
        Shell shell;
        shell.fixture.preferences->setBoolean("showWelcomeOnEmptyState", welcomeOnEmptyState);
        shell.app.delegate().handOver({});
        QTRY_VERIFY(WelcomeWindowController::existing() && WelcomeWindowController::existing()->isVisible());
    }

    void editCommandsFallThroughToLinesAndFocus()
    {
        Shell shell;
        // A second tab without lines.
        Project project(QStringLiteral("Edits"));
        project.tabs.append(ProjectTab{QUuid::createUuid(), QStringLiteral("Empty"), {}});
        auto stored = ProjectStore::createProject(shell.fixture.folder.filePath(QStringLiteral("Edits")),
                                                  project.projectName, project);
        QVERIFY(stored && ProjectWindowFixture::open(stored->folder));
        ProjectWindowController *opened = ProjectWindowFixture::openController(stored->folder);
        QVERIFY(opened);
        ProjectController &store = opened->controller();
        QMainWindow *window = opened->window();
        activate(window);
        // A control that takes the focus but edits no text.
        auto *button = new QPushButton(QStringLiteral("Elsewhere"), window);
        button->setFocusPolicy(Qt::StrongFocus);
        button->show();
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);
        // A user's keys come turns apart: the menus are up to date by then.
        const auto press = [window](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
            QCoreApplication::processEvents();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key, modifiers);
        };

        // Export Audio is there for any project window; with nothing to
        // export it shows nothing.
        store.setSelectedLineIds({});
        QVERIFY(shell.action("exportAudio")->isEnabled());
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(shell.fixture.presenter->pendingDialogs().empty());

        // Copy a line; then, with a line in edit mode but the focus on the
        // button, Paste pastes lines.
        const QUuid first = store.scriptLines().constFirst().lineId();
        store.selectLine(first);
        press(Qt::Key_C);
        const qsizetype lines = store.scriptLines().size();
        store.setEditingLineId(first);
        button->setFocus();
        press(Qt::Key_V);
        QCOMPARE(store.scriptLines().size(), lines + 1);

        // Select All: the tab's lines when it has some; in a tab without
        // lines, whatever has the focus.
        store.setEditingLineId(std::nullopt);
        button->setFocus();
        press(Qt::Key_A);
        QCOMPARE(store.selectedLineIds().size(), store.scriptLines().size());
        store.selectNextTab();
        QVERIFY(store.scriptLines().isEmpty());
        auto *list = new QListWidget(window);
        list->addItems({QStringLiteral("one"), QStringLiteral("two")});
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->show();
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        press(Qt::Key_A);
        QCOMPARE(list->selectedItems().size(), 2);
    }

    void aQuitStopsAtAWindowThatShowsASheet()
    {
        Shell shell;
        ProjectWindowController *first = shell.openNew(QStringLiteral("Busy"));
        ProjectWindowController *second = shell.openNew(QStringLiteral("Idle"));
        QVERIFY(first && second);
        first->controller().addTab();
        second->controller().addTab();
        activate(first->window());
        shell.app.commands().refresh();
        // The user opens the Save As panel on the first window, then quits.
        QTest::keyClick(first->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        auto &presenter = *shell.fixture.presenter;
        QCOMPARE(presenter.pendingDialogs().size(), 1u);
        std::optional<bool> reply;
        shell.app.delegate().requestQuit([&reply](bool quit) { reply = quit; });
        QCOMPARE(reply, std::optional<bool>(false));
        QVERIFY(presenter.pendingAlerts().empty());
        QVERIFY(!shell.app.delegate().isResolvingTermination());
        QVERIFY(first->controller().hasUnsavedChanges());
        QVERIFY(second->controller().hasUnsavedChanges());

        // With the panel dismissed the same quit asks about each window.
        presenter.finishDialog(QDialog::Rejected);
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
        SingleInstance first(path);
        QVERIFY(!first.handOffOrListen({}));
        QSignalSpy received(&first, &SingleInstance::foldersReceived);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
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
        socket.flush();
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(1).constFirst().toStringList(), QStringList{QStringLiteral("/srv/Other")});
        QCOMPARE(SingleInstance::decode(SingleInstance::encode({QStringLiteral(":x")})),
                 QStringList{QDir::currentPath() + QStringLiteral("/:x")});

        // Any name a folder may have is handed over, a line break in it too.
        const QStringList odd{QStringLiteral("/srv/Night\nShoot"), QStringLiteral("/srv/100% \r\tdone"),
                              QStringLiteral("/srv/%2F")};
        socket.write(SingleInstance::encode(odd) + '\n');
        socket.flush();
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(received.at(2).constFirst().toStringList(), odd);
    }

    void aSettingThatCannotBeWrittenIsTold()
    {
        Shell shell;
        const QString blocker = shell.fixture.folder.filePath(QStringLiteral("not-a-folder"));
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Preferences::setShared(std::make_shared<Preferences>(blocker + QStringLiteral("/prefs.ini")));
        QVERIFY(!Preferences::shared().setString(PreferenceKey::appearance, QStringLiteral("dark")));
        QVERIFY(!Preferences::shared().setString(PreferenceKey::audioFormat, QStringLiteral("wav")));
        Preferences::setShared(shell.fixture.preferences);
        auto &presenter = *shell.fixture.presenter;
        QTRY_COMPARE(presenter.pendingAlerts().size(), 1u);
        QCoreApplication::processEvents();
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        const AlertRequest &alert = presenter.pendingAlerts().front().request;
        QCOMPARE(alert.text, QStringLiteral("Quillora couldn't save your settings."));
        QVERIFY(alert.informativeText.contains(blocker));
        presenter.answerAlert(0);
    }

    void aFloodOfHandedOverFoldersOpensInTurnsWithOneAlert()
    {
        Shell shell;
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QStringLiteral("instance"));
        SingleInstance instance(path);
        QVERIFY(!instance.handOffOrListen({}));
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
        ScopedStandardOutputCapture output;
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(SingleInstance::encode(folders) + '\n');
        socket.flush();

        auto &presenter = *shell.fixture.presenter;
        QTRY_COMPARE_WITH_TIMEOUT(presenter.pendingAlerts().size(), 1u, 30000);
        QVERIFY(!shell.app.delegate().isOpeningDocuments());
        QCoreApplication::processEvents();
        QCOMPARE(presenter.pendingAlerts().size(), 1u);
        QCOMPARE(ProjectWindowController::openControllers().size(), 2);
        const AlertRequest &alert = presenter.pendingAlerts().front().request;
        QCOMPARE(alert.text, QStringLiteral("Some projects couldn't be opened."));
        QVERIFY(alert.informativeText.contains(QStringLiteral("missing-0")));
        QVERIFY(alert.informativeText.contains(QStringLiteral("57 more couldn't be opened.")));
        const QString printed = output.lines().join(QLatin1Char('\n'));
        QVERIFY(printed.contains(QStringLiteral("\\x1b]0;owned\\x07\\u{202e}evil")));
        for (const QChar c : printed)
            QVERIFY(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7F && c.unicode() != 0x202E));
        presenter.answerAlert(0);

        // One folder of a command line opens before the call returns; the
        // others follow on later turns of the event loop.
        const QStringList given{shell.fixture.makeProject(QStringLiteral("A")).folder,
                                shell.fixture.makeProject(QStringLiteral("B")).folder,
                                shell.fixture.makeProject(QStringLiteral("C")).folder};
        shell.app.delegate().openDocuments(given);
        QCOMPARE(ProjectWindowController::openControllers().size(), 3);
        QTRY_COMPARE(ProjectWindowController::openControllers().size(), 5);
        QVERIFY(presenter.pendingAlerts().empty());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_AppShell.moc"
