// The playback controller over a scripted output and scripted devices: what
// is current and how far it has played, sequences, seeking, output routing
// at every start, and failures shown instead of playback left hanging.

#include "audio/OutputRoutingDiagnostics.h"
#include "audio/PlaybackController.h"
#include "ScriptedAudioSystem.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeAudioOutput.h"
#include "platform/testing/FakeClock.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Device id of the only output the scripted hardware offers in each test, registered under the UID
// studio.
constexpr AudioDeviceID studio = 7;
// Three fixed, distinct line ids, so assertions can tell which line is current.
const QUuid first = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
const QUuid second = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
const QUuid third = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000003}"));

} // namespace

class TestPlaybackController : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedAudioSystem> system;
    // Tracks the outputs the controller makes: latest() is the one in use, and script() holds the
    // statuses outputs return plus a log of their calls.
    std::unique_ptr<FakeAudioOutputs> outputs;
    // Time moves only when a test advances it, so progress polling happens at points the test
    // chooses.
    std::unique_ptr<FakeClock> clock;
    // Reset first in cleanup, before the outputs and the audio system it plays through are
    // destroyed.
    std::unique_ptr<PlaybackController> controller;
    QString tone;  // one second, 44100 frames
    QString other; // another second

    // The output made most recently, which is the one the controller drives after any rebuild.
    FakeAudioOutput &engine() const { return *outputs->latest(); }

    // The current line's segment has been heard to its end.
    void finishLine()
    {
        engine().finishSegment();
        // Runs the queued completion, so the controller's end-of-line handling has happened before
        // the test looks.
        processPendingEvents();
    }

