/*
 * Tests how ProjectController turns edits into undo steps. A command takes a snapshot with
 * captureUndoSnapshot, changes the project and hands the snapshot to registerUndo under an action
 * name. Typing between beginTyping and flushTypingUndo is gathered into "Typing" steps instead. A
 * step registered during an event-loop turn is only counted once the turn ends, so each test calls
 * endEvent before it counts steps or undoes. The tests check what undo and redo bring back: text,
 * dirty flags, modification time, selection, runtime state and audio paths. They also check what
 * undo leaves alone, such as the project's current name and id.
 */
#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "platform/testing/FakeClock.h"
#include "support/EventWait.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// A command as the editing operations run it: snapshot, change, one step.
void addLine(ProjectController &controller, const QString &text)
{
    // The snapshot is taken before anything changes so that undo returns to the lines as they
    // were. The first test shows that taking it also turns any pending typing into a Typing step
    // of its own.
    auto before = controller.captureUndoSnapshot();
    QList<ProjectLine> lines = controller.scriptLines();
    ProjectLine line(lines.size());
    line.setText(text);
    lines.append(line);
    // setScriptLines replaces the whole list at once, so the command makes a single change for
    // registerUndo to pair with the snapshot; "Add Line" is what undoActionName reports for it.
    controller.setScriptLines(lines);
    controller.registerUndo(std::move(before), QStringLiteral("Add Line"));
}

// The text is set inside a command's snapshot and registerUndo pair, so it becomes an "Edit Text"
// step and never typing, even while a typing run is open (see aCommandsOwnTextIsNoTyping).
void editText(ProjectController &controller, const QUuid &lineId, const QString &text)
{
    auto before = controller.captureUndoSnapshot();
    controller.setText(text, lineId);
    controller.registerUndo(std::move(before), QStringLiteral("Edit Text"));
}

// Ends the current event-loop turn, which closes the turn's undo step.
void endEvent()
{
    // Running the queued events is what closes the step. Tests call this before they read
    // undoStepCount or undo, so the step they just made is counted as finished.
    processPendingEvents();
}

} // namespace

