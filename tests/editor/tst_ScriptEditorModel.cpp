/*
 * Tests the editor model that sits between the project store, playback and the line generation
 * queue: selection queries, where Generate puts lines in the queue, menu commands that name a
 * window, tab selection, renaming and duplication, drag state cleanup, list keys and tag
 * classification. Each test builds an EditorModelFixture, whose store, fake clock, recorded
 * playback calls and modifiers stand in for the running application. A GenerationRecorder replaces
 * the generation step so a test can see which lines reached it and release them one at a time.
 * init and cleanup give every test its own preferences file, so an opt-in set by one test cannot
 * reach another.
 */
#include "EditorFixture.h"

#include "editor/ScriptEditorCommands.h"
#include "platform/system/Preferences.h"
#include "platform/testing/ScriptedLanguageModel.h"
#include "tags/TagClassifier.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// The lines the generation step was given, in order; each holds the queue
// until released.
struct GenerationRecorder {
    // Line ids in the order the queue handed them to the step.
    QList<QUuid> started;
    // The completion callbacks still held back; while one is held, the queue treats its line as
    // running and starts no other.
    QList<std::function<void()>> waiting;

    ScriptEditorModel::GenerateStep step()
    {
        // The lambda keeps a pointer to this recorder, so the recorder has to outlive every model
        // that was given the step.
        return [this](const QUuid &lineId, std::function<void()> finished) {
            started << lineId;
            waiting << std::move(finished);
        };
    }
    void finishAll()
    {
        // Each completion is run, then events are processed so the queue can hand over its next
        // line, which may add another completion to the list.
        while (!waiting.isEmpty()) {
            waiting.takeFirst()();
            processPendingEvents();
        }
    }
};

} // namespace

