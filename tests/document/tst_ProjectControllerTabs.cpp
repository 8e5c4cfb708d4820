/*
 * Tests the tab commands of ProjectController: adding, closing, moving, renaming, duplicating and
 * switching tabs. Each command that changes the document is checked for the resulting tabs, lines,
 * active tab and selection, for the dirty flag and the name of its undo step, and is then undone
 * against the original project. Commands that find nothing to do are compared with an
 * UnchangedDocument snapshot taken before the call, after pending events have run. The shared
 * FakeClock lets a test advance time and check the modification stamp.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Reads the id from the controller's current project, so after an add or move the index refers to
// the new order.
QUuid tabId(const ProjectController &controller, qsizetype index)
{
    return controller.project().tabs.at(index).id;
}

} // namespace

class TestProjectControllerTabs : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    // The new tab is named from the count: two tabs give "Script 3". It holds one blank line,
    // which is selected and being edited.
    void addTabMakesANumberedTabWithABlankLineActive()
    {
        ProjectController controller(projectWithTabs({{"a"}, {"b"}}), std::nullopt, clock);
        // Advancing the clock first means the stamp compared below can only be the time of the
        // add.
        clock.advance(5s);
        controller.addTab();
        QCOMPARE(tabNames(controller.tabs()), (QStringList{"Script 1", "Script 2", "Script 3"}));
        QCOMPARE(controller.selectedTabId(), tabId(controller, 2));
        const QList<ProjectLine> lines = controller.scriptLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().text(), QString());
        // Lines are numbered across the whole project, so after a (0) and b (1) the blank line
        // gets order 2.
        QCOMPARE(lines.first().order(), 2);
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{lines.first().lineId()});
        QCOMPARE(controller.selectionAnchorId(), std::nullopt);
        QCOMPARE(controller.editingLineId(), std::optional(lines.first().lineId()));
        QVERIFY(controller.hasUnsavedChanges());
        QCOMPARE(controller.project().modifiedAt, clock.now());
        QCOMPARE(stepName(controller), QStringLiteral("Add Tab"));

        // Undo removes the tab and its line and returns to the first tab with no line being
        // edited.
        controller.undoManager().undo();
        QCOMPARE(controller.tabs().size(), 2);
        QCOMPARE(texts(controller.project().lines), (QStringList{"a", "b"}));
        QCOMPARE(controller.selectedTabId(), tabId(controller, 0));
        QCOMPARE(controller.editingLineId(), std::nullopt);
        controller.undoManager().redo();
        QCOMPARE(tabNames(controller.tabs()), (QStringList{"Script 1", "Script 2", "Script 3"}));
        QCOMPARE(controller.project().lines.size(), 3);
    }

    // Closing the middle of three tabs leaves two, so the next add is named "Script 3" again,
    // beside the existing one.
    void aNewTabAfterAClosedOneMayRepeatAName()
    {
        ProjectController controller(projectWithTabs({{"a"}, {"b"}, {"c"}}), std::nullopt, clock);
        controller.closeTab(tabId(controller, 1));
        controller.addTab();
        QCOMPARE(tabNames(controller.tabs()), (QStringList{"Script 1", "Script 3", "Script 3"}));
    }

    // Closing the active tab activates the next tab, or the previous one when it was last; closing
    // an inactive tab keeps the active tab and its selection.
    void closeTab_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QString>("activeAfter");   // the first line of the tab active afterwards
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("the active middle tab") << 1 << 1 << "c1" << "c1";
        QTest::newRow("the active last tab") << 2 << 2 << "b1" << "b1";
        QTest::newRow("the active first tab") << 0 << 0 << "b1" << "b1";
        QTest::newRow("an inactive tab") << 0 << 1 << "a1" << "a2";
    }

    void closeTab()
    {
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(QString, activeAfter);
        QFETCH(QString, selectedAfter);
        Project project = projectWithTabs({{"a1", "a2"}, {"b1", "b2"}, {"c1"}});
        project.activeTabId = project.tabs.at(active).id;
        ProjectController controller(project, std::nullopt, clock);
        const QUuid selected = idOf(project, selectedAfter);
        // When tab 0 is active, a2 is selected first, so the inactive-close row can show that this
        // selection survives.
        if (active == 0)
            controller.selectLine(idOf(project, QStringLiteral("a2")));
        // The closed tab's line ids are copied before the close so their removal can be checked
        // afterwards.
        const QList<QUuid> closedLines = project.tabs.at(closed).lineIds;

        controller.closeTab(project.tabs.at(closed).id);
        QCOMPARE(controller.tabs().size(), 2);
        QCOMPARE(controller.scriptLines().first().lineId(), idOf(project, activeAfter));
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{selected});
        // When the active tab closes, the anchor and focus move to the first line of the tab that
        // takes its place.
        if (active == closed) {
            QCOMPARE(controller.selectionAnchorId(), selected);
            QCOMPARE(controller.selectionFocusId(), selected);
        }
        for (const QUuid &id : closedLines)
            QVERIFY(!controller.line(id));
        const QList<ProjectLine> &lines = controller.project().lines;
        // After the close, the remaining lines are renumbered 0, 1, 2 with no gaps.
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i).order(), i);
        QVERIFY(controller.hasUnsavedChanges());
        QCOMPARE(stepName(controller), QStringLiteral("Close Tab"));

        controller.undoManager().undo();
        QCOMPARE(controller.tabs(), project.tabs);
        QCOMPARE(texts(controller.project().lines), (QStringList{"a1", "a2", "b1", "b2", "c1"}));
        QCOMPARE(controller.selectedTabId(), project.tabs.at(active).id);
    }

    // Line b on the active second tab has typing in progress when its tab is closed.
    void closingTheActiveTabWhileEditingKeepsTheTypingUndoable()
    {
        Project project = projectWithTabs({{"a"}, {"b"}});
        project.activeTabId = project.tabs.at(1).id;
        const QUuid b = idOf(project, QStringLiteral("b"));
        ProjectController controller(project, std::nullopt, clock);
        controller.setEditingLineId(b);
        controller.beginTyping(b);
        controller.setText(QStringLiteral("b typed"), b);

        controller.closeTab(project.tabs.at(1).id);
        QCOMPARE(controller.editingLineId(), std::nullopt);
        QCOMPARE(controller.selectedTabId(), project.tabs.at(0).id);
        QCOMPARE(stepName(controller), QStringLiteral("Close Tab"));
        // The close is undone first, then the typing: each its own step.
        controller.undoManager().undo();
        QCOMPARE(controller.line(b)->text(), QStringLiteral("b typed"));
        // Redoing the close removes line b again.
        controller.undoManager().redo();
        QVERIFY(!controller.line(b));
        controller.undoManager().undo();
        QCOMPARE(controller.line(b)->text(), QStringLiteral("b typed"));
        controller.undoManager().undo();
        QCOMPARE(controller.line(b)->text(), QStringLiteral("b"));
        // No third step remains, so beginTyping and setText formed exactly one step.
        QCOMPARE(controller.undoManager().undoStepCount(), 0);
    }

    // Each command string holds a verb and its arguments, parsed in the test below.
    void commandsThatFindNothingToDoLeaveNoTrace_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("close the only tab") << "close only";
        QTest::newRow("close an unknown tab") << "close unknown";
        QTest::newRow("move onto its own place") << "move 1 1";
        // The offset is an insertion point in the order before the move: inserting tab 1 before
        // position 1 or 2 leaves it where it is.
        QTest::newRow("move right behind itself") << "move 1 2";
        QTest::newRow("move the last tab past the end") << "move 2 9";
        QTest::newRow("move the first tab before the start") << "move 0 -4";
        QTest::newRow("move an unknown tab") << "move unknown";
        QTest::newRow("rename to the same name") << "rename same";
        QTest::newRow("rename an unknown tab") << "rename unknown";
        QTest::newRow("duplicate an unknown tab") << "duplicate unknown";
        QTest::newRow("next tab from the last") << "next";
        QTest::newRow("previous tab from the first") << "previous";
    }

    void commandsThatFindNothingToDoLeaveNoTrace()
    {
        QFETCH(QString, command);
        // Only this command uses a single-tab project, so the only tab cannot be closed.
        const bool single = command == u"close only";
        Project project = single ? projectWithTabs({{"a"}}) : projectWithTabs({{"a"}, {"b"}, {"c"}});
        // Making the last tab active gives the next-tab command nowhere to go; the previous-tab
        // row relies on the first tab being active.
        if (command == u"next")
            project.activeTabId = project.tabs.last().id;
        ProjectController controller(project, std::nullopt, clock);
        const UnchangedDocument unchanged(controller);
        const QStringList words = command.split(u' ');
        // A fresh random id matches no tab of the project.
        const QUuid unknown = QUuid::createUuid();
        if (words.first() == u"close") {
            controller.closeTab(single ? project.tabs.first().id : unknown);
        } else if (words.first() == u"move") {
            // For "move unknown" there is no third word, so value(2) is empty and toInt gives
            // offset 0.
            const QUuid id = words.at(1) == u"unknown" ? unknown : project.tabs.at(words.at(1).toInt()).id;
            QVERIFY(!controller.moveTab(id, words.value(2).toInt()));
        } else if (words.first() == u"rename") {
            // Renaming the first tab to its current name, "Script 1", counts as no change.
            controller.renameTab(words.at(1) == u"same" ? project.tabs.first().id : unknown, QStringLiteral("Script 1"));
        } else if (words.first() == u"duplicate") {
            controller.duplicateTab(unknown);
        } else if (words.first() == u"next") {
            controller.selectNextTab();
        } else {
            controller.selectPreviousTab();
        }
        // Queued events run before the check, so effects the controller defers are compared as
        // well.
        processPendingEvents();
        QVERIFY(unchanged.holds(controller));
    }

    // Offsets past either end are clamped: 40 acts like 3 and moves tab 0 to the end, -5 moves tab
    // 2 to the front.
    void moveTab_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("order");
        // Tab 0 is inserted before position 2 of the old order, so it lands between Script 2 and
        // Script 3.
        QTest::newRow("forward") << 0 << 2 << QStringList{"Script 2", "Script 1", "Script 3"};
        QTest::newRow("to the end") << 0 << 3 << QStringList{"Script 2", "Script 3", "Script 1"};
        QTest::newRow("past the end") << 0 << 40 << QStringList{"Script 2", "Script 3", "Script 1"};
        QTest::newRow("backward") << 2 << 1 << QStringList{"Script 1", "Script 3", "Script 2"};
        QTest::newRow("before the start") << 2 << -5 << QStringList{"Script 3", "Script 1", "Script 2"};
    }

    void moveTab()
    {
        QFETCH(int, from);
        QFETCH(int, offset);
        QFETCH(QStringList, order);
        const Project project = projectWithTabs({{"a"}, {"b"}, {"c"}});
        ProjectController controller(project, std::nullopt, clock);
        const QSet<QUuid> selection = controller.selectedLineIds();
        QVERIFY(controller.moveTab(project.tabs.at(from).id, offset));
        QCOMPARE(tabNames(controller.tabs()), order);
        // Moving keeps the first tab of the original project active, even when that is the tab
        // being moved, and keeps the selection.
        QCOMPARE(controller.selectedTabId(), project.tabs.first().id);
        QCOMPARE(controller.selectedLineIds(), selection);
        QVERIFY(controller.hasUnsavedChanges());
        QCOMPARE(stepName(controller), QStringLiteral("Move Tab"));
        controller.undoManager().undo();
        QCOMPARE(controller.tabs(), project.tabs);
    }

    // Neither an empty nor a padded name is trimmed or refused; each is stored as given.
    void renameTabStoresTheNameAsGiven()
    {
        const Project project = projectWithTabs({{"a"}, {"b"}});
        ProjectController controller(project, std::nullopt, clock);
        controller.renameTab(project.tabs.at(1).id, QString());
        QCOMPARE(tabNames(controller.tabs()), (QStringList{"Script 1", ""}));
        QCOMPARE(stepName(controller), QStringLiteral("Rename Tab"));
        controller.renameTab(project.tabs.at(1).id, QStringLiteral("  Act 2 "));
        QCOMPARE(tabNames(controller.tabs()), (QStringList{"Script 1", "  Act 2 "}));
        QCOMPARE(controller.selectedTabId(), project.tabs.first().id);
        // Undo reverts only the second rename, back to the empty name.
        controller.undoManager().undo();
        QCOMPARE(tabNames(controller.tabs()), (QStringList{"Script 1", ""}));
    }

    // The source line carries takes, an active take, notes, a voice, settings and runtime audio,
    // so the test shows which of them the copy keeps.
    void duplicateTabCopiesItsLinesWithoutAudio()
    {
        Project project = projectWithTabs({{"A", "B"}});
        project.tabs[0].name = QStringLiteral("Intro");
        const Take take = takeNamed(QStringLiteral("a.wav"));
        project.lines[0].setTakes({take});
        project.lines[0].setActiveTakeId(take.id);
        project.lines[0].setNotes(QStringLiteral("softly"));
        project.lines[0].setVoiceId(QUuid::createUuid());
        ProjectLineSettings settings;
        settings.model = QStringLiteral("Flash");
        project.lines[0].setSettings(settings);
        ProjectController controller(project, std::nullopt, clock);
        LineRuntimeState playing;
        playing.generatedAudioURL = QStringLiteral("/somewhere/a.wav");
        controller.setRuntimeState(playing, project.lines[0].lineId());

        controller.duplicateTab(project.tabs.first().id);
        // The copy's name is the source name with " copy" appended, and the copy becomes the
        // active tab.
        QCOMPARE(tabNames(controller.tabs()), (QStringList{"Intro", "Intro copy"}));
        QCOMPARE(controller.selectedTabId(), tabId(controller, 1));
        const QList<ProjectLine> copies = controller.scriptLines();
        QCOMPARE(texts(copies), (QStringList{"A", "B"}));
        const ProjectLine &copy = copies.first();
        // The copy has a new id, no takes and no active take, and default runtime state, but keeps
        // its notes, voice and settings.
        QVERIFY(copy.lineId() != project.lines[0].lineId());
        QVERIFY(copy.takes().isEmpty());
        QCOMPARE(copy.activeTakeId(), std::nullopt);
        QCOMPARE(copy.notes(), QStringLiteral("softly"));
        QCOMPARE(copy.voiceId(), project.lines[0].voiceId());
        QCOMPARE(copy.settings(), settings);
        QCOMPARE(controller.runtimeState(copy.lineId()), LineRuntimeState());
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{copy.lineId()});
        // The copies keep their sources' orders until the renumbering sorts them.
        QCOMPARE(texts(controller.project().lines), (QStringList{"A", "A", "B", "B"}));
        // Each copy sits directly after its source line in the project list.
        QCOMPARE(controller.project().lines.at(1).lineId(), copy.lineId());
        // The source tab's own line ids are left untouched.
        QCOMPARE(controller.project().tabs.first().lineIds, project.tabs.first().lineIds);
        QCOMPARE(stepName(controller), QStringLiteral("Duplicate Tab"));

        controller.undoManager().undo();
        QCOMPARE(controller.tabs(), project.tabs);
        QCOMPARE(controller.project().lines.size(), 2);
    }

    // The middle tab has no lines; switching to a tab selects its first line with no anchor, and
    // an empty tab gets an empty selection.
    void switchingTabsIsNoUndoStepButMarksTheDocumentDirty()
    {
        const Project project = projectWithTabs({{"a1", "a2"}, {}, {"c1", "c2"}});
        ProjectController controller(project, std::nullopt, clock);
        QSignalSpy dirty(&controller, &ProjectController::hasUnsavedChangesChanged);
        controller.selectNextTab(); // an empty tab: nothing to select
        QCOMPARE(controller.selectedTabId(), project.tabs.at(1).id);
        QVERIFY(controller.selectedLineIds().isEmpty());
        controller.selectNextTab();
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{idOf(project, QStringLiteral("c1"))});
        QCOMPARE(controller.selectionAnchorId(), std::nullopt);
        controller.selectPreviousTab();
        controller.selectPreviousTab();
        QCOMPARE(controller.selectedTabId(), project.tabs.first().id);
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{idOf(project, QStringLiteral("a1"))});
        QVERIFY(controller.hasUnsavedChanges());
        // Four switches flip the dirty flag only once, so the signal fires once.
        QCOMPARE(dirty.count(), 1);
        // Pending events run first, so an undo step recorded later would still show.
        processPendingEvents();
        QVERIFY(!controller.undoManager().canUndo());
    }
};

// Runs the tests under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestProjectControllerTabs)
#include "tst_ProjectControllerTabs.moc"