// One FakeClock serves every slot, so time moved forward by one test stays moved for the next.
// Only undoAndRedoAlternateAndMarkTheDocumentDirty compares against it, and it does so through
// clock.now().
class TestProjectControllerUndo : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    // The typing a command's snapshot flushes is a step of its own before
    // the command's, even in the same event: each state can be reached.
    void typingFlushedByACommandIsAStepBeforeTheCommands()
    {
        const Project project = projectWithTabs({{"Hello"}});
        const QUuid line = idOf(project, QStringLiteral("Hello"));
        ProjectController controller(project, std::nullopt, clock);
        controller.beginTyping(line);
        controller.setText(QStringLiteral("Hello t"), line);
        controller.setText(QStringLiteral("Hello there"), line);
        // Typing "Hello" into "Hello there" is still pending when addLine takes its snapshot. The
        // snapshot flushes it as Typing, and Add Line becomes the newest step, so one turn ends
        // with 2 steps.
        addLine(controller, QStringLiteral("Next"));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Add Line"));
        endEvent();
        QCOMPARE(controller.undoManager().undoStepCount(), 2);

        // The first undo removes only "Next" and keeps the typed text. The second undo goes back
        // to "Hello", after which nothing is left to undo.
        controller.undoManager().undo();
        QCOMPARE(texts(controller.scriptLines()), QStringList{"Hello there"});
        QCOMPARE(controller.undoManager().redoActionName(), QStringLiteral("Add Line"));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Typing"));
        controller.undoManager().undo();
        QCOMPARE(texts(controller.scriptLines()), QStringList{"Hello"});
        QVERIFY(!controller.undoManager().canUndo());

        // Redo replays the steps in the order they were made: first the typing, then the added
        // line.
        controller.undoManager().redo();
        QCOMPARE(texts(controller.scriptLines()), QStringList{"Hello there"});
        controller.undoManager().redo();
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"Hello there", "Next"}));
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Add Line"));
    }

    void aTypingRunBecomesOneTypingStep()
    {
        const Project project = projectWithTabs({{"Hello"}});
        const QUuid line = idOf(project, QStringLiteral("Hello"));
        ProjectController controller(project, std::nullopt, clock);
        // The selection is recorded before any typing so the test can show that undoing and
        // redoing the Typing step leaves it as it was.
        const QSet<QUuid> selection = controller.selectedLineIds();
        QSignalSpy flushes(&controller, &ProjectController::typingFlushVersionChanged);

        controller.beginTyping(line);
        controller.setText(QStringLiteral("Hello w"), line);
        controller.setText(QStringLiteral("Hello world"), line);
        QVERIFY(!controller.undoManager().canUndo()); // keystrokes register nothing
        // The flush is the only place a Typing step is made. It raises typingFlushVersion from 0
        // to 1 and emits typingFlushVersionChanged, which the spy counts.
        controller.flushTypingUndo();
        QCOMPARE(controller.typingFlushVersion(), 1);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Typing"));
        endEvent();

        controller.undoManager().undo();
        QCOMPARE(controller.line(line)->text(), QStringLiteral("Hello"));
        QCOMPARE(controller.undoManager().redoActionName(), QStringLiteral("Typing"));
        controller.undoManager().redo();
        QCOMPARE(controller.line(line)->text(), QStringLiteral("Hello world"));
        // From 1 after the flush, undoing and redoing the Typing step bring the version to 3. The
        // spy saw each of the three changes.
        QCOMPARE(controller.typingFlushVersion(), 3);
        QCOMPARE(flushes.count(), 3);
        QCOMPARE(controller.selectedLineIds(), selection);

        // A flush with nothing new registers nothing.
        controller.flushTypingUndo();
        QCOMPARE(controller.typingFlushVersion(), 3);
    }

    // The run is not restarted with beginTyping, yet each flush that has new text makes its own
    // step. Undo therefore goes "Hello world" → "Hello w" → "Hello".
    void typingContinuedAfterAFlushIsAStepOfItsOwn()
    {
        const Project project = projectWithTabs({{"Hello"}});
        const QUuid line = idOf(project, QStringLiteral("Hello"));
        ProjectController controller(project, std::nullopt, clock);
        UndoManager &undo = controller.undoManager();
        controller.beginTyping(line);
        controller.setText(QStringLiteral("Hello w"), line);
        controller.flushTypingUndo();
        endEvent();
        controller.setText(QStringLiteral("Hello world"), line); // the same run goes on
        controller.flushTypingUndo();
        endEvent();
        QCOMPARE(undo.undoStepCount(), 2);
        controller.flushTypingUndo(); // nothing typed since: no step
        endEvent();
        QCOMPARE(undo.undoStepCount(), 2);
        QCOMPARE(undo.undoActionName(), QStringLiteral("Typing"));

        undo.undo();
        QCOMPARE(controller.line(line)->text(), QStringLiteral("Hello w"));
        QCOMPARE(undo.undoActionName(), QStringLiteral("Typing"));
        undo.undo();
        QCOMPARE(controller.line(line)->text(), QStringLiteral("Hello"));
        QVERIFY(!undo.canUndo());
    }

    // The text ends where the run started, so the flush finds no change. It makes no step and
    // leaves typingFlushVersion at 0.
    void typingBackToTheStartRegistersNothing()
    {
        const Project project = projectWithTabs({{"Hello"}});
        const QUuid line = idOf(project, QStringLiteral("Hello"));
        ProjectController controller(project, std::nullopt, clock);
        controller.beginTyping(line);
        controller.setText(QStringLiteral("Hell"), line);
        controller.setText(QStringLiteral("Hello"), line);
        controller.flushTypingUndo();
        QVERIFY(!controller.undoManager().canUndo());
        QCOMPARE(controller.typingFlushVersion(), 0);
    }

    // Starting to type in a second line does not flush the first. A single flush then makes one
    // step that covers both lines, and one undo restores both.
    void typingInTwoLinesFlushedTogetherUndoesTogether()
    {
        const Project project = projectWithTabs({{"one", "two"}});
        const QUuid one = idOf(project, QStringLiteral("one"));
        const QUuid two = idOf(project, QStringLiteral("two"));
        ProjectController controller(project, std::nullopt, clock);
        controller.beginTyping(one);
        controller.setText(QStringLiteral("one!"), one);
        controller.beginTyping(two);
        controller.setText(QStringLiteral("two!"), two);
        controller.flushTypingUndo();
        QCOMPARE(controller.typingFlushVersion(), 1);
        endEvent();
        QCOMPARE(controller.undoManager().undoStepCount(), 1);
        controller.undoManager().undo();
        QCOMPARE(texts(controller.scriptLines()), (QStringList{"one", "two"}));
    }

    // The command's change is its own "Edit Text" step. The flush after the turn finds no typing
    // of its own to record, so the count stays at 1.
    void aCommandsOwnTextIsNoTyping()
    {
        const Project project = projectWithTabs({{"Hello"}});
        const QUuid line = idOf(project, QStringLiteral("Hello"));
        ProjectController controller(project, std::nullopt, clock);
        controller.beginTyping(line);
        editText(controller, line, QStringLiteral("Replaced"));
        endEvent();
        controller.flushTypingUndo();
        QCOMPARE(controller.undoManager().undoStepCount(), 1);
        QCOMPARE(controller.undoManager().undoActionName(), QStringLiteral("Edit Text"));
    }

    // Each round clears the dirty flag as a save would and moves the clock 10 seconds. Undo must
    // then set the flag again and stamp modifiedAt with the clock's new time; redo must set the
    // flag too.
    void undoAndRedoAlternateAndMarkTheDocumentDirty()
    {
        const Project project = projectWithTabs({{"a"}});
        const QUuid line = idOf(project, QStringLiteral("a"));
        ProjectController controller(project, std::nullopt, clock);
        editText(controller, line, QStringLiteral("b"));
        endEvent();
        for (int round = 0; round < 3; ++round) {
            controller.setHasUnsavedChanges(false); // as after a save
            clock.advance(10s);
            controller.undoManager().undo();
            QCOMPARE(controller.line(line)->text(), QStringLiteral("a"));
            QVERIFY(controller.hasUnsavedChanges());
            QCOMPARE(controller.project().modifiedAt, clock.now());
            controller.setHasUnsavedChanges(false);
            controller.undoManager().redo();
            QCOMPARE(controller.line(line)->text(), QStringLiteral("b"));
            QVERIFY(controller.hasUnsavedChanges());
        }
    }

    // setProject without registerUndo makes no step, so the undo goes back past Add Line, leaving
    // 1 line. The name and id set afterwards stay those of the renamed project.
    void undoKeepsTheProjectsPresentIdentity()
    {
        const Project project = projectWithTabs({{"a"}});
        ProjectController controller(project, std::nullopt, clock);
        addLine(controller, QStringLiteral("b"));
        endEvent();
        Project renamed = controller.project();
        renamed.projectName = QStringLiteral("Renamed");
        renamed.projectId = QUuid::createUuid();
        controller.setProject(renamed);
        controller.undoManager().undo();
        QCOMPARE(controller.scriptLines().size(), 1);
        QCOMPARE(controller.project().projectName, QStringLiteral("Renamed"));
        QCOMPARE(controller.project().projectId, renamed.projectId);
    }

    // Two steps are made: first a pronunciation entry, then a text edit. The dirty flag is cleared
    // before any undo.
    void undoOfAPronunciationChangeMarksPronunciationsDirty()
    {
        const Project project = projectWithTabs({{"a"}});
        const QUuid line = idOf(project, QStringLiteral("a"));
        ProjectController controller(project, std::nullopt, clock);
        auto before = controller.captureUndoSnapshot();
        Project changed = controller.project();
        changed.pronunciations.append(PronunciationEntry{});
        controller.setProject(changed);
        controller.registerUndo(std::move(before), QStringLiteral("Add Pronunciation"));
        endEvent();
        editText(controller, line, QStringLiteral("b"));
        endEvent();
        controller.setPronunciationDirty(false);

        // Only a step that touched pronunciations may set the flag and raise the revision. The
        // text undo leaves them at false and 0; undoing the entry gives true and 1.
        controller.undoManager().undo(); // the text: pronunciations untouched
        QVERIFY(!controller.pronunciationDirty());
        QCOMPARE(controller.pronunciationRevision(), 0);
        controller.undoManager().undo(); // the entry
        QVERIFY(controller.pronunciationDirty());
        QCOMPARE(controller.pronunciationRevision(), 1);
        QVERIFY(controller.project().pronunciations.isEmpty());
    }

    void undoBringsBackTheSelectionOrTheFirstLine()
    {
        const Project project = projectWithTabs({{"a", "b", "c"}});
        const QUuid b = idOf(project, QStringLiteral("b"));
        ProjectController controller(project, std::nullopt, clock);
        controller.selectLine(b);
        controller.setEditingLineId(b);
        // The selected line, the editing line and the text range are all captured in the Add Line
        // snapshot. The test then changes the selection and range so the undo has something to
        // restore.
        controller.setTextSelectionRange(TextRange{1, 0});
        addLine(controller, QStringLiteral("d"));
        endEvent();
        controller.selectLine(idOf(project, QStringLiteral("c")));
        controller.setTextSelectionRange(std::nullopt);
        controller.undoManager().undo();
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{b});
        QCOMPARE(controller.editingLineId(), b);
        QCOMPARE(controller.textSelectionRange(), TextRange(TextRange{1, 0}));

        // A step taken with nothing selected selects the first line on return.
        controller.setEditingLineId(std::nullopt);
        // Every part of the selection is cleared before the step, so the undo finds nothing to
        // restore and falls back to the first line, "a".
        controller.setSelectedLineIds({});
        controller.setSelectionAnchorId(std::nullopt);
        controller.setSelectionFocusId(std::nullopt);
        addLine(controller, QStringLiteral("e"));
        endEvent();
        controller.undoManager().undo();
        QCOMPARE(controller.selectedLineIds(), QSet<QUuid>{idOf(project, QStringLiteral("a"))});
    }

    void aGenerationInFlightStaysMarkedAcrossUndo()
    {
        const Project project = projectWithTabs({{"a", "b"}});
        const QUuid a = idOf(project, QStringLiteral("a"));
        const QUuid b = idOf(project, QStringLiteral("b"));
        ProjectController controller(project, std::nullopt, clock);
        // Line b gets waveform bars before the edit, so the snapshot holds runtime state for b but
        // none for a.
        LineRuntimeState withBars;
        withBars.waveformSamples = {0.5f, 1.0f};
        controller.setRuntimeState(withBars, b);
        editText(controller, a, QStringLiteral("a2"));
        endEvent();
        controller.setGenerating(true, a);     // no state in the snapshot
        controller.setGenerating(true, b);     // a state in the snapshot
        // The snapshot's runtime state is restored, yet the generating mark set after the snapshot
        // survives for both lines. Line b's bars come back from the snapshot alongside it.
        controller.undoManager().undo();
        QVERIFY(controller.runtimeState(a)->isGenerating);
        QVERIFY(controller.runtimeState(b)->isGenerating);
        QCOMPARE(controller.runtimeState(b)->waveformSamples, withBars.waveformSamples);
    }

    void runtimeAudioPathsFollowTheProjectToItsNewFolder()
    {
        Project project = projectWithTabs({{"kept", "lost"}});
        const QUuid kept = idOf(project, QStringLiteral("kept"));
        const QUuid lost = idOf(project, QStringLiteral("lost"));
        const Take keptTake = takeNamed(QStringLiteral("kept.wav"));
        const Take lostTake = takeNamed(QStringLiteral("lost.wav"));
        const SourceRecording recording = recordingNamed(QStringLiteral("direction.wav"));
        project.lines[0].setTakes({keptTake});
        project.lines[0].setActiveTakeId(keptTake.id);
        project.lines[0].setSourceRecordings({recording});
        project.lines[0].setActiveSourceId(recording.id);
        project.lines[1].setTakes({lostTake});
        project.lines[1].setActiveTakeId(lostTake.id);

        ProjectFolder old;
        QVERIFY(old.create(project));
        // The files only need to exist; the waveform comes from the extractor's bars set below,
        // not from the bytes written here.
        QVERIFY(writeFileBytes(old.generated(QStringLiteral("kept.wav")), "RIFF"));
        QVERIFY(writeFileBytes(old.generated(QStringLiteral("lost.wav")), "RIFF"));
        QVERIFY(writeFileBytes(old.recording(QStringLiteral("direction.wav")), "RIFF"));
        FakeWaveformExtractor extractor;
        extractor.setBars(old.generated(QStringLiteral("kept.wav")), {1.0f});
        extractor.setBars(old.generated(QStringLiteral("lost.wav")), {1.0f});
        extractor.setBars(old.recording(QStringLiteral("direction.wav")), {1.0f});
        ProjectController controller(project, old.path, clock, extractor.function());
        // Extraction runs as tasks. Waiting until none remain ensures the runtime URLs and bars
        // are in place before the edit's snapshot.
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        QCOMPARE(controller.runtimeState(kept)->generatedAudioURL, old.generated(QStringLiteral("kept.wav")));

        editText(controller, kept, QStringLiteral("edited"));
        endEvent();

        // The project moves to a copy of its folder that lacks one take.
        ProjectFolder copy;
        QVERIFY(copy.create(project));
        QVERIFY(writeFileBytes(copy.generated(QStringLiteral("kept.wav")), "RIFF"));
        QVERIFY(writeFileBytes(copy.recording(QStringLiteral("direction.wav")), "RIFF"));
        // The copy has kept.wav and direction.wav but no lost.wav. The undo below must resolve
        // each path against this folder, not the old one.
        controller.setProjectURL(copy.path);

        controller.undoManager().undo();
        QCOMPARE(controller.runtimeState(kept)->generatedAudioURL, copy.generated(QStringLiteral("kept.wav")));
        QCOMPARE(controller.runtimeState(kept)->directionAudioURL, copy.recording(QStringLiteral("direction.wav")));
        QCOMPARE(controller.runtimeState(kept)->waveformSamples, QList<float>{1.0f});
        // Because lost.wav does not exist in the new folder, that line ends with no generated
        // audio URL rather than a path into the old folder.
        QCOMPARE(controller.runtimeState(lost)->generatedAudioURL, std::nullopt);
    }

    void aSnapshotIsNeverChangedByLaterEdits()
    {
        const Project project = projectWithTabs({{"a"}});
        const QUuid line = idOf(project, QStringLiteral("a"));
        ProjectController controller(project, std::nullopt, clock);
        // The snapshot is a value. The later text change and generating mark must not reach it.
        // Its lineRuntime is empty because no runtime state had been set when it was taken.
        const auto snapshot = controller.captureUndoSnapshot();
        controller.setText(QStringLiteral("changed"), line);
        controller.setGenerating(true, line);
        QCOMPARE(snapshot.project.lines.first().text(), QStringLiteral("a"));
        QVERIFY(snapshot.lineRuntime.isEmpty());
        QCOMPARE(controller.project().lines.first().text(), QStringLiteral("changed"));
    }
};

QTEST_GUILESS_MAIN(TestProjectControllerUndo)
#include "tst_ProjectControllerUndo.moc"
