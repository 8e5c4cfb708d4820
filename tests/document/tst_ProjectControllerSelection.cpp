/*
 * Tests how ProjectController moves, extends, toggles and replaces the line selection, and how it
 * repairs a selection that no longer fits the project. Each row of the data table builds a fresh
 * controller, seeds the selection, anchor, focus and editing line from short index strings, runs
 * one command and compares all four afterwards. Every row also checks that selecting leaves no
 * unsaved change and no undo step, and that the project's saved selection list matches the live
 * set. Further tests cover the saved active line, signals on a repeated set, and
 * normalizeSelection.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "platform/testing/FakeClock.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

class TestProjectControllerSelection : public QObject {
    Q_OBJECT

    FakeClock clock;
    // A first tab of five lines and a second tab of one; the table rows rely on the first tab
    // being active, as the select-all row yielding "0 1 2 3 4" shows.
    Project project = projectWithTabs({{"L0", "L1", "L2", "L3", "L4"}, {"M0"}});

    // "0 2" -> the ids of L0 and L2; "m" names the other tab's line.
    QUuid lineAt(const QString &index) const
    {
        // "m" maps to M0 and every other key is appended to "L", so "3" yields the id of L3.
        return index == u"m" ? idOf(project, QStringLiteral("M0")) : idOf(project, QStringLiteral("L") + index);
    }
    // Splits on spaces and skips empty parts, so "" yields an empty set and a repeated index adds
    // nothing.
    QSet<QUuid> linesAt(const QString &indexes) const
    {
        QSet<QUuid> ids;
        for (const QString &index : indexes.split(u' ', Qt::SkipEmptyParts))
            ids.insert(lineAt(index));
        return ids;
    }
    std::optional<QUuid> optionalLineAt(const QString &index) const
    {
        // "-" means no id, which is how the table spells an unset anchor, focus or editing line.
        return index == u"-" ? std::nullopt : std::optional<QUuid>(lineAt(index));
    }

private slots:
    // Each row gives the state before, one command, and the state after, all as strings decoded by
    // the helpers above.
    void selectionCommands_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("editing");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<QString>("anchorAfter");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<QString>("editingAfter");

        // clang-format off
        //                                                    selected       anchor focus edit  command        selected        anchor focus edit
        QTest::newRow("down with nothing selected")        << ""          << "-" << "-" << "-" << "down"      << ""            << "-" << "-" << "-";
        QTest::newRow("down on the last line")             << "3 4"       << "3" << "4" << "-" << "down"      << "3 4"         << "3" << "4" << "-";
        QTest::newRow("up on the first line")              << "0"         << "0" << "0" << "-" << "up"        << "0"           << "0" << "0" << "-";
        QTest::newRow("down after select all")             << "0 1 2 3 4" << "0" << "4" << "-" << "down"      << "0 1 2 3 4"   << "0" << "4" << "-";
        QTest::newRow("up after select all")               << "0 1 2 3 4" << "0" << "4" << "-" << "up"        << "3"           << "3" << "3" << "-";
        QTest::newRow("down moves from the focus")         << "0 3"       << "1" << "1" << "-" << "down"      << "2"           << "2" << "2" << "-";
        QTest::newRow("down without focus")                << "2"         << "-" << "-" << "-" << "down"      << "3"           << "3" << "3" << "-";
        QTest::newRow("shift-down sets the anchor")        << "1"         << "-" << "-" << "-" << "shiftDown" << "1 2"         << "1" << "2" << "-";
        QTest::newRow("shift-up back to the anchor")       << "1 2"       << "1" << "2" << "-" << "shiftUp"   << "1"           << "1" << "1" << "-";
        // The anchor stays at 1 while the focus passes it to 0, so the range grows upward to 0 and
        // 1.
        QTest::newRow("shift-up past the anchor")          << "1"         << "1" << "1" << "-" << "shiftUp"   << "0 1"         << "1" << "0" << "-";
        QTest::newRow("shift-down at the last line")       << "4"         << "4" << "4" << "-" << "shiftDown" << "4"           << "4" << "4" << "-";
        QTest::newRow("shift-down with nothing selected")  << ""          << "-" << "-" << "-" << "shiftDown" << ""            << "-" << "-" << "-";
        QTest::newRow("range replaces toggled lines")      << "0 4"       << "1" << "1" << "-" << "shiftDown" << "1 2"         << "1" << "2" << "-";
        // While a line is being edited, the arrow and select-all commands leave every field as it
        // was.
        QTest::newRow("down while editing")                << "1"         << "1" << "1" << "1" << "down"      << "1"           << "1" << "1" << "1";
        QTest::newRow("up while editing")                  << "1"         << "1" << "1" << "1" << "up"        << "1"           << "1" << "1" << "1";
        QTest::newRow("shift-down while editing")          << "1"         << "1" << "1" << "1" << "shiftDown" << "1"           << "1" << "1" << "1";
        QTest::newRow("shift-up while editing")            << "1"         << "1" << "1" << "1" << "shiftUp"   << "1"           << "1" << "1" << "1";
        QTest::newRow("select all while editing")          << "1"         << "1" << "1" << "1" << "all"       << "1"           << "1" << "1" << "1";
        QTest::newRow("select all")                        << "2"         << "2" << "2" << "-" << "all"       << "0 1 2 3 4"   << "0" << "4" << "-";
        QTest::newRow("click the editing line")            << "1"         << "1" << "1" << "1" << "click 1"   << "1"           << "1" << "1" << "1";
        // Clicking a different line selects it alone, makes it anchor and focus, and ends editing.
        QTest::newRow("click another line")                << "1"         << "1" << "1" << "1" << "click 3"   << "3"           << "3" << "3" << "-";
        // A line of another tab is not taken: the selection, anchor and focus are all cleared.
        QTest::newRow("click a line of another tab")       << "1"         << "1" << "1" << "-" << "click m"   << ""            << "-" << "-" << "-";
        QTest::newRow("shift-click the only line")         << "2"         << "2" << "2" << "-" << "toggle 2"  << ""            << "2" << "2" << "-";
        QTest::newRow("shift-click adds and ends editing") << "2"         << "2" << "2" << "2" << "toggle 4"  << "2 4"         << "2" << "2" << "-";
        // Anchor 3 and focus 1 select 1, 2 and 3 whichever way round they lie; the old selection
        // and editing line are dropped.
        QTest::newRow("range from anchor to focus")        << "0"         << "3" << "1" << "2" << "range"     << "1 2 3"       << "3" << "1" << "-";
        // clang-format on
    }

    // Runs one table row against a freshly built controller, so no row sees another's state.
    void selectionCommands()
    {
        QFETCH(QString, selected);
        QFETCH(QString, anchor);
        QFETCH(QString, focus);
        QFETCH(QString, editing);
        QFETCH(QString, command);
        QFETCH(QString, selectedAfter);
        QFETCH(QString, anchorAfter);
        QFETCH(QString, focusAfter);
        QFETCH(QString, editingAfter);

        ProjectController controller(project, std::nullopt, clock);
        // The setters seed the state directly, so a row can start from a state no command would
        // reach, such as anchor 1 outside the selection "0 3".
        controller.setSelectedLineIds(linesAt(selected));
        controller.setSelectionAnchorId(optionalLineAt(anchor));
        controller.setSelectionFocusId(optionalLineAt(focus));
        controller.setEditingLineId(optionalLineAt(editing));

        // Only the click and toggle commands use the split words; the exact matches above them are
        // checked first.
        const QStringList words = command.split(u' ');
        if (command == u"down")
            controller.selectNextLine();
        else if (command == u"up")
            controller.selectPreviousLine();
        else if (command == u"shiftDown")
            controller.extendSelectionDown();
        else if (command == u"shiftUp")
            controller.extendSelectionUp();
        else if (command == u"all")
            controller.selectAllLines();
        else if (command == u"range")
            controller.selectAnchorToFocusRange();
        else if (words.first() == u"click")
            controller.selectLine(lineAt(words.last()));
        else if (words.first() == u"toggle")
            controller.toggleLineSelection(lineAt(words.last()));
        else
            QFAIL("unknown command");

        QCOMPARE(controller.selectedLineIds(), linesAt(selectedAfter));
        QCOMPARE(controller.selectionAnchorId(), optionalLineAt(anchorAfter));
        QCOMPARE(controller.selectionFocusId(), optionalLineAt(focusAfter));
        QCOMPARE(controller.editingLineId(), optionalLineAt(editingAfter));
        // Selecting is no edit.
        QVERIFY(!controller.hasUnsavedChanges());
        QVERIFY(!controller.undoManager().canUndo());
        // The saved copy is a list; it is turned into a set, so its order is not checked.
        const QList<QUuid> &saved = controller.project().selection.selectedLineIds;
        QCOMPARE(QSet<QUuid>(saved.cbegin(), saved.cend()), controller.selectedLineIds());
    }

    // The saved active line is set only when exactly one line is selected; two lines or none leave
    // it unset.
    void theSavedSelectionNamesTheActiveLineOnlyWhenItIsAlone()
    {
        ProjectController controller(project, std::nullopt, clock);
        controller.setSelectedLineIds(linesAt(QStringLiteral("1")));
        QCOMPARE(controller.project().selection.activeLineId, lineAt(QStringLiteral("1")));
        controller.setSelectedLineIds(linesAt(QStringLiteral("1 2")));
        QCOMPARE(controller.project().selection.activeLineId, std::nullopt);
        controller.setSelectedLineIds({});
        QCOMPARE(controller.project().selection.activeLineId, std::nullopt);

        // The same set again tells no observer, yet the saved copy is rewritten.
        controller.setSelectedLineIds(linesAt(QStringLiteral("3")));
        // The spies are attached after "3" is already selected, so they record only the repeated
        // call.
        QSignalSpy selection(&controller, &ProjectController::selectedLineIdsChanged);
        QSignalSpy document(&controller, &ProjectController::projectChanged);
        controller.setSelectedLineIds(linesAt(QStringLiteral("3")));
        QVERIFY(selection.isEmpty());
        QCOMPARE(document.count(), 1);
    }

    // The second argument decides whether an empty selection is filled; a line of another tab (M0)
    // falls back to the first line of the active tab (L0), while a line of the active tab (L3) is
    // selected and becomes anchor and focus.
    void normalisationFillsAnEmptySelectionOnlyWhenAsked()
    {
        ProjectController controller(project, std::nullopt, clock);
        controller.setSelectedLineIds({});
        controller.normalizeSelection(lineAt(QStringLiteral("m")), false);
        QVERIFY(controller.selectedLineIds().isEmpty());
        controller.normalizeSelection(lineAt(QStringLiteral("m")), true);
        QCOMPARE(controller.selectedLineIds(), linesAt(QStringLiteral("0")));
        controller.setSelectedLineIds({});
        controller.normalizeSelection(lineAt(QStringLiteral("3")), true);
        QCOMPARE(controller.selectedLineIds(), linesAt(QStringLiteral("3")));
        QCOMPARE(controller.selectionAnchorId(), lineAt(QStringLiteral("3")));
        QCOMPARE(controller.selectionFocusId(), lineAt(QStringLiteral("3")));
    }

    // With the active tab cleared, normalizing picks the first tab and drops the selected M0
    // because it lies outside that tab.
    void normalisationRepairsTheActiveTab()
    {
        ProjectController controller(project, std::nullopt, clock);
        Project broken = controller.project();
        broken.activeTabId.reset();
        controller.setProject(broken);
        controller.setSelectedLineIds(linesAt(QStringLiteral("m")));
        controller.normalizeSelection(std::nullopt, false);
        QCOMPARE(controller.selectedTabId(), project.tabs.first().id);
        QVERIFY(controller.selectedLineIds().isEmpty());

        // With no tabs left, no tab can be selected and the selection is emptied even when filling
        // is asked for.
        broken.tabs.clear();
        controller.setProject(broken);
        controller.setSelectedLineIds(linesAt(QStringLiteral("1")));
        controller.normalizeSelection(std::nullopt, true);
        QCOMPARE(controller.selectedTabId(), std::nullopt);
        QVERIFY(controller.selectedLineIds().isEmpty());
    }
};

// Runs the tests under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestProjectControllerSelection)
#include "tst_ProjectControllerSelection.moc"