private slots:
    void initTestCase()
    {
        AudioFixtures &fixtures = AudioFixtures::shared();
        // tone is 16-bit and other is 24-bit PCM, both one second long. Making either fixture can
        // fail, and problem() then explains why.
        tone = fixtures.makeTone(QStringLiteral("tone.wav"), 1.0, {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
        other = fixtures.makeTone(QStringLiteral("other.wav"), 1.0, {QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")});
        QVERIFY2(!tone.isEmpty() && !other.isEmpty(), qPrintable(fixtures.problem()));
    }

    void init()
    {
        system = std::make_unique<ScriptedAudioSystem>();
        system->hardware->addDevice(FakeAudioHardware::output(studio, QStringLiteral("studio"), QStringLiteral("Studio")));
        outputs = std::make_unique<FakeAudioOutputs>();
        clock = std::make_unique<FakeClock>();
        controller = std::make_unique<PlaybackController>(*clock);
        // The diagnostics object is process-wide, so each test starts with no failure left over
        // from the previous test.
        OutputRoutingDiagnostics::shared().clearRoutingFailure(QStringLiteral("test"));
    }

    void cleanup()
    {
        controller.reset();
        outputs.reset();
        system.reset();
    }

    void playsALineAndFollowsItsProgress()
    {
        QSignalSpy progressChanges(controller.get(), &PlaybackController::playbackProgressChanged);
        ScopedTraceCapture capture;
        controller->playLine({first, tone});
        QVERIFY(controller->isPlaying());
        QCOMPARE(controller->currentlyPlayingLineID(), std::optional(first));
        QCOMPARE(controller->currentAudioSource(), std::optional(PlaybackController::AudioSource::Generated));
        QVERIFY(controller->isCurrentGenerated(first));
        QVERIFY(!controller->isCurrentSourceRecording(first));
        // No output UID is stored here, so the request trace names the system default.
        QCOMPARE(capture->messages().first(),
                 QStringLiteral("PlaybackController.playLine requested url=tone.wav, outputUID=system default"));

        engine().setPlayerFrames(11025);
        clock->advance(30ms);
        // 11025 of 44100 frames is a quarter. The value is read on the timer tick that the 30ms
        // advance fires.
        QCOMPARE(controller->playbackProgress(), 0.25);
        // Written only when it changes.
        clock->advance(30ms);
        // The second tick read the same 0.25, so only one change signal was emitted.
        QCOMPARE(progressChanges.size(), 1);
        engine().setPlayerFrames(22050);
        clock->advance(30ms);
        QCOMPARE(controller->playbackProgress(), 0.5);

        // A single line that ends resets the playhead.
        finishLine();
        QVERIFY(!controller->isPlaying());
        QCOMPARE(controller->currentlyPlayingLineID(), std::nullopt);
        QCOMPARE(controller->playbackProgress(), 0.0);
        // Polling stops once nothing plays, leaving no timer running.
        QCOMPARE(clock->activeTimerCount(), 0);
    }

    void playsASourceRecordingOrAPreview()
    {
        controller->playSource({second, other});
        QVERIFY(controller->isPlayingSourceRecording(second));
        QVERIFY(!controller->isCurrentGenerated(second));
        // After stop(true) the recording no longer counts as playing. Contrast stop(false) below,
        // which keeps the line current with its progress.
        controller->stop(true);
        QVERIFY(!controller->isPlayingSourceRecording(second));

        // A preview started directly through startPlayback reports no current line id, even though
        // a line is passed in.
        controller->startPlayback({third, tone}, PlaybackController::AudioSource::Preview, std::nullopt, 0);
        QVERIFY(controller->isPlaying());
        QCOMPARE(controller->currentlyPlayingLineID(), std::nullopt);
        QCOMPARE(controller->currentAudioSource(), std::optional(PlaybackController::AudioSource::Preview));
    }

    void playsAllInOrderAndParksAtTheFirstLine()
    {
        QSignalSpy playingChanges(controller.get(), &PlaybackController::isPlayingChanged);
        // The middle entry names a missing file, so the sequence keeps only two lines and plays
        // tone, then other.
        controller->playAll({{first, tone}, {second, QStringLiteral("/nonexistent/gone.wav")}, {third, other}});
        QVERIFY(controller->isPlayingSequence());
        QCOMPARE(controller->sequenceLines().size(), 2);
        QCOMPARE(engine().segment()->path, tone);

        finishLine();
        QCOMPARE(controller->currentlyPlayingLineID(), std::optional(third));
        // sequenceIndex counts within the kept lines, so third is index 1, not 2.
        QCOMPARE(controller->sequenceIndex(), 1);
        QCOMPARE(engine().segment()->path, other);
        QVERIFY(controller->isPlaying());

        finishLine();
        QVERIFY(!controller->isPlaying());
        QVERIFY(!controller->isPlayingSequence());
        // When the last line ends, the sequence parks on its first line with progress reset, not
        // on the line that just played.
        QCOMPARE(controller->currentlyPlayingLineID(), std::optional(first));
        QCOMPARE(controller->currentAudioSource(), std::optional(PlaybackController::AudioSource::Generated));
        QCOMPARE(controller->playbackProgress(), 0.0);
        QVERIFY(controller->sequenceLines().isEmpty());
        // Playing between the lines throughout: one change on, one off.
        QCOMPARE(playingChanges.size(), 2);
    }

    void playAllOfMissingFilesChangesNothing()
    {
        controller->playLine({first, tone});
        // Every file in this list is missing, so playAll leaves the single line that is already
        // playing untouched.
        controller->playAll({{second, QStringLiteral("/nonexistent/a.wav")}, {third, QStringLiteral("/nonexistent/b.wav")}});
        QVERIFY(controller->isPlaying());
        QCOMPARE(controller->currentlyPlayingLineID(), std::optional(first));
        QVERIFY(!controller->isPlayingSequence());
    }

    void aHeldPlayheadResumesWhereItIsClicked()
    {
        controller->playAll({{first, tone}, {second, other}});
        // 4410 of 44100 frames gives 0.1 on the next tick.
        engine().setPlayerFrames(4410);
        clock->advance(30ms);
        // stop(false) holds the playhead: the line stays current and its progress stays at 0.1.
        controller->stop(false);
        QVERIFY(!controller->isPlaying());
        QCOMPARE(controller->currentlyPlayingLineID(), std::optional(first));
        QCOMPARE(controller->playbackProgress(), 0.1);

        // Emptying the call log lets the test check below that the seek loads nothing new.
        outputs->script().calls.clear();
        controller->seek({first, tone}, 0.5);
        // In place: no new load, the same output resumes at the fraction, as a
        // single line.
        QVERIFY(controller->isPlaying());
        QVERIFY(!controller->isPlayingSequence());
        QCOMPARE(controller->playbackProgress(), 0.5);
        // 0.5 of 44100 frames is frame 22050.
        QCOMPARE(engine().segment()->startFrame, qint64(22050));
        // No format call was logged, so the output was not reconfigured as it would be for a fresh
        // load.
        QVERIFY(!outputs->script().calls.join(u' ').contains(QStringLiteral("format")));
    }

    void aSeekElsewherePlaysThatLineAlone_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("startFrame");
        // 0.25 × 44100 = 11025. A fraction below 0 clamps to frame 0 and progress 0.
        QTest::newRow("a quarter") << 0.25 << qint64(11025);
        QTest::newRow("below 0") << -1.0 << qint64(0);
    }

    void aSeekElsewherePlaysThatLineAlone()
    {
        QFETCH(double, fraction);
        QFETCH(qint64, startFrame);
        controller->playAll({{first, tone}, {second, other}});
        // third is not in the playing sequence, so the seek ends the sequence and starts that
        // line.
        controller->seek({third, other}, fraction);
        QVERIFY(controller->isPlaying());
        QVERIFY(!controller->isPlayingSequence());
        QCOMPARE(controller->currentlyPlayingLineID(), std::optional(third));
        QCOMPARE(engine().segment()->startFrame, startFrame);
        // Progress reports the clamped fraction, which is 0 for the -1 row.
        QCOMPARE(controller->playbackProgress(), std::max(fraction, 0.0));
    }

    void aSeekToTheEndEndsTheLine()
    {
        controller->playAll({{first, tone}, {second, other}});
        // A fraction past 1 schedules from the file's end, so the line completes as soon as events
        // are processed.
        controller->seek({first, tone}, 2.0);
        processPendingEvents();
        // The sequence goes on with the next line.
        QCOMPARE(controller->currentlyPlayingLineID(), std::optional(second));
        QVERIFY(controller->isPlayingSequence());
    }

    void appliesTheStoredOutputAtEveryStart_data()
    {
        QTest::addColumn<QString>("storedUID");
        QTest::addColumn<bool>("deviceThere");
        QTest::addColumn<std::optional<AudioDeviceID>>("device");
        QTest::addColumn<QString>("context");
        // Each row names the context under which the controller clears the shared failure, which
        // shows which routing branch the start took.
        QTest::newRow("none stored") << QString() << true << std::optional<AudioDeviceID>()
                                     << QStringLiteral("PlaybackController system default output routing");
        QTest::newRow("stored and there") << QStringLiteral("studio") << true << std::optional(studio)
                                          << QStringLiteral("PlaybackController output routing");
        QTest::newRow("stored but gone") << QStringLiteral("studio") << false << std::optional<AudioDeviceID>()
                                         << QStringLiteral("PlaybackController unavailable output fallback");
    }

    void appliesTheStoredOutputAtEveryStart()
    {
        QFETCH(QString, storedUID);
        QFETCH(bool, deviceThere);
        QFETCH(std::optional<AudioDeviceID>, device);
        QFETCH(QString, context);
        system->preferences->setString(PreferenceKey::outputDeviceUID, storedUID);
        // Removing the device leaves the stored UID pointing at nothing, which is the fallback
        // case.
        if (!deviceThere)
            system->hardware->removeDevice(studio);
        // A failure recorded beforehand must be cleared by a successful start in every row.
        OutputRoutingDiagnostics::shared().recordRoutingFailure(QStringLiteral("earlier"), QStringLiteral("earlier"));
        ScopedTraceCapture capture;
        controller->playLine({first, tone});
        QVERIFY(controller->isPlaying());
        // appliedOutputDeviceID is empty both for the system default and for the fallback, so only
        // the traced context tells those rows apart.
        QCOMPARE(controller->player().appliedOutputDeviceID(), device);
        QCOMPARE(OutputRoutingDiagnostics::shared().lastRoutingErrorMessage(), std::nullopt);
        QVERIFY(capture->messages().contains(QStringLiteral("OutputRoutingDiagnostics cleared failure context=")
                                             + context));
    }

    void aStartThatFailsIsShownAndResets_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("recordedContext");
        // The file row expects no recorded context: a file that cannot be opened leaves the shared
        // routing record empty.
        QTest::newRow("unreadable file") << QStringLiteral("file")
                                         << QStringLiteral("The audio file \"gone.wav\" couldn't be opened.")
                                         << QString();
        QTest::newRow("device not bound") << QStringLiteral("device")
                                          << QStringLiteral("Could not bind output device 7 with "
                                                            "AudioUnitSetProperty. OSStatus: 9")
                                          << QStringLiteral("PlaybackController.applyPersistedOutputDevice");
        QTest::newRow("output will not start") << QStringLiteral("start")
                                               << QStringLiteral("The audio output could not start: Timeout")
                                               << QStringLiteral("PlaybackController.startPlayback play");
    }

    void aStartThatFailsIsShownAndResets()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(QString, recordedContext);
        QString url = tone;
        if (failure == u"file")
            url = QStringLiteral("/nonexistent/gone.wav");
        if (failure == u"device") {
            system->preferences->setString(PreferenceKey::outputDeviceUID, QStringLiteral("studio"));
            // With a UID stored, a nonzero device status makes binding studio fail during the
            // start.
            outputs->script().setDeviceStatus = 9;
        }
        if (failure == u"start")
            outputs->script().startStatus = 8;
        QSignalSpy failed(controller.get(), &PlaybackController::playbackFailed);
        controller->playLine({first, url});
        QCOMPARE(failed.size(), 1);
        // startsWith lets the delivered message carry more text after the expected part.
        QVERIFY2(failed.first().first().toString().startsWith(message), qPrintable(failed.first().first().toString()));
        QCOMPARE(PlaybackController::failureAlertTitle(), QStringLiteral("Playback Failed"));
        QVERIFY(!controller->isPlaying());
        QCOMPARE(controller->currentlyPlayingLineID(), std::nullopt);
        QCOMPARE(controller->playbackProgress(), 0.0);
        // Only routing failures leave a context in the shared diagnostics, and that context names
        // the step that failed.
        QCOMPARE(OutputRoutingDiagnostics::shared().lastRoutingErrorContext(),
                 recordedContext.isEmpty() ? std::nullopt : std::optional(recordedContext));
    }

    // An output lost during a seek used to leave "Stop" showing for good.
    void anOutputLostDuringASeekIsShownAndResets()
    {
        controller->playLine({first, tone});
        QSignalSpy failed(controller.get(), &PlaybackController::playbackFailed);
        // The running output is marked failed and any restart returns a nonzero status, so the
        // seek cannot resume playback.
        engine().setFailed(true);
        outputs->script().startStatus = 11;
        controller->seek({first, tone}, 0.5);
        // The failure arrives through the event loop, so it is seen only after pending events run.
        processPendingEvents();
        QCOMPARE(failed.size(), 1);
        QVERIFY(!controller->isPlaying());
        QCOMPARE(controller->currentlyPlayingLineID(), std::nullopt);
        // The seek's own restart is recorded as the failing step.
        QCOMPARE(OutputRoutingDiagnostics::shared().lastRoutingErrorContext(),
                 std::optional(QStringLiteral("PlaybackController.seek play")));
        // Resetting after the failure also stops progress polling.
        QCOMPARE(clock->activeTimerCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackController)
#include "tst_PlaybackController.moc"
