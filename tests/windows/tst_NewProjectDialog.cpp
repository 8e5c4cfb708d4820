/*
 * Tests the new-project dialog and the welcome window. For the dialog, it covers name validation,
 * the stored location choice, the list of recent folders, creating a project and refusing a taken
 * name. For the welcome window, it covers its pills, its recent-projects menus and the standalone
 * New Project window. Nearly every test makes a `ProjectWindowFixture` first. The fixture gives
 * private preferences, a scripted dialog presenter that records dialogs and alerts instead of
 * running them, an emptied recent-projects store and a temporary folder, and it closes every
 * window when it goes. The welcome controller and the recent-projects store are shared objects
 * that carry over between tests.
 */
#include "ProjectWindowFixture.h"

#include "support/TestFiles.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"
#include "ui/testing/PaintedTexts.h"
#include "windows/ContentView.h"
#include "windows/NewProjectDialog.h"

#include <QToolButton>

#include <QDir>
#include <QMainWindow>
#include <QFontMetricsF>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>
#include <QtTest>

#include <cmath>

using namespace quillora;
using namespace quillora::testing;
using namespace quillora::test;

class TestNewProjectDialog : public QObject {
    Q_OBJECT

private slots:
    void validatesTheName_data()
    {
        // Each row gives a name and the expected message, with an empty message meaning the name
        // is accepted.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "Pilot" << "";
        // Surrounding spaces are allowed, but a name of only whitespace (a newline included)
        // counts as empty.
        QTest::newRow("spaces around") << "  Pilot  " << "";
        QTest::newRow("empty") << "" << "Project name cannot be empty.";
        QTest::newRow("only spaces") << "   \n" << "Project name cannot be empty.";
        for (const char *bad : {"a/b", "a\\b", "a:b"})
            QTest::newRow(bad) << bad << "Project name cannot contain /, \\, or : characters.";
        // The NUL is added as a `QChar` because a C string literal would end at it. It shares the
        // message for slash, backslash and colon.
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                             << "Project name cannot contain /, \\, or : characters.";
    }

