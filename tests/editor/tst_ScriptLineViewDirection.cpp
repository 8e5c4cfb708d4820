/*
 * Drives a ScriptLineView row through its direction-audio controls by clicking named child
 * widgets, then checks the row's state(), the project store and its undo manager. Each test builds
 * its own RowFixture, which supplies a store, a directed line and a plain line, a recorder that
 * the tests reach through lastRecorder, and a playback object that logs each command it receives.
 * processPendingEvents() runs between a click and the checks on labels, visibility or stored audio
 * that follow it. The captured trace is cleared right before the steps whose messages are
 * compared, so earlier output is never counted.
 */
#include "ScriptLineViewFixture.h"

using namespace quillora;
using namespace quillora::test;

// A row's direction audio: recording, stopping, playing, removing, and the
// direction mode.
class TestScriptLineViewDirection : public QObject {
    Q_OBJECT

    // The waveform and duration readers trace every file; not wanted here.
    std::unique_ptr<ScopedTraceCapture> trace_ = std::make_unique<ScopedTraceCapture>();

private slots:
    void initTestCase()
    {
        // A non-empty problem text from the shared audio fixtures skips every test in the class,
        // and that text becomes the skip message.
        if (!AudioFixtures::shared().problem().isEmpty())
            QSKIP(qPrintable(AudioFixtures::shared().problem()));
    }

    void recordsAndStopsDirectionAudio()
    {
        RowFixture fixture;
        // Removing the existing direction audio first puts the row in its "Record direction" state
        // with the waveform hidden.
        fixture.store->deleteDirectionAudio(fixture.directed);
        ScriptLineView *row = fixture.makeRow(fixture.directed);
        QVERIFY(!child(row, "directionWaveform")->isVisible());
        QCOMPARE(row->state().recordText, QStringLiteral("Record direction"));

        const QString id = uuidText(fixture.directed);
        (*trace_)->clear();
        click(child(row, "recordButton"));
        QVERIFY(fixture.lastRecorder);
        QCOMPARE(fixture.lastRecorder->starts, 1);
        // Keeps only the messages that contain this line's ID, in the order they were logged, so
        // the comparison is exact and order-sensitive.
        const auto aboutTheLine = [&] {
            QStringList found;
            for (const QString &message : (*trace_)->messages())
                if (message.contains(id))
                    found.append(message);
            return found;
        };
        QCOMPARE(aboutTheLine(),
                 (QStringList{"Record direction action invoked for line ID " + id,
                              "AudioRecorder lazy creation - first instantiation this session for line ID " + id,
                              "Record direction start requested for line ID " + id}));
        // The recording label and the timer text, which starts at 0:00, are checked only after
        // pending events have run.
        processPendingEvents();
        QCOMPARE(row->state().recordText, QStringLiteral("Recording. Click to stop"));
        QCOMPARE(row->state().recordTimerText, QStringLiteral("0:00"));

        // The second click stops the recording; the file is expected under the recordings folder
        // for the fixture's "Rows" path, and the button then reads "Re-record".
        click(child(row, "recordButton"));
        processPendingEvents();
        // The recording is the line's direction audio, stored in the project.
        QVERIFY(!row->recorder());
        const ProjectLine line = fixture.line(fixture.directed);
        QVERIFY(line.activeSourceId());
        const std::optional<QString> url = fixture.store->directionAudioURL(line);
        QVERIFY(url);
        QVERIFY(url->startsWith(ProjectStore::recordingsFolder(fixture.folder.filePath(QStringLiteral("Rows")))));
        QVERIFY(QFileInfo::exists(*url));
        QVERIFY(child(row, "directionWaveform")->isVisible());
        QCOMPARE(row->state().recordText, QStringLiteral("Re-record"));
        // The recorder was dropped after the stop: the next click makes one.
        (*trace_)->clear();
        click(child(row, "recordButton"));
        QCOMPARE((*trace_)->messagesStartingWith(QStringLiteral("AudioRecorder lazy")).size(), 1);
    }

