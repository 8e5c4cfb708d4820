// The direction recorder against a real sound server of the test's own: a
// source carrying a known tone (a null sink fed by paplay, its monitor
// remapped as a source) is recorded through the chosen-input switch; the
// file is checked by Python's wave module and sox, the default source by
// pactl; and a recording process killed part way leaves a file that opens.

#include "audio/AudioRecorder.h"
#include "platform/system/Preferences.h"
#include "platform/audio/PulseAudioFileRecorder.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "service/AudioChecks.h"
#include "support/EventWait.h"
#include "support/ExternalTool.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>

using namespace quillora;
using namespace quillora::test;

namespace {

// The frequency with the most energy, as sox's spectrum says.
double dominantFrequency(const QString &path)
{
    // sox writes its statistics to standard error, so the spectrum is read from run.errors; with
    // -freq each spectrum line is a frequency and a magnitude, and the loop keeps the frequency
    // whose magnitude is largest.
    const ToolRun run = runTool(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("stat"),
                                                        QStringLiteral("-freq")});
    // best starts at 0, so only a positive magnitude is taken; if none is found the result stays
    // -1, which fails every frequency check below.
    double best = 0;
    double frequency = -1;
    for (const QByteArray &line : run.errors.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool isFrequency = false;
        bool isMagnitude = false;
        // value() gives an empty array past the end, so a short line converts with the flag false
        // instead of reading out of range.
        const double f = fields.value(0).toDouble(&isFrequency);
        const double magnitude = fields.value(1).toDouble(&isMagnitude);
        // Only lines of exactly two numbers count, which leaves out sox's labelled statistics
        // lines; on equal magnitudes the first frequency seen wins.
        if (fields.size() == 2 && isFrequency && isMagnitude && magnitude > best) {
            best = magnitude;
            frequency = f;
        }
    }
    return frequency;
}

} // namespace

// QtTest runs initTestCase once, init before each test slot, the slots in the order declared, and
// cleanupTestCase at the end; the tests share the server, the feed and the default-source state.
class TestAudioRecorderOnServer : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    // Every pactl query, the hardware object and the recorder factory are pointed at this server's
    // address, so the user's own sound server is never touched.
    std::unique_ptr<PrivatePulseServer> server;
    // Kept as a member so the shared preferences can be put back after the killed-recording test
    // swaps in the helper's file.
    std::shared_ptr<Preferences> preferences;
    // Plays the tone into the feed sink for the whole run; tone_mic, the monitor remapped as a
    // source, carries it.
    QProcess feed;
    QString tone;

    // Asks the private server which source is the default, so a test can tell whether the recorder
    // switched it or put it back.
    std::optional<QString> defaultSource() const
    {
        return runPactl({QStringLiteral("get-default-source")}, server->address());
    }