    void validatesTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // `value_or` turns "no message" into the empty text that valid rows expect.
        QCOMPARE(newProjectNameValidationMessage(name).value_or(QString()), message);
    }

    void remembersTheLocationChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("title");
        // "Quillora Projects" is the title shown when nothing usable is stored. A custom choice
        // shows the last part of its path ("Shows"), or "/" for the root. An empty custom path and
        // "Prompt" in another letter case both fall back to the default, so the stored text is
        // matched case-sensitively.
        QTest::newRow("nothing") << "" << "Quillora Projects";
        QTest::newRow("prompt") << "prompt" << "Prompt for location";
        QTest::newRow("custom") << "custom:/srv/audio/Shows" << "Shows";
        QTest::newRow("custom root") << "custom:/" << "/";
        QTest::newRow("custom empty") << "custom:" << "Quillora Projects";
        QTest::newRow("other case") << "Prompt" << "Quillora Projects";
    }

    void remembersTheLocationChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, title);
        ProjectWindowFixture fixture;
        // For the empty row the key stays absent, because the fixture removed it.
        if (!stored.isEmpty())
            fixture.preferences->setString("newProjectLocationSelection", stored);
        QCOMPARE(NewProjectLocationSelection::load(*fixture.preferences).title(), title);
    }

    void keepsFiveRecentFoldersNewestFirst()
    {
        ProjectWindowFixture fixture;
        // /f1…/f6 recorded newest first and capped at five: f6, f5, f4, f3, f2. "/x/../f4" is
        // cleaned to "/f4", which moves to the front: f4, f6, f5, f3, f2.
        for (int i = 1; i <= 6; ++i)
            NewProjectLocations::recordRecent(*fixture.preferences, QStringLiteral("/f%1").arg(i));
        const QStringList list = NewProjectLocations::recordRecent(*fixture.preferences, QStringLiteral("/x/../f4"));
        QCOMPARE(list, (QStringList{"/f4", "/f6", "/f5", "/f3", "/f2"}));
    }

    void createsInTheChosenFolderAndRefusesATakenName()
    {
        ProjectWindowFixture fixture;
        const QString parent = fixture.folder.filePath(QStringLiteral("Shows"));
        // The choice is saved before the dialog is built, so the dialog starts with it. The folder
        // does not exist yet.
        NewProjectLocationSelection::custom(parent).save(*fixture.preferences);
        QList<std::pair<QString, QString>> calls;
        // The first callback does nothing. The create callback records each request and reports
        // success.
        NewProjectDialog dialog([] {}, [&calls](const QString &folder, const QString &name) {
            calls.append({folder, name});
            return true;
        });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A custom location shows the last part of its path as the button title.
        QCOMPARE(dialog.locationButton()->text(), QStringLiteral("Shows"));
        // The default name, submitted at once by one Return: one create.
        QCOMPARE(dialog.nameField()->selectedText(), QStringLiteral("Untitled Project"));
        QTest::keyClick(dialog.nameField(), Qt::Key_Return);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst(), std::make_pair(parent, QStringLiteral("Untitled Project")));

        // The trimmed name contains a colon, so Create is disabled and Return makes no request.
        dialog.nameField()->setText(QStringLiteral(" a:b "));
        QVERIFY(!dialog.createButton()->isEnabled());
        QTest::keyClick(dialog.nameField(), Qt::Key_Return);
        QCOMPARE(calls.size(), 1);

        QVERIFY(QDir().mkpath(parent));
        // An ordinary file named "Taken" is enough to make the name taken.
        QVERIFY(writeFileBytes(parent + QStringLiteral("/Taken"), "x"));
        // " Taken " is trimmed before the check. The dialog raises an alert through the presenter
        // instead of calling create.
        dialog.nameField()->setText(QStringLiteral("  Taken "));
        QTest::keyClick(dialog.nameField(), Qt::Key_Return);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(fixture.presenter->alertHistory().size(), 1u);
        QCOMPARE(fixture.presenter->alertHistory().back().text,
                 QStringLiteral("A project named Taken already exists at this location."));
    }

    void theNameFieldLooksFocusedOnlyWhileItIs()
    {
        ProjectWindowFixture fixture;
        NewProjectDialog dialog([] {}, [](const QString &, const QString &) { return false; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        QTRY_VERIFY(dialog.nameField()->hasFocus());
        auto *frame = dialog.findChild<QWidget *>(QStringLiteral("projectNameFrame"));
        QVERIFY(frame);
        // A point of the field's fill, left of the text.
        const QPoint fillPoint(int(5 * UiScale::shared().value()), frame->height() / 2);
        // `grab` renders at the device pixel ratio, so the point is scaled to image pixels before
        // sampling.
        const auto fill = [frame, fillPoint] { return frame->grab().toImage().pixelColor(fillPoint * frame->devicePixelRatioF()); };
        const QColor focused = fill();
        // The accent tint: clearly bluer than it is red.
        QVERIFY2(focused.blue() > focused.red() + 4, qPrintable(focused.name()));

        // Tab moves focus to the next control, so the fill must return to neutral.
        QTest::keyClick(dialog.nameField(), Qt::Key_Tab);
        QTRY_VERIFY(!dialog.nameField()->hasFocus());
        const QColor unfocused = fill();
        QVERIFY2(std::abs(unfocused.blue() - unfocused.red()) <= 4, qPrintable(unfocused.name()));
        QVERIFY(unfocused != focused);
    }

    void welcomePillsAnswerThePointer()
    {
        ProjectWindowFixture fixture;
        WelcomeWindowController &welcome = WelcomeWindowController::shared();
        welcome.showIfAppropriate();
        QVERIFY(QTest::qWaitForWindowExposed(welcome.window()));
        WelcomePillButton *pill = welcome.view()->openProjectButton();
        const QColor resting = pill->fillColor();
        QTest::mouseMove(pill, pill->rect().center());
        // Hovering raises the fill's opacity by more than 0.05 over its resting value.
        QTRY_VERIFY(pill->fillColor().alphaF() > resting.alphaF() + 0.05);
        QTest::mousePress(pill, Qt::LeftButton, {}, pill->rect().center());
        // While held, the pill shrinks to 98 % of its size.
        QTRY_COMPARE(pill->pressScale(), 0.98);
        bool clicked = false;
        // A direct connection sets `clicked` during the release itself, before the next check.
        connect(pill, &QAbstractButton::clicked, this, [&clicked] { clicked = true; }, Qt::DirectConnection);
        QTest::mouseRelease(pill, Qt::LeftButton, {}, pill->rect().center());
        QVERIFY(clicked);
        QTRY_COMPARE(pill->pressScale(), 1.0);
        QTest::mouseMove(welcome.view(), QPoint(2, 2));
        QTRY_COMPARE(pill->fillColor(), resting);
        // If the click left a dialog waiting in the scripted presenter, it is rejected here.
        fixture.presenter->pendingDialogs().empty() ? void() : fixture.presenter->finishDialog(QDialog::Rejected);
    }

    void welcomePillsLeadToTheirActions()
    {
        ProjectWindowFixture fixture;
        WelcomeWindowController &welcome = WelcomeWindowController::shared();
        welcome.showIfAppropriate();
        QVERIFY(welcome.isVisible());
        // The window's width is the design width times the UI scale.
        QCOMPARE(welcome.window()->width(), static_cast<int>(WelcomeWindow::width * UiScale::shared().value()));
        welcome.view()->newProjectButton()->click();
        // The dialog comes through the scripted presenter, so it is recorded as pending instead of
        // running, with the welcome window as its parent.
        QCOMPARE(fixture.presenter->pendingDialogs().size(), 1u);
        auto *dialog = qobject_cast<NewProjectDialog *>(fixture.presenter->pendingDialogs().front().dialog.data());
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), welcome.window());

        // Creating opens the project and closes the welcome window.
        fixture.preferences->setString("newProjectLocationSelection",
                                       QStringLiteral("custom:") + fixture.folder.path());
        dialog->selectLocation(NewProjectLocationSelection::custom(fixture.folder.path()));
        // Calling `createProject` directly opens exactly one project window and hides the welcome
        // window.
        dialog->createProject();
        QCOMPARE(ProjectWindowController::openControllers().size(), 1);
        QVERIFY(!welcome.isVisible());
    }

    // The Open recent pill pops its menu up over the pill, so that the list
    // grows from where the user clicked: 40 points in, at 32 % of the view's
    // height up from its bottom, which is the top of the pill itself.
    void theWelcomeRecentsMenuOpensAtThePill_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("1.5") << 1.5;
    }

    void theWelcomeRecentsMenuOpensAtThePill()
    {
        QFETCH(double, scale);
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(scale);
        // The guard puts the scale back to 1.0 even when a failed check leaves the test early.
        const auto restore = qScopeGuard([] { UiScale::shared().setStoredValue(1.0); });
        WelcomeWindowController &welcome = WelcomeWindowController::shared();
        welcome.showIfAppropriate();
        QVERIFY(QTest::qWaitForWindowExposed(welcome.window()));
        WelcomeWindow *view = welcome.view();
        QWidget *pill = view->openRecentButton();
        QTest::mouseClick(pill, Qt::LeftButton);
        auto *menu = welcome.window()->findChild<QMenu *>(QStringLiteral("welcomeRecentsMenu"));
        QTRY_VERIFY(menu && menu->isVisible());
        // At scale 1.5 the menu sits 60 points in. For a view 500 high, y is 500 − round(160) =
        // 340.
        const QPoint expected(int(std::lround(40 * scale)), view->height() - int(std::lround(0.32 * view->height())));
        QCOMPARE(WelcomeWindowController::recentsMenuPosition(view->size(), scale), expected);
        QCOMPARE(menu->pos(), view->mapToGlobal(expected));
        const QRect pillInView(pill->mapTo(view, QPoint(0, 0)), pill->size());
        // The menu's top may differ from the pill's top by at most 12 scaled points.
        QVERIFY2(std::abs(expected.y() - pillInView.top()) <= 12 * scale,
                 qPrintable(QStringLiteral("%1 against the pill's top %2").arg(expected.y()).arg(pillInView.top())));
        QVERIFY(pillInView.left() < expected.x() && expected.x() < pillInView.right());
        menu->hide();
    }

    // New Project with the welcome window away: a window of its own that
    // leaves the project windows usable.
    void theStandaloneNewProjectWindowBlocksNoProjectWindow()
    {
        ProjectWindowFixture fixture;
        const StoredProject stored = fixture.makeProject(QStringLiteral("Open Show"));
        // `open` is true only if the open callback has already run with success by the time
        // `openProject` returns.
        QVERIFY(ProjectWindowFixture::open(stored.folder));
        ProjectWindowController *project = ProjectWindowController::openControllers().constFirst();
        QVERIFY(!WelcomeWindowController::shared().isVisible());
        // With a project window open, the welcome window is hidden, so New Project makes a window
        // of its own.
        WelcomeWindowController::shared().newProject();
        QWidget *standalone = WelcomeWindowController::shared().standaloneNewProjectWindow();
        QVERIFY(standalone && standalone->isVisible());
        QCOMPARE(standalone->windowTitle(), QStringLiteral("New project"));
        QCOMPARE(standalone->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(fixture.presenter->pendingDialogs().empty());

        // A click in the project window reaches it (the toolbar's button).
        QWidget *toggle = project->contentView()->inspectorToggle();
        QMainWindow *window = project->window();
        // The click goes through the window handle, at the toggle's centre in window coordinates.
        // It takes the path a real click takes, so any modal block would stop it.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          toggle->mapTo(window, toggle->rect().center()));
        QTRY_VERIFY(!project->controller().inspectorVisible());

        // Asked again: the same window comes forward; Escape closes it.
        WelcomeWindowController::shared().newProject();
        QCOMPARE(WelcomeWindowController::shared().standaloneNewProjectWindow(), standalone);
        // The guarded pointer turns null once the window is deleted, which shows that Escape
        // destroyed it rather than merely hiding it.
        QPointer<QWidget> closing = standalone;
        QTest::keyClick(standalone, Qt::Key_Escape);
        QTRY_VERIFY(!closing);
        QVERIFY(!WelcomeWindowController::shared().standaloneNewProjectWindow());
    }

    void recentProjectMenusListTheTenNewest_data()
    {
        QTest::addColumn<bool>("welcome");
        QTest::newRow("File menu") << false;
        QTest::newRow("welcome window") << true;
    }

    void recentProjectMenusListTheTenNewest()
    {
        QFETCH(bool, welcome);
        ProjectWindowFixture fixture;
        const auto style = welcome ? WelcomeWindowController::RecentsMenuStyle::Welcome
                                   : WelcomeWindowController::RecentsMenuStyle::FileMenu;
        WelcomeWindowController &window = WelcomeWindowController::shared();
        window.showIfAppropriate();
        // For the File menu, a local menu is filled directly, as when its submenu is about to
        // show.
        QMenu fileMenu;
        // The menu as the user opens it: the welcome window's pill, or the
        // File menu's submenu being shown.
        const auto open = [&]() -> QMenu * {
            if (!welcome) {
                WelcomeWindowController::fillRecentsMenu(&fileMenu, style);
                return &fileMenu;
            }
            QTest::mouseClick(window.view()->openRecentButton(), Qt::LeftButton);
            return window.window()->findChild<QMenu *>(QStringLiteral("welcomeRecentsMenu"));
        };
        QMenu *menu = open();
        QVERIFY(menu);
        // The fixture emptied the store, so the menu shows one disabled placeholder. Its capitals
        // differ between the two styles.
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().constFirst()->text(),
                 welcome ? QStringLiteral("No recent projects") : QStringLiteral("No Recent Projects"));
        QVERIFY(!menu->actions().constFirst()->isEnabled());
        menu->hide();

        // Twelve projects are recorded in order, so "Show 12" is the newest.
        for (int index = 1; index <= 12; ++index) {
            const StoredProject stored = fixture.makeProject(QStringLiteral("Show %1").arg(index));
            RecentProjectsStore::shared().recordOpen(stored.project.projectId, stored.project.projectName,
                                                     stored.folder);
        }
        // Showing a menu starts the check of the folders; the entries become
        // available once it ends.
        QMenu scratch;
        // The comma expression refills a scratch menu on each try, and `QTRY_VERIFY` repeats it
        // until the folder check has enabled the first entry.
        QTRY_VERIFY((WelcomeWindowController::fillRecentsMenu(&scratch, style),
                     scratch.actions().constFirst()->isEnabled()));
        menu = open();
        const QList<QAction *> actions = menu->actions();
        // Ten newest entries, a separator and Clear: "Show 12" down to "Show 3", so "Show 1" and
        // "Show 2" are left out.
        QCOMPARE(actions.size(), 10 + 2);
        QVERIFY(actions.at(10)->isSeparator());
        QCOMPARE(actions.at(11)->text(), QStringLiteral("Clear Recent Projects"));
        const QString displayPath = RecentProjectsStore::shared()
                                        .resolutionState(RecentProjectsStore::shared().recents().constFirst())
                                        .resolution.displayPath;
        // Welcome entries have two lines: the name, then the folder's display path.
        QCOMPARE(actions.constFirst()->text(), welcome ? QStringLiteral("Show 12\n") + displayPath
                                                       : QStringLiteral("Show 12"));
        // Only the first line is compared, so the check fits both styles.
        QCOMPARE(actions.at(9)->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Show 3"));
        if (welcome) {
            // Two lines make a taller entry than a one-line one.
            QVERIFY(menu->actionGeometry(actions.constFirst()).height()
                    > menu->actionGeometry(actions.at(11)).height());
            menu->hide();
        }
    }

    // The welcome window's recents show a project's name and its folder
    // whole, at the normal and the largest UI scale; only a folder wider
    // than the screen could show loses its middle.
    void welcomeRecentsShowTheFolderWhole_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("longFolder");
        // Four rows: each scale, with a short and a long folder.
        for (const double scale : {1.0, 1.5})
            for (const bool longFolder : {false, true})
                QTest::addRow("%.1f, %s folder", scale, longFolder ? "long" : "short") << scale << longFolder;
    }

    void welcomeRecentsShowTheFolderWhole()
    {
        QFETCH(double, scale);
        QFETCH(bool, longFolder);
        ProjectWindowFixture fixture;
        UiScale::shared().setStoredValue(scale);
        QString place = fixture.folder.path();
        if (longFolder) {
            // The phrase repeated four times and trimmed gives a folder name far wider than a
            // typical screen.
            place = fixture.folder.filePath(QStringLiteral("A folder of rather long names ").repeated(4).trimmed());
            QVERIFY(QDir().mkpath(place));
        }
        const QString name = QStringLiteral("Harbour Lights");
        // The project is made directly in `place`, because `makeProject` always uses the top of
        // the temporary folder.
        const auto stored = ProjectStore::createProject(QDir(place).filePath(name), name, Project(name));
        QVERIFY(stored.has_value());
        RecentProjectsStore::shared().recordOpen(stored->project.projectId, name, stored->folder);
        const auto style = WelcomeWindowController::RecentsMenuStyle::Welcome;
        QMenu scratch;
        QTRY_VERIFY((WelcomeWindowController::fillRecentsMenu(&scratch, style),
                     scratch.actions().constFirst()->isEnabled()));
        const QString folder = RecentProjectsStore::shared()
                                   .resolutionState(RecentProjectsStore::shared().recents().constFirst())
                                   .resolution.displayPath;

        WelcomeWindowController &welcome = WelcomeWindowController::shared();
        welcome.showIfAppropriate();
        QTest::mouseClick(welcome.view()->openRecentButton(), Qt::LeftButton);
        auto *menu = welcome.window()->findChild<QMenu *>(QStringLiteral("welcomeRecentsMenu"));
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // The painted texts are collected while the menu is shown. The menu is then hidden and the
        // scale reset before any check, so a failure cannot leave scale 1.5 behind.
        const QList<PaintedText> painted = paintedTexts(menu);
        const int menuWidth = menu->width();
        menu->hide();
        UiScale::shared().setStoredValue(1.0);

        const auto find = [&](auto matches) -> std::optional<PaintedText> {
            for (const PaintedText &text : painted)
                if (matches(text.text))
                    return text;
            return std::nullopt;
        };
        const std::optional<PaintedText> shownName = find([&](const QString &text) { return text == name; });
        QVERIFY(shownName);
        QVERIFY(shownName->isWhole());
        // The long folder is wider than the screen; the menu never is.
        const int screenWidth = menu->screen()->availableGeometry().width();
        // This confirms that each row exercises its intended case. The folder is wider than the
        // screen exactly in the long rows, measured in the 11-point design font at this scale.
        QCOMPARE(QFontMetricsF(designFont(11, scale)).horizontalAdvance(folder) > screenWidth, longFolder);
        QVERIFY(menuWidth <= screenWidth);
        const std::optional<PaintedText> shownFolder = find([&](const QString &text) {
            // A long folder keeps its first and last six characters with an ellipsis between them.
            // A short one must appear unchanged.
            return longFolder ? text.startsWith(folder.left(6)) && text.endsWith(folder.right(6))
                                    && text.contains(u'\u2026')
                              : text == folder;
        });
        QVERIFY2(shownFolder, qPrintable(folder));
        // `isWhole` checks that the painted text was not clipped.
        QVERIFY(shownFolder->isWhole());
    }

    void aRecentProjectThatIsGoneCanBeForgotten()
    {
        ProjectWindowFixture fixture;
        const QUuid gone = QUuid::createUuid();
        // The folder is never created, so opening this entry fails.
        RecentProjectsStore::shared().recordOpen(gone, QStringLiteral("Gone"),
                                                 fixture.folder.filePath(QStringLiteral("Gone")));
        const auto listed = [&] {
            for (const RecentProject &entry : RecentProjectsStore::shared().recents())
                if (entry.projectId == gone)
                    return true;
            return false;
        };
        WelcomeWindowController::openRecentEntry(gone);
        // The failure is raised as an alert through the presenter, with "Remove from Recents" as
        // its first button.
        QCOMPARE(fixture.presenter->pendingAlerts().size(), 1u);
        const AlertRequest &alert = fixture.presenter->pendingAlerts().front().request;
        QCOMPARE(alert.text, QStringLiteral("Project Not Found"));
        QCOMPARE(alert.buttons.at(0).title, QStringLiteral("Remove from Recents"));
        // Closing the alert forgets nothing.
        fixture.presenter->dismissAlert();
        QVERIFY(listed());
        WelcomeWindowController::openRecentEntry(gone);
        // Answering with the first button removes the entry, and no project window opens.
        fixture.presenter->answerAlert(0);
        QVERIFY(!listed());
        QVERIFY(ProjectWindowController::openControllers().isEmpty());
    }
};

QTEST_MAIN(TestNewProjectDialog)
#include "tst_NewProjectDialog.moc"