    void undoAfterARecordingTakesBackOnlyTheRecording()
    {
        RowFixture fixture;
        ScriptLineView *plainRow = fixture.makeRow(fixture.plain);
        ScriptLineView *row = fixture.makeRow(fixture.directed);
        // Places the directed row 10 pixels below the plain row, so the two rows do not overlap.
        row->move(0, plainRow->height() + 10);
        const std::optional<QUuid> before = fixture.line(fixture.directed).activeSourceId();
        // An earlier, unrelated edit: the other line is voice-directed now.
        click(child(plainRow, "directionModeButton"));
        QCOMPARE(fixture.line(fixture.plain).effectiveSettings(fixture.store->project()).directionMode,
                 DirectionMode::Voice);

        // Recording once raises the line's source recordings from 1 to 2 and leaves "Record
        // Direction" as the latest undo step. Undo must restore the earlier active source and the
        // count of 1 while keeping the plain line's Voice mode, and redo must restore the new
        // source.
        click(child(row, "recordButton"));
        click(child(row, "recordButton"));
        const ProjectLine recorded = fixture.line(fixture.directed);
        QCOMPARE(recorded.sourceRecordings().size(), 2);
        QCOMPARE(fixture.store->undoManager().undoActionName(), QStringLiteral("Record Direction"));

        fixture.store->undoManager().undo();
        processPendingEvents();
        QCOMPARE(fixture.line(fixture.directed).activeSourceId(), before);
        QCOMPARE(fixture.line(fixture.directed).sourceRecordings().size(), 1);
        QCOMPARE(fixture.line(fixture.plain).effectiveSettings(fixture.store->project()).directionMode,
                 DirectionMode::Voice);
        fixture.store->undoManager().redo();
        QCOMPARE(fixture.line(fixture.directed).activeSourceId(), recorded.activeSourceId());
    }

