// The routed player's decisions over a scripted output: what it schedules
// and where, which completions count, how it binds devices, and how it goes
// on when the output is lost. The real output is tested against the sound
// server in tst_RoutedAudioPlayerOnServer.

#include "audio/RoutedAudioPlayer.h"
#include "ScriptedAudioSystem.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeAudioOutput.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/NetworkFetchingFiles.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// Id of the one output that init() adds. Tests ask the player to bind it by this id.
constexpr AudioDeviceID studioDevice = 7;
constexpr qint64 toneFrames = 44100; // one second at 44.1 kHz

} // namespace

class TestRoutedAudioPlayer : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedAudioSystem> system;
    // Tracks the outputs a player makes: made() counts them, latest() is the current one, and
    // script() holds the statuses outputs return plus a call log whose entries carry the output's
    // number.
    std::unique_ptr<FakeAudioOutputs> outputs;
    QString tone;

    FakeAudioOutput &engine() const { return *outputs->latest(); }

    // A player with the one-second tone loaded, its completions counted.
    std::unique_ptr<RoutedAudioPlayer> loadedPlayer(int *completions)
    {
        // The completion handler is set before load, and a null player is returned when the tone
        // cannot be loaded.
        auto player = std::make_unique<RoutedAudioPlayer>();
        // completions points at a local in the calling test. That local is declared before the
        // player, so it outlives the handler.
        player->setCompletionHandler([completions] { ++*completions; });
        if (!player->load(tone))
            return nullptr;
        return player;
    }