class TestScriptEditorModel : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh folder per test, set as the shared preferences before the fixture builds its
        // model.
        preferencesFolder = std::make_unique<QTemporaryDir>();
        Preferences::setShared(std::make_shared<Preferences>(preferencesFolder->filePath("preferences.ini")));
    }
    void cleanup()
    {
        Preferences::setShared(nullptr);
        preferencesFolder.reset();
    }

    void aNewEditorIsIdleWithItsOwnQueueAndCallbacks()
    {
        // Two fixtures built side by side show that the queue and the line actions belong to each
        // model rather than being shared.
        EditorModelFixture one(editorProject({3}));
        EditorModelFixture two(editorProject({3}));
        for (ScriptEditorModel *model : {one.model.get(), two.model.get()}) {
            QVERIFY(!model->editingTabId() && !model->draggingTabId() && !model->draggingLineId());
            QVERIFY(!model->tabInsertionIndex() && !model->lineInsertionIndex());
            QVERIFY(!model->directionAudioDropIsActive() && !model->showCustomTagEditor());
            QVERIFY(!model->generateError());
            // The alert title has a default even while no error is set.
            QCOMPARE(model->generateErrorTitle(), QStringLiteral("Generation Failed"));
            QVERIFY(!model->generationQueue().isActive());
            QVERIFY(model->generationQueue().pendingLineIds().isEmpty());
        }
        QVERIFY(&one.model->generationQueue() != &two.model->generationQueue());
        QVERIFY(&one.model->lineActions() != &two.model->lineActions());
        QCOMPARE(ScriptEditorModel::multiLineSpotOutputModeRaw(), QStringLiteral("continuous"));
        // With fresh preferences the tag opt-in is off.
        QVERIFY(!ScriptEditorModel::useAppleIntelligenceForTags());
    }

    void selectionQueriesCountOnlyTheActiveTabsSelectedLines()
    {
        EditorModelFixture f(editorProject({4, 2}));
        const QList<QUuid> ids = f.lineIds();
        // A line of the second tab, used to show that selection queries ignore lines outside the
        // active tab.
        const QUuid elsewhere = f.store().project().tabs.at(1).lineIds.first();
        ScriptEditorModel &model = *f.model;

        f.store().setSelectedLineIds({});
        QVERIFY(model.selectedLines().isEmpty());
        QVERIFY(!model.allSelectedLinesHaveAudio());
        QVERIFY(model.selectedLineIdsInScriptOrder().isEmpty());

        // Lines 3, 1 and 2 selected (and a line of the other tab): the
        // second of them in script order has no audio.
        f.giveAudio(ids[0], QStringLiteral("/audio/1.wav"));
        f.giveAudio(ids[2], QStringLiteral("/audio/3.wav"));
        // Four ids are selected but one lies in the other tab, so three count. Two of those have
        // audio (generated) and one has none (pending), so not all have audio.
        f.store().setSelectedLineIds({ids[2], ids[0], ids[1], elsewhere});
        QCOMPARE(model.selectedLines().size(), 3);
        QCOMPARE(model.generatedSelectedCount(), 2);
        QCOMPARE(model.pendingGenerationCount(), 1);
        QVERIFY(!model.allSelectedLinesHaveAudio());
        // While any selected line lacks audio, the list for generation holds only those lines.
        QCOMPARE(model.selectedLineIdsInScriptOrder(), QList<QUuid>{ids[1]});
        QVERIFY(!model.canPlayAll());

        f.giveAudio(ids[1], QStringLiteral("/audio/2.wav"));
        QVERIFY(model.allSelectedLinesHaveAudio());
        // Once every selected line has audio, the list holds all of them, sorted into script order
        // regardless of the order they were selected in.
        QCOMPARE(model.selectedLineIdsInScriptOrder(), (QList<QUuid>{ids[0], ids[1], ids[2]}));
        QCOMPARE(model.selectedPlaybackLines().size(), 3);
        QCOMPARE(model.selectedPlaybackLines().first().url, QStringLiteral("/audio/1.wav"));
        QVERIFY(model.canPlayAll());

        // A blank line without audio: neither generated nor pending, but
        // still among the lines to generate.
        f.setText(ids[3], QStringLiteral("  \n "));
        f.store().setSelectedLineIds({ids[0], ids[3]});
        QCOMPARE(model.generatedSelectedCount(), 1);
        QCOMPARE(model.pendingGenerationCount(), 0);
        QCOMPARE(model.selectedLineIdsInScriptOrder(), QList<QUuid>{ids[3]});

        // One line with audio plays alone, unless Play All already plays.
        f.store().setSelectedLineIds({ids[0]});
        // A single selected line is played on its own, so Play All is not offered for it.
        QVERIFY(!model.canPlayAll());
        f.playback.sequence = true;
        // While a sequence is already playing, Play All is offered even for one line.
        QVERIFY(model.canPlayAll());

        // The runtime state is copied, changed and written back; the query reflects the store only
        // after setRuntimeState.
        LineRuntimeState generating = *f.store().runtimeState(ids[0]);
        generating.isGenerating = true;
        QVERIFY(!model.isAnySelectedLineGenerating());
        f.store().setRuntimeState(generating, ids[0]);
        QVERIFY(model.isAnySelectedLineGenerating());
    }

    void theGenerateCommandQueuesOneLineNextAndSeveralAtTheBack()
    {
        EditorModelFixture f(editorProject({6}));
        GenerationRecorder generated;
        f.model->setGenerateLineStep(generated.step());
        const QList<QUuid> ids = f.lineIds();
        LineGenerationQueue &queue = f.model->generationQueue();

        // Line 6 runs; line 5 waits.
        f.model->generateRow(ids[5]);
        processPendingEvents();
        f.model->generateRow(ids[4]);
        QCOMPARE(generated.started, QList<QUuid>{ids[5]});

        // Three selected lines, one of them blank: at the back, in script
        // order.
        f.setText(ids[1], QString());
        f.store().setSelectedLineIds({ids[2], ids[0], ids[1]});
        f.model->handleGenerateSelectedLine(nullptr);
        QCOMPARE(queue.pendingLineIds(), (QList<QUuid>{ids[4], ids[0], ids[1], ids[2]}));

        // One selected line: next, before everything waiting.
        f.store().setSelectedLineIds({ids[3]});
        // Passing the model's own store names this window, which acts just as a null sender does.
        // A single selected line goes to the front of the waiting lines.
        f.model->handleGenerateSelectedLine(&f.store());
        QCOMPARE(queue.pendingLineIds().first(), ids[3]);

        // The blank line of the three finishes without reaching the step.
        generated.finishAll();
        generated.finishAll();
        QCOMPARE(generated.started, (QList<QUuid>{ids[5], ids[3], ids[4], ids[0], ids[2]}));
        QVERIFY(!queue.isActive());
    }

    void aSingleBlankLineIsGeneratedAsItIs()
    {
        // A blank line generated alone, unlike one among several, still reaches the step.
        EditorModelFixture f(editorProject({2}));
        GenerationRecorder generated;
        f.model->setGenerateLineStep(generated.step());
        const QUuid blank = f.lineAt(1);
        f.setText(blank, QStringLiteral(" "));
        f.store().setSelectedLineIds({blank});
        f.model->handleGenerateSelectedLine(nullptr);
        processPendingEvents();
        QCOMPARE(generated.started, QList<QUuid>{blank});
    }

    void commandsForAnotherWindowAreLeftToIt()
    {
        EditorModelFixture mine(editorProject({3}));
        EditorModelFixture other(editorProject({3}));
        GenerationRecorder generated;
        mine.model->setGenerateLineStep(generated.step());
        mine.store().setSelectedLineIds({mine.lineAt(0)});

        // A command that names another window's store is ignored here.
        mine.model->handleGenerateSelectedLine(&other.store());
        QVERIFY(mine.model->generationQueue().pendingLineIds().isEmpty());
        // An object that is no controller names no window.
        QObject stranger;
        // A QObject that is not a store names no window, so this model takes the command.
        mine.model->handleGenerateSelectedLine(&stranger);
        QCOMPARE(mine.model->generationQueue().pendingLineIds(), QList<QUuid>{mine.lineAt(0)});

        // The menu reaches every editor; only the one it names acts.
        GenerationRecorder otherGenerated;
        other.model->setGenerateLineStep(otherGenerated.step());
        // Both models now hear every posted command from the shared hub; only the one whose store
        // is named should act.
        QObject::connect(&ScriptEditorCommands::shared(), &ScriptEditorCommands::generateSelectedLine,
                         other.model.get(), &ScriptEditorModel::handleGenerateSelectedLine);
        QObject::connect(&ScriptEditorCommands::shared(), &ScriptEditorCommands::splitSelectedLine,
                         other.model.get(), &ScriptEditorModel::handleSplitSelectedLine);
        ScriptEditorCommands::shared().postGenerateSelectedLine(&mine.store());
        QVERIFY(other.model->generationQueue().pendingLineIds().isEmpty());
        ScriptEditorCommands::shared().postGenerateSelectedLine(&other.store());
        QCOMPARE(other.model->generationQueue().pendingLineIds().size(), 1);

        // Text with two sentences, selected and in editing, gives a line that can be split.
        other.setText(other.lineAt(0), QStringLiteral("One. Two."));
        other.store().selectLine(other.lineAt(0));
        other.store().setEditingLineId(other.lineAt(0));
        ScriptEditorCommands::shared().postSplitSelectedLine(&mine.store());
        // The split addressed to the other window leaves this one at three lines; addressed here
        // it makes four.
        QCOMPARE(other.store().scriptLines().size(), 3);
        ScriptEditorCommands::shared().postSplitSelectedLine(&other.store());
        QCOMPARE(other.store().scriptLines().size(), 4);
    }

    void aRowsGenerateButtonGoesAheadOfQueuedLines()
    {
        EditorModelFixture f(editorProject({4}));
        GenerationRecorder generated;
        f.model->setGenerateLineStep(generated.step());
        const QList<QUuid> ids = f.lineIds();
        f.store().setSelectedLineIds({ids[0], ids[1], ids[2]});
        f.model->handleGenerateSelectedLine(nullptr);
        processPendingEvents();
        // A row's own Generate button goes ahead of lines already waiting, like a single selected
        // line from the menu.
        f.model->lineActions().generate(ids[3]);
        QCOMPARE(f.model->generationQueue().pendingLineIds(), (QList<QUuid>{ids[3], ids[1], ids[2]}));
    }

    void selectingATabTakesAPendingRenameAndSelectsItsFirstLine()
    {
        EditorModelFixture f(editorProject({2, 3}));
        ScriptEditorModel &model = *f.model;
        const QUuid first = f.tabAt(0);
        const QUuid second = f.tabAt(1);

        model.beginTabRename(first);
        // Renaming starts from the tab's current name.
        QCOMPARE(model.editingTabName(), QStringLiteral("Tab 1"));
        model.setEditingTabName(QStringLiteral("  Intro "));
        // Switching tabs commits the pending name as typed, surrounding spaces included, ends the
        // rename, activates the tab and selects its first line.
        model.selectTab(second);
        QCOMPARE(f.store().project().tabs.at(0).name, QStringLiteral("  Intro "));
        QVERIFY(!model.editingTabId());
        QCOMPARE(f.store().project().activeTabId, std::optional(second));
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{f.lineAt(0)});
        // The playback fake logs "stop, reset": a tab switch stops playback and resets the
        // playhead.
        QCOMPARE(f.playback.calls, QStringList{QStringLiteral("stop, reset")});

        // The active tab again: playback goes on, its first line is selected.
        f.store().setSelectedLineIds({f.lineAt(2)});
        f.playback.calls.clear();
        // Choosing the tab that is already active leaves playback alone but still selects its
        // first line.
        model.selectTab(second);
        QVERIFY(f.playback.calls.isEmpty());
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{f.lineAt(0)});

        // An empty name is never taken.
        model.beginTabRename(second);
        model.setEditingTabName(QString());
        // An empty name is dropped on commit and the old name stays.
        model.selectTab(first);
        QCOMPARE(f.store().project().tabs.at(1).name, QStringLiteral("Tab 2"));
    }

    void anyChangeOfTheActiveTabStopsPlayback()
    {
        EditorModelFixture f(editorProject({2, 2}));
        // Stopping happens on any change of the active tab in the store, not only through the
        // model's selectTab.
        f.store().selectNextTab();
        QCOMPARE(f.playback.calls, QStringList{QStringLiteral("stop, reset")});
        f.store().undoManager().undo(); // switching is no undo step: nothing
        // Undo did not step back, so tab 2 is still active; selecting it again is no change and
        // logs nothing more.
        f.store().setSelectedTabId(f.tabAt(1));
        QCOMPARE(f.playback.calls.size(), 1);
    }

    void renamingFocusesTheFieldAndGivesTheKeyboardBack()
    {
        EditorModelFixture f(editorProject({2, 2}));
        ScriptEditorModel &model = *f.model;
        f.store().setEditingLineId(f.lineAt(0));

        model.beginTabRename(f.tabAt(1));
        // Beginning a rename ends any line edit at once.
        QVERIFY(!f.store().editingLineId());
        QVERIFY(!model.isTabRenameFieldFocused());
        f.clock.advance(50ms);
        // The field takes focus only after a delay; 50 ms on the fixture clock is enough.
        QVERIFY(model.isTabRenameFieldFocused());

        model.setScriptAreaFocused(false);
        model.setEditingTabName(QStringLiteral("Act II"));
        // Committing with Return stores the name as an undo step named "Rename Tab" and drops the
        // field's focus.
        model.endTabRename(f.tabAt(1), true);
        QCOMPARE(f.store().project().tabs.at(1).name, QStringLiteral("Act II"));
        QCOMPARE(f.store().undoManager().undoActionName(), QStringLiteral("Rename Tab"));
        QVERIFY(!model.isTabRenameFieldFocused());
        f.clock.advance(99ms);
        QVERIFY(!model.isScriptAreaFocused());
        // The script area gets the keyboard back 100 ms after the rename ends, not at 99.
        f.clock.advance(1ms);
        QVERIFY(model.isScriptAreaFocused());

        // Return with the name unchanged adds no step; Escape keeps the name.
        processPendingEvents();
        const qsizetype steps = f.store().undoManager().undoStepCount();
        model.beginTabRename(f.tabAt(1));
        // Return with the name unchanged records no undo step; events are processed before
        // counting so that steps grouped later are counted too.
        model.endTabRename(f.tabAt(1), true);
        processPendingEvents();
        QCOMPARE(f.store().undoManager().undoStepCount(), steps);
        model.beginTabRename(f.tabAt(1));
        model.setEditingTabName(QStringLiteral("Nope"));
        // Escape discards the typed name.
        model.endTabRename(f.tabAt(1), false);
        QCOMPARE(f.store().project().tabs.at(1).name, QStringLiteral("Act II"));

        // A line edit that starts meanwhile keeps the keyboard.
        model.setScriptAreaFocused(false);
        model.beginTabRename(f.tabAt(0));
        model.endTabRename(f.tabAt(0), false);
        // A line edit begun within the 100 ms keeps the keyboard, so the script area is not
        // refocused when the delay runs out.
        f.store().setEditingLineId(f.store().scriptLines().first().lineId());
        f.clock.advance(100ms);
        QVERIFY(!model.isScriptAreaFocused());
    }

    void duplicatingATabRenamesTheCopy()
    {
        EditorModelFixture f(editorProject({2, 1}));
        // The copy is inserted right after the original, becomes the active tab and opens a rename
        // that starts from the name with " copy" added.
        f.model->duplicateTabAndRename(f.tabAt(0));
        const QList<ProjectTab> tabs = f.store().project().tabs;
        QCOMPARE(tabs.size(), 3);
        QCOMPARE(tabs.at(1).name, QStringLiteral("Tab 1 copy"));
        QCOMPARE(f.store().project().activeTabId, std::optional(tabs.at(1).id));
        QCOMPARE(f.model->editingTabId(), std::optional(tabs.at(1).id));
        QCOMPARE(f.model->editingTabName(), QStringLiteral("Tab 1 copy"));
    }

    void closingTheRenamedTabEndsTheRename()
    {
        EditorModelFixture f(editorProject({1, 1}));
        f.model->beginTabRename(f.tabAt(1));
        // Closing the tab under rename leaves no rename pending.
        f.model->closeTab(f.tabAt(1));
        QVERIFY(!f.model->editingTabId());
    }

    void previousAndNextNeverWrapAround()
    {
        EditorModelFixture f(editorProject({1, 1, 1}));
        ScriptEditorModel &model = *f.model;
        QVERIFY(!model.canShowPreviousTab());
        // At the first tab, Previous does nothing; at the last, Next does nothing.
        model.showPreviousTab();
        QCOMPARE(model.currentTabIndex(), std::optional<qsizetype>(0));
        model.showNextTab();
        model.showNextTab();
        QCOMPARE(model.currentTabIndex(), std::optional<qsizetype>(2));
        QVERIFY(!model.canShowNextTab());
        model.showNextTab();
        QCOMPARE(model.currentTabIndex(), std::optional<qsizetype>(2));
    }

    void theStripTurnsCompactWhenTheChipsNoLongerFit_data()
    {
        // Space available to the strip, width of its chips, whether it was compact before, and the
        // expected result.
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("chips");
        QTest::addColumn<bool>("wasCompact");
        QTest::addColumn<bool>("compact");
        QTest::newRow("room to spare") << 500.0 << 300.0 << false << false;
        // The numbers show the chips fit while available space is at least chips + 32: 300 + 32 =
        // 332 fits, 331 does not.
        QTest::newRow("exactly the chips and the button") << 332.0 << 300.0 << false << false;
        QTest::newRow("one point short") << 331.0 << 300.0 << false << true;
        // Once compact, the strip needs 128 points less to leave compact mode: 332 - 128 = 204
        // leaves it, 203 stays compact.
        QTest::newRow("compact, 128 more allowed") << 204.0 << 300.0 << true << false;
        QTest::newRow("compact, still short") << 203.0 << 300.0 << true << true;
    }
    void theStripTurnsCompactWhenTheChipsNoLongerFit()
    {
        QFETCH(double, available);
        QFETCH(double, chips);
        QFETCH(bool, wasCompact);
        QFETCH(bool, compact);
        QCOMPARE(ScriptEditorModel::tabStripOverflowsFor(available, chips, wasCompact), compact);
    }

    void theTabInsertionMarkStandsBetweenChips_data()
    {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("insertion");
        // The expected x of the insertion mark, or no value when no mark is drawn.
        QTest::addColumn<std::optional<double>>("x");
        // Chips 100 wide from x 10, 6 apart: 10-110, 116-216, 222-322, 328-428.
        QTest::newRow("before itself") << 2 << 2 << std::optional<double>();
        QTest::newRow("after itself") << 2 << 3 << std::optional<double>();
        // The mark stands in the middle of the 6-point gap, 3 points from a chip edge: 10 - 3 = 7
        // before the first, 322 + 3 = 325 before the fourth, 428 + 3 = 431 after the last.
        QTest::newRow("before the first") << 2 << 0 << std::optional<double>(7);
        QTest::newRow("before the fourth") << 0 << 3 << std::optional<double>(325);
        QTest::newRow("after the last") << 0 << 4 << std::optional<double>(431);
    }
    void theTabInsertionMarkStandsBetweenChips()
    {
        QFETCH(int, dragged);
        QFETCH(int, insertion);
        QFETCH(std::optional<double>, x);
        EditorModelFixture f(editorProject({1, 1, 1, 1}));
        QHash<QUuid, QRectF> frames;
        for (int i = 0; i < 4; ++i)
            frames.insert(f.tabAt(i), QRectF(10 + 106 * i, 5, 100, 28));
        // Without a tab being dragged there is no mark, whatever the frames.
        QCOMPARE(f.model->tabInsertionIndicatorX(frames), std::optional<double>());
        f.model->setDraggingTabId(f.tabAt(dragged));
        f.model->setTabInsertionIndex(insertion);
        QCOMPARE(f.model->tabInsertionIndicatorX(frames), x);
    }

    void theEndOfADragClearsItsStateAndDisarmsOnlyItsWatchdog()
    {
        EditorModelFixture f(editorProject({3, 1}));
        ScriptEditorModel &model = *f.model;
        QStringList fired;
        int tabDisarms = 0;
        int lineDisarms = 0;
        // Each cleanup pair holds a callback that receives the trigger name and a callback that
        // disarms that drag's watchdog.
        model.tabDragCleanup = {[&](const QString &trigger) { fired << "tab " + trigger; }, [&] { ++tabDisarms; }};
        model.lineDragCleanup = {[&](const QString &trigger) { fired << "line " + trigger; }, [&] { ++lineDisarms; }};

        // Escape with no drag under way fires neither cleanup.
        model.handleEscape();
        QVERIFY(fired.isEmpty());
        model.setDraggingLineId(f.lineAt(1));
        model.setLineInsertionIndex(2);
        // The line insertion mark shows only at the index that was set.
        QVERIFY(model.showsLineInsertionIndicator(2));
        QVERIFY(!model.showsLineInsertionIndicator(1));
        model.setLineSpringLoadedTabId(f.tabAt(1));
        model.setLineSpringLoadWorkItem(f.clock.createTimer());
        // Escape during a line drag fires only the line cleanup, with "escape" as its trigger.
        model.handleEscape();
        QCOMPARE(fired, QStringList{QStringLiteral("line escape")});

        // Ending the line drag clears its insertion index, spring-loaded tab and pending work
        // item, and disarms the line watchdog once; the tab watchdog is left as it is.
        model.setDraggingLineId(std::nullopt);
        QVERIFY(!model.lineInsertionIndex());
        QVERIFY(!model.lineSpringLoadedTabId());
        QVERIFY(!model.hasLineSpringLoadWorkItem());
        QCOMPARE(lineDisarms, 1);
        QCOMPARE(tabDisarms, 0);

        model.setDraggingTabId(f.tabAt(0));
        model.setTabInsertionIndex(1);
        model.handleEscape();
        QCOMPARE(fired.last(), QStringLiteral("tab escape"));
        // Ending the tab drag clears its insertion index and disarms only the tab watchdog.
        model.setDraggingTabId(std::nullopt);
        QVERIFY(!model.tabInsertionIndex());
        QCOMPARE(tabDisarms, 1);
        QCOMPARE(lineDisarms, 1);
    }

    void theListsKeys_data()
    {
        QTest::addColumn<ScriptEditorModel::ListKey>("key");
        QTest::addColumn<int>("modifiers");
        // Indexes of the lines selected before and after the key; the first one before is
        // selected, the rest are added by toggling.
        QTest::addColumn<QList<int>>("selectedBefore");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QList<int>>("selectedAfter");
        using Key = ScriptEditorModel::ListKey;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("down") << Key::Down << 0 << QList<int>{1} << true << QList<int>{2};
        // Down on the last line and Up on the first are consumed but keep the selection where it
        // is.
        QTest::newRow("down on the last line") << Key::Down << 0 << QList<int>{4} << true << QList<int>{4};
        QTest::newRow("up on the first line") << Key::Up << 0 << QList<int>{0} << true << QList<int>{0};
        QTest::newRow("tab") << Key::Tab << 0 << QList<int>{2} << true << QList<int>{3};
        // Tab moves to the next line, Shift-Tab to the previous one.
        QTest::newRow("shift-tab") << Key::Tab << shift << QList<int>{2} << true << QList<int>{1};
        QTest::newRow("shift-down") << Key::Down << shift << QList<int>{2} << true << QList<int>{2, 3};
        // Shift extends the selection by one line; Control held as well does not change that.
        QTest::newRow("shift-up with Control too") << Key::Up << int(shift | Qt::ControlModifier) << QList<int>{2}
                                                   << true << QList<int>{1, 2};
        // Return only acts on a single selected line, so with two lines it is not handled and the
        // selection stays.
        QTest::newRow("return on two lines") << Key::Return << 0 << QList<int>{1, 2} << false << QList<int>{1, 2};
        // S with a modifier is left unhandled, so the shortcuts that use it are not taken by the
        // list.
        QTest::newRow("s with Control") << Key::S << int(Qt::ControlModifier) << QList<int>{1} << false
                                        << QList<int>{1};
        QTest::newRow("s with Shift") << Key::S << shift << QList<int>{1} << false << QList<int>{1};
    }
    void theListsKeys()
    {
        QFETCH(ScriptEditorModel::ListKey, key);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, selectedBefore);
        QFETCH(bool, handled);
        QFETCH(QList<int>, selectedAfter);
        EditorModelFixture f(editorProject({5}));
        const QList<QUuid> ids = f.lineIds();
        f.store().selectLine(ids[selectedBefore.first()]);
        for (int index : selectedBefore.mid(1))
            f.store().toggleLineSelection(ids[index]);
        QCOMPARE(f.model->handleListKey(key, Qt::KeyboardModifiers(modifiers)), handled);
        QSet<QUuid> expected;
        for (int index : selectedAfter)
            expected.insert(ids[index]);
        QCOMPARE(f.store().selectedLineIds(), expected);
    }

    void shiftUpTwiceSelectsThreeLinesFromTheAnchor()
    {
        EditorModelFixture f(editorProject({6}));
        const QList<QUuid> ids = f.lineIds();
        f.store().selectLine(ids[4]);
        f.model->handleListKey(ScriptEditorModel::ListKey::Up, Qt::ShiftModifier);
        f.model->handleListKey(ScriptEditorModel::ListKey::Up, Qt::ShiftModifier);
        QCOMPARE(f.store().selectedLineIds(), (QSet<QUuid>{ids[2], ids[3], ids[4]}));
        QCOMPARE(f.store().selectionAnchorId(), std::optional(ids[4]));
        QCOMPARE(f.store().selectionFocusId(), std::optional(ids[2]));
    }

    void whileALineIsEditedTheListLeavesEveryKeyToIt()
    {
        EditorModelFixture f(editorProject({3}));
        f.store().selectLine(f.lineAt(1));
        // Return on one selected line starts editing it and is consumed.
        QVERIFY(f.model->handleListKey(ScriptEditorModel::ListKey::Return, Qt::NoModifier));
        QCOMPARE(f.store().editingLineId(), std::optional(f.lineAt(1)));
        using Key = ScriptEditorModel::ListKey;
        // While a line is being edited, none of these keys is taken by the list, so neither the
        // selection nor playback changes.
        for (const Key key : {Key::Space, Key::S, Key::Return, Key::Tab, Key::Up, Key::Down})
            QVERIFY(!f.model->handleListKey(key, Qt::NoModifier));
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{f.lineAt(1)});
        QVERIFY(f.playback.calls.isEmpty());
    }

    void spaceStopsOrPlaysTheSelection_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("sequence");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("withAudio");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("a line plays: stopped, playhead reset")
            << true << false << QList<int>{0} << QList<int>{0} << QStringList{"stop, reset"};
        QTest::newRow("Play All plays: stopped where it is")
            << true << true << QList<int>{0, 1} << QList<int>{0, 1} << QStringList{"stop, keep"};
        QTest::newRow("one line with audio") << false << false << QList<int>{1} << QList<int>{1}
                                             << QStringList{"play /a/1.wav"};
        // A line without audio plays nothing.
        QTest::newRow("one line without audio") << false << false << QList<int>{1} << QList<int>{} << QStringList{};
        // Three selected lines play only when every one has audio; with one missing nothing is
        // played.
        QTest::newRow("three lines, one without audio")
            << false << false << QList<int>{0, 1, 2} << QList<int>{0, 2} << QStringList{};
        QTest::newRow("three lines with audio, in script order")
            << false << false << QList<int>{2, 0, 1} << QList<int>{0, 1, 2}
            << QStringList{"play all /a/0.wav,/a/1.wav,/a/2.wav"};
    }
    void spaceStopsOrPlaysTheSelection()
    {
        QFETCH(bool, playing);
        QFETCH(bool, sequence);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, withAudio);
        QFETCH(QStringList, calls);
        EditorModelFixture f(editorProject({4}));
        const QList<QUuid> ids = f.lineIds();
        for (int index : withAudio)
            f.giveAudio(ids[index], QStringLiteral("/a/%1.wav").arg(index));
        QSet<QUuid> selection;
        for (int index : selected)
            selection.insert(ids[index]);
        f.store().setSelectedLineIds(selection);
        f.playback.playing = playing;
        f.playback.sequence = sequence;
        // Consumed whatever it does.
        QVERIFY(f.model->handleListKey(ScriptEditorModel::ListKey::Space, Qt::NoModifier));
        QCOMPARE(f.playback.calls, calls);
    }

    void spaceIsLeftToTheRenameField()
    {
        EditorModelFixture f(editorProject({2}));
        f.model->setTabRenameFieldFocused(true);
        // While the rename field has focus, Space is left to it for typing.
        QVERIFY(!f.model->handleListKey(ScriptEditorModel::ListKey::Space, Qt::NoModifier));
    }

    void sSpotsTheSelectionAndReportsWhatStopsIt()
    {
        EditorModelFixture f(editorProject({2}));
        f.store().setSelectedLineIds({});
        // With no selection, S is still consumed and reports its reason as a spot error in the
        // store.
        QVERIFY(f.model->handleListKey(ScriptEditorModel::ListKey::S, Qt::NoModifier));
        QCOMPARE(f.store().spotError(), std::optional<QString>(QStringLiteral("No lines selected.")));
        f.model->dismissSpotError();
        QVERIFY(!f.store().spotError());
        f.store().setSelectedLineIds({f.lineAt(0)});
        // A selected line without generated audio gives the second message.
        f.model->handleListKey(ScriptEditorModel::ListKey::S, Qt::NoModifier);
        QCOMPARE(f.store().spotError(),
                 std::optional<QString>(QStringLiteral("No generated audio to spot. Generate audio first.")));
    }

    void aClickOnARowSelectsAndEndsEditingUnlessItWentIntoTheText()
    {
        EditorModelFixture f(editorProject({4}));
        const QList<QUuid> ids = f.lineIds();
        ScriptLineActions &actions = f.model->lineActions();

        // Typing in line 1, then a click on row 2 outside its text.
        f.store().selectLine(ids[0]);
        f.store().setEditingLineId(ids[0]);
        f.store().beginTyping(ids[0]);
        // An edit begun with beginTyping; selecting another row ends editing, and the typing shows
        // up as an undo step named "Typing" once events have run.
        f.store().setText(QStringLiteral("Line 1, changed"), ids[0]);
        actions.select(ids[1]);
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{ids[1]});
        QVERIFY(!f.store().editingLineId());
        // A click outside the text also gives the keyboard to the script area.
        QVERIFY(f.model->isScriptAreaFocused());
        processPendingEvents();
        QCOMPARE(f.store().undoManager().undoActionName(), QStringLiteral("Typing"));

        // A click into row 3's text (its time recorded just before) keeps
        // the text editor in charge.
        f.model->setScriptAreaFocused(false);
        f.store().setEditingLineId(ids[2]);
        // The text field click time recorded 150 ms ago counts as a click into the text, so
        // selecting that row keeps the line in editing and leaves focus to the text.
        f.store().setTextFieldLastClickedAt(f.clock.now().addMSecs(-150));
        actions.select(ids[2]);
        QCOMPARE(f.store().editingLineId(), std::optional(ids[2]));
        QVERIFY(!f.model->isScriptAreaFocused());

        // Shift adds a line, and removes it again; the others stay.
        f.clock.advance(1s);
        f.modifiers = Qt::ShiftModifier;
        actions.select(ids[3]);
        QCOMPARE(f.store().selectedLineIds(), (QSet<QUuid>{ids[2], ids[3]}));
        actions.select(ids[2]);
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{ids[3]});
    }

    void theKeyboardReturnsToTheListWhenEditingEnds()
    {
        EditorModelFixture f(editorProject({2}));
        f.store().selectLine(f.lineAt(0));
        f.store().setEditingLineId(f.lineAt(0));
        f.store().setEditingLineId(std::nullopt);
        // Focus returns to the list only on the next event turn, not while the edit is being
        // ended.
        QVERIFY(!f.model->isScriptAreaFocused()); // on the next turn
        processPendingEvents();
        QVERIFY(f.model->isScriptAreaFocused());

        // Not while the rename field has the keyboard.
        f.model->setScriptAreaFocused(false);
        f.store().setEditingLineId(f.lineAt(1));
        // While the rename field has focus, ending an edit does not take the keyboard away from
        // it.
        f.model->setTabRenameFieldFocused(true);
        f.store().setEditingLineId(std::nullopt);
        processPendingEvents();
        QVERIFY(!f.model->isScriptAreaFocused());
    }

    void hoverFollowsThePointerRowByRow()
    {
        EditorModelFixture f(editorProject({2}));
        f.model->updateHoveredLine(f.lineAt(0), true);
        f.model->updateHoveredLine(f.lineAt(1), true);
        // Leaving a row other than the hovered one does not clear the hover; only leaving the
        // hovered row does.
        f.model->updateHoveredLine(f.lineAt(0), false);
        QCOMPARE(f.model->hoveredLineId(), std::optional(f.lineAt(1)));
        f.model->updateHoveredLine(f.lineAt(1), false);
        QVERIFY(!f.model->hoveredLineId());
    }

    void aChangedRecordingEndsTheAudioDropHighlight()
    {
        EditorModelFixture f(editorProject({2}));
        f.model->setDirectionAudioDropIsActive(true);
        f.model->setDirectionAudioDropTargetLineId(f.lineAt(1));
        // A change to a line's notes leaves the highlight up.
        f.store().updateLine(f.lineAt(0), [](ProjectLine &line) { line.setNotes(QStringLiteral("no recording")); });
        processPendingEvents();
        QVERIFY(f.model->directionAudioDropIsActive());
        const SourceRecording recording{QUuid::createUuid(), QStringLiteral("r.wav"), QDateTime(), 1};
        // Changing a line's source recordings and active source ends the drop highlight and clears
        // its target line.
        f.store().updateLine(f.lineAt(1), [&](ProjectLine &line) {
            line.setSourceRecordings({recording});
            line.setActiveSourceId(recording.id);
        });
        processPendingEvents();
        QVERIFY(!f.model->directionAudioDropIsActive());
        QVERIFY(!f.model->directionAudioDropTargetLineId());
    }

    void closingTheGenerationAlertRestoresItsTitle()
    {
        EditorModelFixture f(editorProject({1}));
        // The pipeline carries a custom title alongside the error.
        f.model->pipeline().setGenerateErrorTitle(QStringLiteral("ElevenLabs is busy right now"));
        f.model->pipeline().setGenerateError(QStringLiteral("Rate limited"));
        // Dismissing clears the error and puts the default title back.
        f.model->dismissGenerateError();
        QVERIFY(!f.model->generateError());
        QCOMPARE(f.model->generateErrorTitle(), QStringLiteral("Generation Failed"));
    }

    void theCategoryDialogsAnswersReachTheController()
    {
        EditorModelFixture f(editorProject({1}));
        f.store().setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("glum")});
        // Cancelling records the bare tag text as declined and closes the request.
        f.model->cancelTagCategory();
        QVERIFY(!f.store().pendingTagCategoryDialog());
        QVERIFY(f.store().declinedTagCategoryKeys().contains(QStringLiteral("glum")));

        f.store().setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("beaming")});
        // Choosing files the category for the tag, which the store then looks up in its bracketed
        // form.
        f.model->chooseTagCategory(TagCategory::Emotion);
        QVERIFY(!f.store().pendingTagCategoryDialog());
        QCOMPARE(f.store().tagCategory(QStringLiteral("[beaming]")), std::optional(TagCategory::Emotion));
    }

    void classificationWaitsForTheOptInAndTheModel()
    {
        EditorModelFixture f(editorProject({1}));
        ScriptedLanguageModel models;
        // The model is not available at first.
        models.setAvailability(LanguageModelAvailability::DeviceNotEligible);
        TagClassifier classifier(Preferences::shared(), models, f.clock);
        f.model->setTagClassifier(classifier);

        const auto reads = [&] {
            return models.availabilityReads(LanguageModelUseCase::General)
                   + models.availabilityReads(LanguageModelUseCase::ContentTagging);
        };
        // Without the opt-in, classification is off and availability is never read.
        QVERIFY(!f.model->tagClassificationEnabled());
        QCOMPARE(reads(), 0);

        Preferences::shared().setBoolean(PreferenceKey::useAppleIntelligenceForTags, true);
        // With the opt-in on, the first query reads availability and finds the device not
        // eligible.
        QVERIFY(!f.model->tagClassificationEnabled());
        const int afterFirst = reads();
        QVERIFY(afterFirst > 0);
        // A second query straight away reuses that answer and reads nothing.
        QVERIFY(!f.model->tagClassificationEnabled());
        QCOMPARE(reads(), afterFirst);
        // After the fixture clock moves on 5 s, the next query reads again, sees the model
        // available and turns classification on.
        f.clock.advance(5s);
        models.setAvailability(LanguageModelAvailability::Available);
        QVERIFY(f.model->tagClassificationEnabled());
        QVERIFY(reads() > afterFirst);
    }

private:
    // Reset in cleanup after the shared preferences are released.
    std::unique_ptr<QTemporaryDir> preferencesFolder;
};

QTEST_MAIN(TestScriptEditorModel)
#include "tst_ScriptEditorModel.moc"