    void aFailedStopKeepsTheDirectionAudio()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.directed);
        const std::optional<QString> before = fixture.store->directionAudioURL(fixture.line(fixture.directed));
        QVERIFY(before);
        click(child(row, "recordButton"));
        // Setting failStop before the stopping click makes the stop fail. The line must keep its
        // earlier URL, and the record label shows the error text.
        fixture.lastRecorder->failStop = true;
        click(child(row, "recordButton"));
        processPendingEvents();
        QCOMPARE(fixture.store->directionAudioURL(fixture.line(fixture.directed)), before);
        QCOMPARE(row->state().recordText, QStringLiteral("The recording could not be saved."));
    }

    void aRowThatGoesAwayHandsItsRecordingOver_data()
    {
        // Two cases: the row is deleted, or setLine points it at the plain line.
        QTest::addColumn<bool>("repointed");
        QTest::newRow("destroyed") << false;
        QTest::newRow("pointed at another line") << true;
    }

    void aRowThatGoesAwayHandsItsRecordingOver()
    {
        // In both cases the recording in progress must land on the directed line. lastRecorder
        // must become null, the directed line must gain a URL and the plain line must get none.
        QFETCH(bool, repointed);
        RowFixture fixture;
        fixture.store->deleteDirectionAudio(fixture.directed);
        ScriptLineView *row = fixture.makeRow(fixture.directed);
        click(child(row, "recordButton"));
        QVERIFY(fixture.lastRecorder && fixture.lastRecorder->isRecording());
        if (repointed)
            row->setLine(fixture.plain, {});
        else
            delete row;
        QVERIFY(!fixture.lastRecorder);
        QVERIFY(fixture.store->directionAudioURL(fixture.line(fixture.directed)));
        QVERIFY(!fixture.store->directionAudioURL(fixture.line(fixture.plain)));
    }

    // Re-recording empties the line's bars until the new file is read; the
    // row meanwhile compares them with the bars it drew for the line while
    // it was gone (none at all). Run under the sanitizers, a comparison
    // that hands memcmp an empty list's missing data stops the test.
    void undoingTheDeletionOfALineThatReRecordsRedrawsItsRow()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.directed);
        // QTRY_VERIFY polls until the store holds waveform samples for the line, so the row has
        // bars drawn before recording starts.
        QTRY_VERIFY(!fixture.store->runtimeState(fixture.directed).value_or(LineRuntimeState{})
                         .directionWaveformSamples.isEmpty());
        // Baseline count: after the undo, the line must come back with exactly one more recording.
        const qsizetype recordings = fixture.line(fixture.directed).sourceRecordings().size();

        click(child(row, "recordButton"));
        QVERIFY(fixture.lastRecorder && fixture.lastRecorder->isRecording());
        // The line is deleted while its recording is still running.
        fixture.store->deleteLine(fixture.directed);
        processPendingEvents();
        QVERIFY(!fixture.store->line(fixture.directed));

        fixture.store->undoManager().undo();
        processPendingEvents();
        // The line is back with what it recorded, and its row shows it.
        QCOMPARE(fixture.line(fixture.directed).sourceRecordings().size(), recordings + 1);
        QVERIFY(child(row, "directionWaveform")->isVisible());
        QCOMPARE(row->state().recordText, QStringLiteral("Re-record"));
        // Waits for the new file's bars to be read. The last processPendingEvents lets the row
        // handle the update that follows.
        QTRY_VERIFY(!fixture.store->runtimeState(fixture.directed).value_or(LineRuntimeState{})
                         .directionWaveformSamples.isEmpty());
        processPendingEvents();
    }

    void playsAndRemovesDirectionAudio()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.directed);
        const QString url = *fixture.store->directionAudioURL(fixture.line(fixture.directed));
        QVERIFY(child(row, "directionWaveform")->isVisible());
        click(child(row, "directionPlayButton"));
        // The play button must send playSource with the exact path the store reports for the line.
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("playSource"));
        QCOMPARE(fixture.playback.calls.last().path, url);
        processPendingEvents();
        QCOMPARE(row->state().directionPlaySymbol, QStringLiteral("stop.fill"));
        // Right after the start no playhead; from the first tick on, one.
        QVERIFY(!row->state().directionShowsProgress);
        // Feeds the row a playback update with a progress of 0.3. After that update the row must
        // show a playhead.
        fixture.playback.progress = 0.3;
        fixture.playback.become(fixture.directed, false, true);
        processPendingEvents();
        QVERIFY(row->state().directionShowsProgress);

        // Removing while it plays stops playback first; undo brings it back.
        click(child(row, "removeDirectionButton"));
        // Removal must first issue a stop with reset, before the audio is deleted and the row
        // falls back to "Record direction".
        QCOMPARE(fixture.playback.calls.last().command, QStringLiteral("stop(reset)"));
        processPendingEvents();
        QVERIFY(!fixture.store->directionAudioURL(fixture.line(fixture.directed)));
        QVERIFY(!child(row, "directionWaveform")->isVisible());
        QCOMPARE(row->state().recordText, QStringLiteral("Record direction"));
        QCOMPARE(fixture.store->undoManager().undoActionName(), QStringLiteral("Delete Direction Audio"));
        // Undoing "Delete Direction Audio" must bring the waveform back into view.
        fixture.store->undoManager().undo();
        processPendingEvents();
        QVERIFY(child(row, "directionWaveform")->isVisible());
    }

    void directionModeButtonTogglesWithUndoSteps()
    {
        RowFixture fixture;
        ScriptLineView *row = fixture.makeRow(fixture.plain);
        // The plain line starts without a record button. One toggle shows it, and a second toggle
        // hides it again.
        QVERIFY(!child(row, "recordButton")->isVisible());
        click(child(row, "directionModeButton"));
        processPendingEvents();
        QVERIFY(child(row, "recordButton")->isVisible());
        // At width 560 the live row's height must match the static heightFor at scale 1.0 for the
        // same line.
        const int voiceHeight = row->heightForWidth(560);
        QCOMPARE(voiceHeight, ScriptLineView::heightFor(*fixture.store, fixture.plain, 560, 1.0));
        click(child(row, "directionModeButton"));
        processPendingEvents();
        QVERIFY(!child(row, "recordButton")->isVisible());
        // Each toggle is its own "Change Settings" undo step, so two toggles give two steps and
        // end in Text mode.
        QCOMPARE(fixture.store->undoManager().undoStepCount(), 2);
        QCOMPARE(fixture.store->undoManager().undoActionName(), QStringLiteral("Change Settings"));
        QCOMPARE(fixture.line(fixture.plain).effectiveSettings(fixture.store->project()).directionMode,
                 DirectionMode::Text);
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because this Q_OBJECT class is declared in
// the .cpp file.
QTEST_MAIN(TestScriptLineViewDirection)
#include "tst_ScriptLineViewDirection.moc"