private slots:
    void initTestCase()
    {
        tone = AudioFixtures::shared().makeTone(QStringLiteral("tone.wav"), 1.0, {QStringLiteral("-c:a"),
                                                                                 QStringLiteral("pcm_s16le")});
        QVERIFY2(!tone.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
    }

    void init()
    {
        system = std::make_unique<ScriptedAudioSystem>();
        system->hardware->addDevice(FakeAudioHardware::output(studioDevice, QStringLiteral("studio"), QStringLiteral("Studio")));
        outputs = std::make_unique<FakeAudioOutputs>();
    }

    void cleanup()
    {
        outputs.reset();
        system.reset();
    }

    // A playlist or manifest under an audio file's name is not loaded, and
    // nothing it names is fetched.
    void filesNamingOtherFilesAreNotPlayed()
    {
        // Counts connections to a local listening port. Every crafted file refers to that port, so
        // any fetch would show up as a connection.
        ConnectionCounter listener;
        QVERIFY(listener.isListening());
        QTemporaryDir dir;
        // Each crafted file's bytes are written under its own file name and then loaded by a fresh
        // player.
        for (const NetworkFetchingFile &file : networkFetchingFiles(listener.port())) {
            const QString path = dir.filePath(file.fileName);
            QVERIFY(writeFileBytes(path, file.bytes));
            RoutedAudioPlayer player;
            const auto loaded = player.load(path);
            QVERIFY2(!loaded, qPrintable(file.kind));
            // Rejection is reported as an Open failure, and play() fails too because nothing was
            // loaded.
            QCOMPARE(loaded.error().operation, AudioFileError::Operation::Open);
            QVERIFY(!player.play());
        }
        // Checked after every file has been tried, so no file in the set made a connection.
        QCOMPARE(listener.connections(), 0);
    }

    void withoutAFileNothingPlays()
    {
        RoutedAudioPlayer player;
        ScopedTraceCapture capture;
        const auto played = player.play();
        QVERIFY(!played);
        QCOMPARE(played.error().kind, RoutedAudioPlayerError::Kind::NoFileLoaded);
        QCOMPARE(played.error().description(), QStringLiteral("No audio file is loaded."));
        // A seek without a file only traces the error. The position stays at 0.
        player.seek(0.5);
        QCOMPARE(capture->messages(), QStringList{"RoutedAudioPlayer ERROR: No audio file is loaded."});
        QCOMPARE(player.currentTime(), 0.0);

        // A failed load leaves no URL and no file behind.
        const auto loaded = player.load(QStringLiteral("/nonexistent/take.wav"));
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().operation, AudioFileError::Operation::Open);
        QCOMPARE(player.loadedURL(), std::nullopt);
        QVERIFY(!player.audioFile());
    }

    void playsTheLoadedFileOnTheBoundDevice()
    {
        int completions = 0;
        auto player = loadedPlayer(&completions);
        QVERIFY(player);
        QCOMPARE(player->audioFile()->length, toneFrames);
        // The 16-bit tone decodes as 44100 Hz mono.
        QCOMPARE(player->audioFile()->format, (AudioFormat{44100, 1}));
        QVERIFY(player->setOutputDeviceID(studioDevice));
        QVERIFY(player->play());
        // The device is bound before the output starts, and the scheduled segment covers the whole
        // file from frame 0.
        QCOMPARE(outputs->script().calls,
                 (QStringList{"1:stopNode", "1:format 44100/1", "1:setDevice 7", "1:start", "1:stopNode",
                              "1:schedule 0+44100", "1:play"}));
        QCOMPARE(engine().segment()->path, tone);
        QVERIFY(player->isPlaybackActive());

        engine().setPlayerFrames(11025);
        // 11025 frames at 44100 Hz is 0.25 s.
        QCOMPARE(player->currentTime(), 0.25);
        engine().finishSegment();
        // Completion is delivered asynchronously, so the test waits for the counter instead of
        // checking at once.
        QVERIFY(waitUntil([&] { return completions == 1; }));
        QVERIFY(!player->isPlaybackActive());
        // After completion the position reports the file's end, 1.0 s, rather than returning to 0.
        QCOMPARE(player->currentTime(), 1.0);

        // Played to its end, it completes again at once without a seek.
        QVERIFY(player->play());
        // currentTime stays at 1.0 across the replay, and a second completion follows.
        QVERIFY(waitUntil([&] { return completions == 2; }));
        QCOMPARE(player->currentTime(), 1.0);
    }

    void dropsCompletionsOfEarlierSchedules_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("stop") << QStringLiteral("stop");
        QTest::newRow("seek") << QStringLiteral("seek");
        QTest::newRow("new schedule") << QStringLiteral("play");
        QTest::newRow("rebuilt output") << QStringLiteral("default output");
    }

    void dropsCompletionsOfEarlierSchedules()
    {
        QFETCH(QString, after);
        int completions = 0;
        auto player = loadedPlayer(&completions);
        QVERIFY(player->setOutputDeviceID(studioDevice));
        QVERIFY(player->play());
        // Keeps the first schedule's completion callback, so it can be fired after the player has
        // moved on.
        const AudioOutput::PlayedBack stale = engine().playedBack();
        if (after == u"stop") {
            player->stop();
        } else if (after == u"seek") {
            player->seek(0.5);
        } else if (after == u"play") {
            player->stop();
            QVERIFY(player->play());
        } else {
            // Returning to the default from a bound device rebuilds the output, so a second one
            // exists.
            QVERIFY(player->setOutputDeviceID(std::nullopt));
            QCOMPARE(outputs->made(), 2);
        }
        // Firing the stale callback must have no effect in every row: each action above replaced
        // the schedule or the output, and only the newest schedule's completion counts.
        stale({});
        processPendingEvents();
        QCOMPARE(completions, 0);
    }

    void seeksByFraction_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<qint64>("startFrame");
        // Fractions clamp to the range 0 to 1 of the 44100 frames, and NaN maps to 0. 1/3 × 44100
        // = 14700.
        QTest::newRow("below 0, stopped") << -0.5 << false << qint64(0);
        QTest::newRow("a quarter, stopped") << 0.25 << false << qint64(11025);
        QTest::newRow("a third, playing") << 1.0 / 3 << true << qint64(14700);
        QTest::newRow("above 1, stopped") << 2.0 << false << toneFrames;
        QTest::newRow("not a number") << std::nan("") << false << qint64(0);
    }

    void seeksByFraction()
    {
        QFETCH(double, fraction);
        QFETCH(bool, playing);
        QFETCH(qint64, startFrame);
        int completions = 0;
        auto player = loadedPlayer(&completions);
        if (playing)
            QVERIFY(player->play());
        outputs->script().calls.clear();
        player->seek(fraction);
        // The scheduled start frame moves whether or not the player was playing.
        QCOMPARE(player->scheduledStartFrame(), startFrame);
        if (playing) {
            // Resumed at once from the new frame.
            QCOMPARE(engine().segment()->startFrame, startFrame);
            // The resumed segment covers the rest of the file: for the third row, 44100 − 14700 =
            // 29400 frames.
            QCOMPARE(engine().segment()->frameCount, toneFrames - startFrame);
            QVERIFY(player->isPlaybackActive());
            QCOMPARE(outputs->script().calls.last(), QStringLiteral("1:play"));
        } else {
            // Only the start moves; play() begins there.
            QCOMPARE(outputs->script().calls, QStringList{"1:stopNode"});
            // For the quarter row, 11025 / 44100 = 0.25 s, read without playing.
            QCOMPARE(player->currentTime(), double(startFrame) / 44100);
        }
    }

    void seekingToTheEndWhilePlayingCompletesAtOnce()
    {
        int completions = 0;
        auto player = loadedPlayer(&completions);
        QVERIFY(player->play());
        ScopedTraceCapture capture;
        // Seeking to 1.0 schedules zero frames at frame 44100, as the trace line below records.
        player->seek(1.0);
        QCOMPARE(completions, 0);
        processPendingEvents();
        // The completion is posted rather than called inside seek, so it counts only after pending
        // events run.
        QCOMPARE(completions, 1);
        QVERIFY(capture->messages().contains(QStringLiteral("RoutedAudioPlayer scheduling file frames=0 at=44100")));
    }

    void bindsTheDeviceOrReportsWhyNot_data()
    {
        QTest::addColumn<bool>("outputUnit");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        // With status 5, setDeviceID fails and the AudioUnitSetProperty fallback fails as well.
        // Without an output unit, the fallback cannot run at all, which gives a different error
        // kind.
        QTest::newRow("refused twice") << true << int(RoutedAudioPlayerError::Kind::AudioUnitSetPropertyFailed)
                                       << QStringLiteral("Could not bind output device 7 with AudioUnitSetProperty. "
                                                         "OSStatus: 5");
        QTest::newRow("no output unit") << false << int(RoutedAudioPlayerError::Kind::OutputAudioUnitUnavailable)
                                        << QStringLiteral("The output audio unit is unavailable.");
    }

    void bindsTheDeviceOrReportsWhyNot()
    {
        QFETCH(bool, outputUnit);
        QFETCH(int, kind);
        QFETCH(QString, description);
        int completions = 0;
        auto player = loadedPlayer(&completions);
        outputs->script().setDeviceStatus = 5;
        outputs->script().hasOutputUnit = outputUnit;
        ScopedTraceCapture capture;
        const auto bound = player->setOutputDeviceID(studioDevice);
        QVERIFY(!bound);
        QCOMPARE(int(bound.error().kind), kind);
        QCOMPARE(bound.error().description(), description);
        // In both rows, setDeviceID's failure is traced before the fallback's outcome decides the
        // returned error.
        QVERIFY(capture->messages().contains(
            QStringLiteral("RoutedAudioPlayer ERROR: setDeviceID failed for deviceID=7, falling back to "
                           "AudioUnitSetProperty: No such entity")));
        // The device stays requested: play() tries it again.
        QCOMPARE(player->outputDeviceID(), std::optional(studioDevice));
        // The requested and applied ids differ while binding has failed.
        QCOMPARE(player->appliedOutputDeviceID(), std::nullopt);
        outputs->script().setDeviceStatus = 0;
        outputs->script().hasOutputUnit = true;
        // With the statuses restored, play() binds the still-requested device and the output
        // reports it.
        QVERIFY(player->play());
        QCOMPARE(player->appliedOutputDeviceID(), std::optional(studioDevice));
        QCOMPARE(engine().device(), std::optional(studioDevice));
    }

    void returnsToTheDefaultOutputOnlyFromABoundDevice()
    {
        int completions = 0;
        auto player = loadedPlayer(&completions);
        // Asking for the default while nothing is bound keeps the first output: no rebuild
        // happens.
        QVERIFY(player->setOutputDeviceID(std::nullopt));
        QCOMPARE(outputs->made(), 1);
        QVERIFY(player->setOutputDeviceID(studioDevice));
        // Leaving a bound device rebuilds the output, so made() goes from 1 to 2.
        QVERIFY(player->setOutputDeviceID(std::nullopt));
        QCOMPARE(outputs->made(), 2);
        // The new output plays the loaded file's format on the default.
        QCOMPARE(engine().format(), (AudioFormat{44100, 1}));
        QCOMPARE(engine().device(), std::nullopt);
    }

    void anOutputThatWillNotStartFailsPlay()
    {
        int completions = 0;
        auto player = loadedPlayer(&completions);
        // A nonzero start status makes the output refuse to start, so play() returns an error and
        // nothing becomes active.
        outputs->script().startStatus = 6;
        const auto played = player->play();
        QVERIFY(!played);
        QCOMPARE(played.error().kind, RoutedAudioPlayerError::Kind::EngineStartFailed);
        QCOMPARE(played.error().description(), QStringLiteral("The audio output could not start: Connection refused"));
        QVERIFY(!player->isPlaybackActive());
    }

    void aVanishedDeviceHandsPlaybackToTheDefaultAtTheSameSecond()
    {
        int completions = 0;
        auto player = loadedPlayer(&completions);
        QVERIFY(player->setOutputDeviceID(studioDevice));
        QVERIFY(player->play());
        // 22050 of 44100 frames is 0.5 s, the position at which playback should resume.
        engine().setPlayerFrames(22050);
        system->hardware->removeDevice(studioDevice);
        ScopedTraceCapture capture;
        // The configuration change arrives while the bound device is gone. The handover runs on
        // the event loop, hence the processing step.
        engine().changeConfiguration();
        processPendingEvents();

        QCOMPARE(outputs->made(), 2);
        QCOMPARE(engine().device(), std::nullopt);
        // The replacement output plays on the system default from frame 22050, and the requested
        // device is dropped.
        QCOMPARE(engine().segment()->startFrame, qint64(22050));
        QVERIFY(engine().isNodePlaying());
        QVERIFY(player->isPlaybackActive());
        QCOMPARE(player->outputDeviceID(), std::nullopt);
        QVERIFY(capture->messages().contains(QStringLiteral(
            "RoutedAudioPlayer bound output disappeared; falling back to system default and resuming at 0.5s, "
            "deviceID=7")));
        // The resumed segment's completion still reaches the handler, so the handover leaves
        // completions intact.
        engine().finishSegment();
        QVERIFY(waitUntil([&] { return completions == 1; }));
    }

    void aConfigurationChangeWithoutLossOnlyTraces_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("deviceGone");
        // Each row lacks one condition for a handover: the player is not playing, it has no bound
        // device, or its device is still present.
        QTest::newRow("not playing") << false << true << true;
        QTest::newRow("on the default output") << true << false << true;
        QTest::newRow("device still there") << true << true << false;
    }

    void aConfigurationChangeWithoutLossOnlyTraces()
    {
        QFETCH(bool, playing);
        QFETCH(bool, bound);
        QFETCH(bool, deviceGone);
        int completions = 0;
        auto player = loadedPlayer(&completions);
        if (bound)
            QVERIFY(player->setOutputDeviceID(studioDevice));
        if (playing)
            QVERIFY(player->play());
        if (deviceGone)
            system->hardware->removeDevice(studioDevice);
        ScopedTraceCapture capture;
        engine().changeConfiguration();
        processPendingEvents();
        // No new output is made, and the only player trace is the configuration notice.
        QCOMPARE(outputs->made(), 1);
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("RoutedAudioPlayer")),
                 QStringList{"RoutedAudioPlayer engine configuration changed"});
        QCOMPARE(completions, 0);
    }

    // The default output failing (its sink gone with nothing to take its
    // streams, the server lost) is handled like a vanished device, and an
    // output that cannot be replaced ends playback instead of leaving it
    // running silently for good.
    void aLostOutputIsReplacedOnceThenGivenUp_data()
    {
        QTest::addColumn<bool>("replacementStarts");
        QTest::addColumn<bool>("replacementFails");
        QTest::addColumn<int>("made");
        QTest::addColumn<int>("completions");
        // A working replacement keeps playing with no completion. A replacement that will not
        // start, or that is itself lost, ends playback with one completion. Both failing rows
        // still make only two outputs, so a lost replacement is not replaced again.
        QTest::newRow("replaced") << true << false << 2 << 0;
        QTest::newRow("replacement will not start") << false << false << 2 << 1;
        QTest::newRow("replacement lost before it played") << true << true << 2 << 1;
    }

    void aLostOutputIsReplacedOnceThenGivenUp()
    {
        QFETCH(bool, replacementStarts);
        QFETCH(bool, replacementFails);
        QFETCH(int, made);
        QFETCH(int, completions);
        int completed = 0;
        auto player = loadedPlayer(&completed);
        QVERIFY(player->play());
        if (!replacementStarts)
            outputs->script().startStatus = 6;
        // Passing true makes this a change in which the output itself is lost, so even this
        // unbound player on the default replaces it.
        engine().changeConfiguration(true);
        processPendingEvents();
        if (replacementFails) {
            engine().changeConfiguration(true);
            processPendingEvents();
        }
        QCOMPARE(outputs->made(), made);
        QCOMPARE(completed, completions);
        // Playback stays active only in the row where no completion fired.
        QCOMPARE(player->isPlaybackActive(), completions == 0);
    }

    void aSeekThatCannotRestartTheOutputIsReported_data()
    {
        QTest::addColumn<bool>("failureHandler");
        QTest::newRow("to the failure handler") << true;
        QTest::newRow("as the end, without one") << false;
    }

    void aSeekThatCannotRestartTheOutputIsReported()
    {
        QFETCH(bool, failureHandler);
        int completions = 0;
        auto player = loadedPlayer(&completions);
        std::optional<RoutedAudioPlayerError> failed;
        if (failureHandler)
            player->setFailureHandler([&](const RoutedAudioPlayerError &error) { failed = error; });
        QVERIFY(player->play());
        // The running output is marked failed and restarts return a nonzero status, so the seek
        // cannot resume.
        engine().setFailed(true);
        outputs->script().startStatus = 11;
        player->seek(0.5);
        // Playback is inactive as soon as seek returns, while the report itself comes later
        // through the event loop.
        QVERIFY(!player->isPlaybackActive());
        processPendingEvents();
        // With a handler, the failure arrives as EngineStartFailed and no completion fires.
        // Without one, the same failure is delivered as a completion.
        if (failureHandler) {
            QVERIFY(failed);
            QCOMPARE(failed->kind, RoutedAudioPlayerError::Kind::EngineStartFailed);
            QCOMPARE(completions, 0);
        } else {
            QCOMPARE(completions, 1);
        }
        // A stop before the report arrives settles it.
        failed.reset();
        completions = 0;
        QVERIFY(player->play());
        player->seek(0.25);
        // A stop before events run must drop the seek's pending report, so neither the handler nor
        // the completion fires.
        player->stop();
        processPendingEvents();
        QVERIFY(!failed);
        QCOMPARE(completions, 0);
    }

    void compressedAudioLearnsItsLengthAtItsEnd()
    {
        // An MP3 fixture, whose length is only estimated when it loads.
        const QString mp3 = AudioFixtures::shared().serviceAudioFile(QStringLiteral("mp3_44100_128"));
        QVERIFY2(!mp3.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        RoutedAudioPlayer player;
        int completions = 0;
        player.setCompletionHandler([&] { ++completions; });
        QVERIFY(player.load(mp3));
        QVERIFY(!player.audioFile()->lengthIsExact);
        QVERIFY(player.audioFile()->length > 0);
        QVERIFY(player.play());
        // An estimate may fall short of the file: the segment runs to its end.
        QCOMPARE(engine().segment()->frameCount, std::numeric_limits<qint64>::max());
        // The output reports 60000 frames at the segment's end, and the player adopts that as the
        // file's exact length.
        engine().finishSegment({qint64(60000)});
        QVERIFY(waitUntil([&] { return completions == 1; }));
        QCOMPARE(player.audioFile()->length, qint64(60000));
        QVERIFY(player.audioFile()->lengthIsExact);
        // 60000 / 44100 is about 1.36 s.
        QCOMPARE(player.currentTime(), 60000.0 / 44100);
    }

    void aFileOfNoFramesCompletesAtOnce()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty.wav"));
        // A WAV file of no samples at 48000 Hz mono 16-bit. finish() completes it before loading.
        auto writer = AudioFiles::shared()->createWAV(empty, WAVFileSettings{48000, 1, 16});
        QVERIFY(writer && (*writer)->finish());
        RoutedAudioPlayer player;
        int completions = 0;
        player.setCompletionHandler([&] { ++completions; });
        QVERIFY(player.load(empty));
        QCOMPARE(player.audioFile()->length, qint64(0));
        QVERIFY(player.play());
        // Its header states no length, so the output plays it to its end,
        // which comes at once.
        if (engine().segment())
            engine().finishSegment({qint64(0)});
        // Whichever path the output took, exactly one completion arrives and the length becomes
        // exact at 0.
        QVERIFY(waitUntil([&] { return completions == 1; }));
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(player.audioFile()->lengthIsExact);
    }

    void positionHelpers()
    {
        // A length of 0 maps any fraction to frame 0, and 0.999999 of 10 frames floors to 9 rather
        // than rounding up to 10.
        QCOMPARE(RoutedAudioPlayer::frameForFraction(0.5, 0), qint64(0));
        QCOMPARE(RoutedAudioPlayer::frameForFraction(0.999999, 10), qint64(9));
        // The arguments are seconds, sample rate and length. A rate of 0 gives 0, negative time
        // clamps to 0, 1.5 s at 48000 Hz is 72000, and 9 s clamps to the 96000-frame length.
        QCOMPARE(RoutedAudioPlayer::frameForSeconds(2.0, 0, 100), qint64(0));
        QCOMPARE(RoutedAudioPlayer::frameForSeconds(-1, 48000, 96000), qint64(0));
        QCOMPARE(RoutedAudioPlayer::frameForSeconds(1.5, 48000, 96000), qint64(72000));
        QCOMPARE(RoutedAudioPlayer::frameForSeconds(9, 48000, 96000), qint64(96000));
    }
};

QTEST_GUILESS_MAIN(TestRoutedAudioPlayer)
#include "tst_RoutedAudioPlayer.moc"