private slots:
    void initTestCase()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        tone = folder.filePath(QStringLiteral("tone.wav"));
        // A 30 second mono 16-bit sine at 1000 Hz and half volume, sampled at 48000 Hz; paplay
        // plays it once, so it feeds the sink for 30 seconds of playback.
        const ToolRun made = runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                                             QStringLiteral("48000"), QStringLiteral("-c"),
                                                             QStringLiteral("1"), QStringLiteral("-b"),
                                                             QStringLiteral("16"), tone, QStringLiteral("synth"),
                                                             QStringLiteral("30"), QStringLiteral("sine"),
                                                             QStringLiteral("1000"), QStringLiteral("vol"),
                                                             QStringLiteral("0.5")});
        QVERIFY2(made.succeeded(), qPrintable(made.describe()));
        // Its own server: the recorder switches the default source, which
        // other tests must not see.
        server = std::make_unique<PrivatePulseServer>(std::vector<PulseCommand>{
            nullSink(QStringLiteral("feed"), QStringLiteral("Tone Feed")),
            remapSource(QStringLiteral("tone_mic"), QStringLiteral("feed.monitor"), QStringLiteral("Tone Mic")),
            nullSource(QStringLiteral("room_mic"), QStringLiteral("Room Mic")),
            nullSource(QStringLiteral("booth_mic"), QStringLiteral("Booth Mic")),
            setDefaultSource(QStringLiteral("room_mic"))});
        // The server must be up before its address is handed to anything below.
        QVERIFY2(server->start(), qPrintable(server->problem()));
        // Preferences live in the temporary folder and are made shared, so the recorder reads the
        // chosen input and writes any pending restore there.
        preferences = std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini")));
        Preferences::setShared(preferences);
        PulseAudioHardware::Options hardware;
        hardware.server = server->address();
        // Hardware queries and file recording both go to the private server.
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>(hardware));
        PulseAudioFileRecorder::Options recording;
        recording.server = server->address();
        AudioFileRecorder::setFactory(PulseAudioFileRecorder::factory(recording));
        // The tone plays into the feed for the whole test.
        feed.start(QStringLiteral("paplay"),
                   {QStringLiteral("--server=") + server->address(), QStringLiteral("--device=feed"), tone});
        // This only shows that paplay launched, not that sound has reached the sink yet.
        QVERIFY(feed.waitForStarted());
    }

    void cleanupTestCase()
    {
        // The feed goes first, while the server it plays into still exists; the shared objects are
        // cleared before the server itself is reset.
        feed.kill();
        feed.waitForFinished();
        AudioFileRecorder::setFactory(nullptr);
        AudioHardware::setShared(nullptr);
        Preferences::setShared(nullptr);
        server.reset();
    }

    void init()
    {
        // The applied-route count is static, so a test that failed part way could leave it raised;
        // it is drained to zero before each test.
        while (AudioRecorder::activeAppliedInputRouteCount() > 0)
            AudioRecorder::markAppliedInputRouteInactive();
        // Each test starts with tone_mic chosen; the server-loss test removes this key for itself.
        preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("tone_mic"));
    }

    void recordsTheChosenInput()
    {
        AudioRecorder recorder;
        recorder.startRecording();
        QVERIFY2(recorder.isRecording(), qPrintable(recorder.errorMessage().value_or(QString())));
        // While recording, the chosen input is the server's default; after the stop the earlier
        // default, room_mic, is back and no pending restore is left in the preferences.
        QCOMPARE(defaultSource(), std::optional(QStringLiteral("tone_mic")));
        QVERIFY(waitUntil([&] { return recorder.recordingDuration() >= 1.0; }));
        const auto taken = recorder.stopRecording();
        QVERIFY(taken);
        QCOMPARE(defaultSource(), std::optional(QStringLiteral("room_mic")));
        QVERIFY(!preferences->contains(PreferenceKey::pendingInputRouteRestoreDeviceUID));

        const WaveFacts facts = readWave(taken->path);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.channels, 1);
        QCOMPARE(facts.sampleWidth, 2);
        // The file is written at 44100 Hz although the tone was made at 48000; the length check
        // below allows 1%, 441 frames, so a 2.0 s recording must hold 87759 to 88641 frames.
        QCOMPARE(facts.rate, 44100);
        // The length handed over is the file's, whatever the stop still took in.
        QVERIFY2(std::abs(facts.frames - taken->durationSeconds * 44100) < 0.01 * 44100,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(facts.frames).arg(taken->durationSeconds)));
        const double frequency = dominantFrequency(taken->path);
        // A 15 Hz margin either side of the 1000 Hz tone.
        QVERIFY2(std::abs(frequency - 1000) < 15, qPrintable(QString::number(frequency)));
        QFile::remove(taken->path);
    }

    void leavesADefaultChosenDuringTheRecordingAlone()
    {
        AudioRecorder recorder;
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        // The default is changed by hand during the recording; the stop must leave booth_mic as it
        // is rather than go back to room_mic.
        QVERIFY(makeDefault(setDefaultSource(QStringLiteral("booth_mic")), server->address()));
        const auto taken = recorder.stopRecording();
        QVERIFY(taken);
        QCOMPARE(defaultSource(), std::optional(QStringLiteral("booth_mic")));
        QVERIFY(!preferences->contains(PreferenceKey::pendingInputRouteRestoreDeviceUID));
        QFile::remove(taken->path);
        // The later tests expect room_mic as the default again.
        QVERIFY(makeDefault(setDefaultSource(QStringLiteral("room_mic")), server->address()));
    }

    void aKilledRecordingLeavesAFileThatOpens()
    {
        // The helper keeps its own preferences file, so the pending restore it writes before being
        // killed can be read back afterwards.
        const QString helperPreferences = folder.filePath(QStringLiteral("helper.ini"));
        QProcess helper;
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        // The helper gets the server address, its preferences path and the input to choose, and
        // reports "file <path>" and "seconds <n>" lines on standard output.
        helper.start(QStringLiteral(QUILLORA_RECORD_UNTIL_KILLED),
                     {server->address(), helperPreferences, QStringLiteral("tone_mic")});
        QVERIFY(helper.waitForStarted());
        QString path;
        double seconds = 0;
        QByteArray pending;
        // Output may arrive split mid-line, so it piles up in pending and only whole lines are
        // taken; waiting ends once two seconds are reported or the helper has exited.
        const auto readReports = [&] {
            pending += helper.readAllStandardOutput();
            while (pending.contains('\n')) {
                const qsizetype end = pending.indexOf('\n');
                const QByteArray line = pending.left(end);
                // Drops the line and its newline, so the next search starts on the following line.
                pending.remove(0, end + 1);
                if (line.startsWith("file "))
                    path = QString::fromUtf8(line.mid(5));
                else if (line.startsWith("seconds "))
                    seconds = line.mid(8).toDouble();
            }
            return seconds >= 2.0 || helper.state() != QProcess::Running;
        };
        // Waits up to 20000 ms.
        QVERIFY(waitUntil(readReports, 20000));
        // A helper that exited early shows its standard error as the failure message.
        QVERIFY2(helper.state() == QProcess::Running, helper.readAllStandardError().constData());
        // The switch the helper made is seen from outside while it runs.
        QCOMPARE(defaultSource(), std::optional(QStringLiteral("tone_mic")));
        // kill() gives the process no chance to close its file, so whatever opens afterwards was
        // already on disk.
        helper.kill();
        QVERIFY(helper.waitForFinished());
        QVERIFY(!path.isEmpty());

        // What was recorded up to the last second before the kill is there.
        const WaveFacts facts = readWave(path);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.channels, 1);
        QCOMPARE(facts.sampleWidth, 2);
        QCOMPARE(facts.rate, 44100);
        // Up to one second of the reported time may be missing: for 2.3 s the file must hold at
        // least 57330 frames.
        QVERIFY2(facts.frames >= qint64((seconds - 1.0) * 44100),
                 qPrintable(QStringLiteral("%1 frames after %2 s").arg(facts.frames).arg(seconds)));
        const double frequency = dominantFrequency(path);
        QVERIFY2(std::abs(frequency - 1000) < 15, qPrintable(QString::number(frequency)));
        QFile::remove(path);

        // The switch outlived the process; its next launch puts it back.
        Preferences::setShared(std::make_shared<Preferences>(helperPreferences));
        QVERIFY(Preferences::shared().contains(PreferenceKey::pendingInputRouteRestoreDeviceUID));
        AudioRecorder::restorePendingDefaultInputIfNeeded(QStringLiteral("application launch"));
        Preferences::setShared(preferences);
        QCOMPARE(defaultSource(), std::optional(QStringLiteral("room_mic")));
    }

    // The server goes away while recording: what was recorded is completed
    // and handed over as a recording that ended by itself.
    void aRecordingTheServerEndsIsHandedOver()
    {
        // A second server whose loss leaves the main one and its feed running.
        PrivatePulseServer lost({nullSink(QStringLiteral("feed")),
                                 remapSource(QStringLiteral("tone_mic"), QStringLiteral("feed.monitor")),
                                 setDefaultSource(QStringLiteral("tone_mic"))});
        QVERIFY2(lost.start(), qPrintable(lost.problem()));
        PulseAudioHardware::Options hardware;
        hardware.server = lost.address();
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>(hardware));
        PulseAudioFileRecorder::Options recording;
        recording.server = lost.address();
        AudioFileRecorder::setFactory(PulseAudioFileRecorder::factory(recording));
        // Whenever the test returns, even on a failed check, hardware and recording point back at
        // the main server.
        const auto restore = qScopeGuard([&] {
            PulseAudioHardware::Options own;
            own.server = server->address();
            AudioHardware::setShared(std::make_shared<PulseAudioHardware>(own));
            PulseAudioFileRecorder::Options ownRecording;
            ownRecording.server = server->address();
            AudioFileRecorder::setFactory(PulseAudioFileRecorder::factory(ownRecording));
        });
        // No input is chosen for this test, so the recorder has no input to switch on a server
        // that is about to go away.
        preferences->remove(PreferenceKey::inputDeviceUID);
        QProcess tonePlayer;
        tonePlayer.start(QStringLiteral("paplay"),
                         {QStringLiteral("--server=") + lost.address(), QStringLiteral("--device=feed"), tone});
        QVERIFY(tonePlayer.waitForStarted());

        AudioRecorder recorder;
        std::optional<DirectionRecording> delivered;
        // Records what the recorder hands over when the recording ends without a stop call.
        recorder.setOnSpontaneousFinish([&](const QString &path, double seconds) { delivered = DirectionRecording{path, seconds}; });
        recorder.startRecording();
        QVERIFY2(recorder.isRecording(), qPrintable(recorder.errorMessage().value_or(QString())));
        QVERIFY(waitUntil([&] { return recorder.recordingDuration() >= 0.5; }));
        // The server stops part way through the recording.
        lost.stop();
        QVERIFY(waitUntil([&] { return delivered.has_value(); }));
        tonePlayer.kill();
        tonePlayer.waitForFinished();
        QVERIFY(!recorder.isRecording());
        // The recorder also reports the handed-over file as its recorded result.
        QCOMPARE(recorder.recordedURL(), std::optional(delivered->path));
        const WaveFacts facts = readWave(delivered->path);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        // Up to 4410 frames, a tenth of a second, may be short: for 0.8 s the file must hold at
        // least 30870 frames.
        QVERIFY2(facts.frames >= qint64(delivered->durationSeconds * 44100) - 4410,
                 qPrintable(QStringLiteral("%1 frames for %2 s").arg(facts.frames).arg(delivered->durationSeconds)));
        QFile::remove(delivered->path);
    }

    // The caches disk is full before a recording starts: its file cannot be
    // made, and the user hears that, not that the microphone is at fault.
    void aRecordingTheFullDiskCannotStartSaysSo()
    {
        // Audio file operations go through a shared object that fails on demand; the guard clears
        // it when the test returns.
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(files);
        const auto restore = qScopeGuard([] { AudioFiles::setShared(nullptr); });
        // The next Create call from now fails with ENOSPC, so making the recording's file fails.
        files->failOn(FaultInjectingAudioFiles::Step::Create, files->calls(FaultInjectingAudioFiles::Step::Create) + 1,
                      QStringLiteral("No space left on device"), ENOSPC);
        AudioRecorder recorder;
        recorder.startRecording();
        QVERIFY(!recorder.isRecording());
        // The message names the caches folder and the full disk.
        QCOMPARE(recorder.errorMessage(),
                 std::optional(QStringLiteral("Couldn't start recording. The disk that holds Quillora's caches "
                                              "folder, %1, is full. Free some space on it, then try again.")
                                   .arg(StandardLocations::cachesFolder())));
        // A start that failed leaves the default input where it was.
        QCOMPARE(defaultSource(), std::optional(QStringLiteral("room_mic")));
    }

    // The disk fills up part way: what was written up to the failure is a
    // whole file, offered with the cause in a user's words, and the input
    // is put back.
    void aRecordingTheDiskCutsShortKeepsWhatWasWritten()
    {
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(files);
        const auto restore = qScopeGuard([] { AudioFiles::setShared(nullptr); });
        AudioRecorder recorder;
        // Collects what the interrupted-finish callback passes on.
        struct Offered {
            QString path;
            double seconds = 0;
            QString reason;
        };
        std::optional<Offered> offered;
        bool finished = false;
        // A disk failure must arrive only through the interrupted-finish callback; the
        // spontaneous-finish flag must stay false.
        recorder.setOnSpontaneousFinish([&](const QString &, double) { finished = true; });
        recorder.setOnInterruptedFinish([&](const QString &path, double seconds, const QString &reason) {
            offered = Offered{path, seconds, reason};
        });
        recorder.startRecording();
        QVERIFY2(recorder.isRecording(), qPrintable(recorder.errorMessage().value_or(QString())));
        QVERIFY(waitUntil([&] { return recorder.recordingDuration() >= 0.5; }));
        // The second Write from now fails, so one more write succeeds before the failure.
        files->failOn(FaultInjectingAudioFiles::Step::Write, files->calls(FaultInjectingAudioFiles::Step::Write) + 2,
                      QStringLiteral("No space left on device"), ENOSPC);
        QVERIFY(waitUntil([&] { return offered.has_value(); }));
        QVERIFY(!recorder.isRecording());
        QVERIFY(!finished);
        const QString full = QStringLiteral("The disk that holds Quillora's caches folder, %1, is full.")
                                 .arg(StandardLocations::cachesFolder());
        QCOMPARE(offered->reason, full);
        QCOMPARE(recorder.errorMessage(), std::optional(QStringLiteral("Recording stopped: ") + full));
        // The cut-short file is offered through the callback only, not as the recorder's recorded
        // result.
        QCOMPARE(recorder.recordedURL(), std::nullopt);
        QCOMPARE(defaultSource(), std::optional(QStringLiteral("room_mic")));
        const WaveFacts facts = readWave(offered->path);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        // The file holds exactly the frames for the offered length: 0.75 s gives 33075.
        QCOMPARE(facts.frames, qint64(std::llround(offered->seconds * 44100)));
        QVERIFY(offered->seconds >= 0.5);
        // A wider band than the other tests, 900 to 1100 Hz.
        QVERIFY(dominantFrequency(offered->path) > 900 && dominantFrequency(offered->path) < 1100);
        QFile::remove(offered->path);
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestAudioRecorderOnServer)
#include "tst_AudioRecorderOnServer.moc"
