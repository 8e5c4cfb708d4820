// The routed player against the real sound server: what reaches the chosen
// sink (captured from its monitor by parec and compared by Python), the
// hand-over to the default sink when the chosen one is unloaded mid-play,
// and seeking and stopping while playing.

#include "audio/AudioDeviceEnumerator.h"
#include "audio/RoutedAudioPlayer.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/audio/PulseAudioOutput.h"
#include "platform/system/Preferences.h"
#include "platform/testing/CapturingTraceSink.h"
#include "support/EventWait.h"
#include "support/ExternalTool.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

constexpr int rate = 48000;
constexpr qint64 bytesPerSecond = rate * 4; // float32 mono

// A sink that runs at the files' own format, so nothing is resampled.
PulseCommand plainSink(const QString &name)
{
    PulseCommand command = nullSink(name, QStringLiteral("Player Test Output"));
    command.insert(3, QStringLiteral("rate=48000"));
    command.insert(4, QStringLiteral("channels=1"));
    return command;
}

// What a sink plays, captured from its monitor as raw mono float32 at 48 kHz
// into a file, by a tool we did not write. A silent stream of low latency
// keeps the sink running meanwhile: an idle sink gives its monitor nothing,
// and PulseAudio's null sink renders far ahead for a stream that does not
// ask for low latency, which leaves holes in its monitor when it rewinds.
class MonitorCapture {
public:
    // `server`: empty for the test environment's own.
    MonitorCapture(const QString &sink, const QString &file, const QString &server = {})
        : monitor_(sink + QStringLiteral(".monitor")), file_(file), server_(server)
    {
        const QStringList onServer =
            server.isEmpty() ? QStringList() : QStringList{QStringLiteral("--server=") + server};
        silence_.setStandardInputFile(QStringLiteral("/dev/zero"));
        silence_.start(QStringLiteral("pacat"),
                       onServer + QStringList{QStringLiteral("--playback"), QStringLiteral("--device=") + sink, QStringLiteral("--raw"),
                        QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        parec_.setStandardOutputFile(file);
        parec_.start(QStringLiteral("parec"),
                     onServer + QStringList{QStringLiteral("--device=") + monitor_, QStringLiteral("--raw"),
                      QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                      QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    }
    ~MonitorCapture() { finish(); }

    // The server lists the capture among the monitor's record streams (a
    // sink with nothing to play may deliver nothing to its monitor yet).
    bool waitUntilRunning()
    {
        return pollUntil(
            [this] {
                QString index;
                for (const QString &line : runPactl({QStringLiteral("list"), QStringLiteral("short"),
                                                     QStringLiteral("sources")},
                                                    server_)
                                               .value_or(QString())
                                               .split(u'\n')) {
                    if (line.section(u'\t', 1, 1) == monitor_)
                        index = line.section(u'\t', 0, 0);
                }
                const QStringList outputs = runPactl({QStringLiteral("list"), QStringLiteral("short"),
                                                      QStringLiteral("source-outputs")},
                                                     server_)
                                                .value_or(QString())
                                                .split(u'\n');
                return !index.isEmpty()
                    && std::any_of(outputs.begin(), outputs.end(),
                                   [&](const QString &line) { return line.section(u'\t', 1, 1) == index; })
                    && size() > 0;
            },
            10000, 20);
    }
    qint64 size() const { return QFileInfo(file_).size(); }
    // Lets what is on its way arrive (`moreSeconds` of it, or until nothing
    // more comes), then ends the capture.
    void finish(double moreSeconds = 0.3)
    {
        if (parec_.state() == QProcess::NotRunning && silence_.state() == QProcess::NotRunning)
            return;
        const qint64 target = size() + qint64(moreSeconds * bytesPerSecond);
        qint64 lastSize = -1;
        QElapsedTimer unchanged;
        pollUntil(
            [&] {
                const qint64 now = size();
                if (now != lastSize) {
                    lastSize = now;
                    unchanged.start();
                }
                return now >= target || unchanged.elapsed() > 500;
            },
            10000, 20);
        for (QProcess *process : {&parec_, &silence_}) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    QString monitor_;
    QString file_;
    QString server_;
    QProcess silence_;
    QProcess parec_;
};

// Compares a capture with the file that was played. The take is cut into
// 10 ms windows, each looked for in the capture where the one before it was
// found: matchedFraction is the share found (correlation above 0.98), drift
// how much later the last was found than the first (a sound server that
// misses a cycle on a busy machine plays silence in its place, or loses
// what it held, so a few windows may go missing). heardSeconds is the span
// from the first sound to the last. "runs" are the stretches of sound, each
// with where in the file it starts and ends, read from the pitch of a file
// whose pitch rises by 400 Hz a second from 200 Hz (the servers' channel
// mixing changes levels, not pitch; 40 ms windows; a run breaks at a jump).
const char *const analysis = R"(
import array, json, math, sys, wave
def samples(path):
    if path.endswith('.wav'):
        with wave.open(path, 'rb') as w:
            data = array.array('h'); data.frombytes(w.readframes(w.getnframes()))
            return [v / 32768.0 for v in data]
    raw = open(path, 'rb').read()
    data = array.array('f'); data.frombytes(raw[:len(raw) // 4 * 4])
    return list(data)
def correlation(a, b):
    n = min(len(a), len(b))
    if n < 2:
        return 0
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = math.sqrt(sum((x - ma) ** 2 for x in a)); vb = math.sqrt(sum((y - mb) ** 2 for y in b))
    return cov / (va * vb) if va and vb else 0
capture, take, looking = samples(sys.argv[1]), samples(sys.argv[2]), sys.argv[3]
loud = [i for i, v in enumerate(capture) if abs(v) > 1e-3]
result = {'heard': len(loud) > 0}
if loud:
    first, last = loud[0], loud[-1]
    result['heardSeconds'] = (last - first + 1) / 48000.0
if loud and looking == 'match':
    t0 = next(i for i, v in enumerate(take) if abs(v) > 1e-3)
    W = 480
    offset, start, found, total = first - t0, None, 0, 0
    for k in range(t0, len(take) - W, W):
        total += 1
        window = take[k:k + W]
        guess = k + offset
        if correlation(capture[guess:guess + W], window) < 0.98:
            near = range(max(0, guess - 1500), max(0, guess + 1500))
            guess = max(near, key=lambda g: correlation(capture[g:g + W], window[:120]))
            if correlation(capture[guess:guess + W], window) < 0.98:
                continue
        found += 1
        offset = guess - k
        if start is None:
            start = offset
    result['matchedFraction'] = found / total
    result['drift'] = (offset - start) / 48000.0 if start is not None else 0
if loud and looking == 'runs':
    window = 1920
    runs = []
    for begin in range(0, len(capture) - window, window):
        part = capture[begin:begin + window]
        if math.sqrt(sum(v * v for v in part) / window) < 0.05:
            continue
        # A window with a gap in it (the server missed a cycle) has too few
        # crossings for its pitch: it tells no position.
        if any(max(abs(v) for v in part[k:k + 240]) < 0.01 for k in range(0, window, 240)):
            continue
        crossings = sum(1 for a, b in zip(part, part[1:]) if (a < 0) != (b < 0))
        position = (crossings / (2 * window / 48000.0) - 200) / 400
        # A window the server garbled (a missed cycle) starts a stretch of
        # its own; the stretch before it goes on after it.
        going = [r for r in runs[-3:] if -0.15 < position - r['positions'][-1] < 0.25]
        if going:
            going[-1]['positions'].append(position)
        else:
            runs.append({'positions': [position]})
    # A window at either end of a run may straddle its edge: the inner ones
    # tell where it starts and ends.
    result['runs'] = [{'from': p[1], 'to': max(p[1:-1]), 'seconds': len(p) * window / 48000.0}
                      for p in (r['positions'] for r in runs) if len(p) > 3]
print(json.dumps(result))
)";

} // namespace

class TestRoutedAudioPlayerOnServer : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::shared_ptr<Preferences> preferences;
    QString mixture; // one second of two sines
    QString chirp;    // a sine whose pitch tells the position

    QString makeSignal(const QString &name, const QString &expression, double seconds)
    {
        const QString path = folder.filePath(name);
        const ToolRun run = runTool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expression).arg(seconds), QStringLiteral("-c:a"),
             QStringLiteral("pcm_s16le"), QStringLiteral("-y"), path});
        return run.succeeded() ? path : QString();
    }

    // `looking` is "match" (the windows of the take) or "runs".
    QJsonObject analyse(const QString &capture, const QString &take, const QString &looking)
    {
        const ToolRun run =
            runTool(systemPython(), {QStringLiteral("-c"), QString::fromUtf8(analysis), capture, take, looking});
        if (!run.succeeded())
            return QJsonObject{{"problem", run.describe()}};
        return QJsonDocument::fromJson(run.output).object();
    }

    static bool waitForPosition(RoutedAudioPlayer &player, double seconds)
    {
        return pollUntil([&] { return player.currentTime() >= seconds; });
    }

private slots:
    void initTestCase()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        preferences = std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini")));
        Preferences::setShared(preferences);
        mixture = makeSignal(QStringLiteral("mixture.wav"),
                             QStringLiteral("0.5*sin(2*PI*440*t)+0.3*sin(2*PI*1337*t+1)"), 1.0);
        chirp = makeSignal(QStringLiteral("chirp.wav"), QStringLiteral("0.5*sin(2*PI*(200*t+200*t*t))"), 2.0);
        QVERIFY(!mixture.isEmpty() && !chirp.isEmpty());
    }

    void cleanupTestCase() { Preferences::setShared(nullptr); }

    void playsTheTakeIntoTheChosenSink()
    {
        const QString sink = uniquePulseName(QStringLiteral("quillora_player"));
        LoadedPulseModule module(plainSink(sink));
        QVERIFY(module.isLoaded());
        const auto device = AudioDeviceEnumerator::liveDeviceID(sink);
        QVERIFY(device);
        MonitorCapture capture(sink, folder.filePath(QStringLiteral("chosen.raw")));
        QVERIFY(capture.waitUntilRunning());

        RoutedAudioPlayer player;
        int completions = 0;
        player.setCompletionHandler([&] { ++completions; });
        QVERIFY(player.load(mixture));
        QVERIFY(player.setOutputDeviceID(*device));
        QVERIFY(player.play());
        QVERIFY(waitUntil([&] { return completions == 1; }));
        QCOMPARE(player.currentTime(), 1.0);
        capture.finish();

        const QJsonObject result = analyse(folder.filePath(QStringLiteral("chosen.raw")), mixture, QStringLiteral("match"));
        const QByteArray described = QJsonDocument(result).toJson();
        QVERIFY2(result.value(u"heard").toBool(), described.constData());
        // The take, in order, and as long as it is (less what the server
        // missed on a busy machine).
        QVERIFY2(result.value(u"matchedFraction").toDouble() >= 0.8, described.constData());
        QVERIFY2(std::abs(result.value(u"drift").toDouble()) < 0.1, described.constData());
        QVERIFY2(std::abs(result.value(u"heardSeconds").toDouble() - result.value(u"drift").toDouble() - 1.0) < 0.03,
                 described.constData());
    }

    // On a server of its own: what other tests play on the shared default
    // sink would be heard here too.
    void unloadingTheChosenSinkHandsPlaybackToTheDefault()
    {
        PrivatePulseServer server({plainSink(QStringLiteral("speakers"))});
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY(makeDefault(setDefaultSink(QStringLiteral("speakers")), server.address()));
        const SoundServerInUse inUse(server.address());
        const QString sink = QStringLiteral("vanishing");
        auto module = std::make_unique<LoadedPulseModule>(plainSink(sink), server.address());
        QVERIFY(module->isLoaded());
        const auto device = AudioDeviceEnumerator::liveDeviceID(sink);
        QVERIFY(device);
        MonitorCapture capture(QStringLiteral("speakers"), folder.filePath(QStringLiteral("default.raw")), server.address());
        QVERIFY(capture.waitUntilRunning());

        RoutedAudioPlayer player;
        int completions = 0;
        player.setCompletionHandler([&] { ++completions; });
        QVERIFY(player.load(chirp));
        QVERIFY(player.setOutputDeviceID(*device));
        ScopedTraceCapture trace;
        QVERIFY(player.play());
        QVERIFY(waitForPosition(player, 0.6));
        QVERIFY(module->unload());
        QVERIFY(waitUntil([&] { return completions == 1; }));
        capture.finish();

        const QStringList fallback = trace->messagesStartingWith(
            QStringLiteral("RoutedAudioPlayer bound output disappeared; falling back to system default and resuming at "));
        QCOMPARE(fallback.size(), 1);
        static const QRegularExpression resumingAt(QStringLiteral("resuming at ([0-9.]+)s,"));
        const double resumedAt = resumingAt.match(fallback.first()).captured(1).toDouble();
        QVERIFY2(resumedAt >= 0.5 && resumedAt < 1.5, qPrintable(fallback.first()));
        QCOMPARE(player.outputDeviceID(), std::nullopt);

        // The rest of the take reached the default sink, from where it left.
        const QJsonObject result = analyse(folder.filePath(QStringLiteral("default.raw")), chirp, QStringLiteral("runs"));
        const QJsonArray runs = result.value(u"runs").toArray();
        QVERIFY2(!runs.isEmpty(), qPrintable(QJsonDocument(result).toJson()));
        const QJsonObject resumed = runs.first().toObject();
        QVERIFY2(std::abs(resumed.value(u"from").toDouble() - resumedAt) < 0.15, qPrintable(QJsonDocument(result).toJson()));
        // ... and on to the end of the take.
        QVERIFY2(std::abs(result.value(u"heardSeconds").toDouble() - (2.0 - resumedAt)) < 0.15,
                 qPrintable(QJsonDocument(result).toJson()));
    }

    void seeksAndStopsWhilePlaying()
    {
        const QString sink = uniquePulseName(QStringLiteral("quillora_seeking"));
        LoadedPulseModule module(plainSink(sink));
        QVERIFY(module.isLoaded());
        const auto device = AudioDeviceEnumerator::liveDeviceID(sink);
        QVERIFY(device);
        RoutedAudioPlayer player;
        int completions = 0;
        player.setCompletionHandler([&] { ++completions; });
        QVERIFY(player.load(chirp));
        QVERIFY(player.setOutputDeviceID(*device));

        {
            MonitorCapture capture(sink, folder.filePath(QStringLiteral("seek.raw")));
            QVERIFY(capture.waitUntilRunning());
            QVERIFY(player.play());
            QVERIFY(waitForPosition(player, 0.4));
            player.seek(0.75);
            QVERIFY(player.currentTime() >= 1.5);
            QVERIFY(waitUntil([&] { return completions == 1; }));
            capture.finish();
        }
        QJsonObject result = analyse(folder.filePath(QStringLiteral("seek.raw")), chirp, QStringLiteral("runs"));
        QJsonArray runs = result.value(u"runs").toArray();
        // From the start to the seek, then from three quarters to the end
        // (positions are read to a few hundredths of a second). A busy
        // server may break the stretch before the seek into pieces, but
        // none of them reaches where the seek went.
        const QByteArray described = QJsonDocument(result).toJson();
        QVERIFY2(runs.size() >= 2, described.constData());
        QVERIFY2(runs.first().toObject().value(u"from").toDouble() < 0.15, described.constData());
        for (qsizetype i = 0; i + 1 < runs.size(); ++i)
            QVERIFY2(runs.at(i).toObject().value(u"to").toDouble() < 1.0, described.constData());
        const QJsonObject after = runs.last().toObject();
        QVERIFY2(std::abs(after.value(u"from").toDouble() - 1.5) < 0.15, described.constData());
        QVERIFY2(std::abs(after.value(u"to").toDouble() - 2.0) < 0.15, described.constData());
        QVERIFY2(std::abs(after.value(u"seconds").toDouble() - 0.5) < 0.1, described.constData());

        {
            MonitorCapture capture(sink, folder.filePath(QStringLiteral("stop.raw")));
            QVERIFY(capture.waitUntilRunning());
            player.seek(0);
            QVERIFY(player.play());
            QVERIFY(waitForPosition(player, 0.3));
            const double stoppedAt = player.currentTime();
            player.stop();
            capture.finish(0.5);
            result = analyse(folder.filePath(QStringLiteral("stop.raw")), chirp, QStringLiteral("runs"));
            runs = result.value(u"runs").toArray();
            QVERIFY2(!runs.isEmpty(), qPrintable(QJsonDocument(result).toJson()));
            // Nothing more is heard after the stop.
            for (const QJsonValue &run : runs)
                QVERIFY2(run.toObject().value(u"to").toDouble() < stoppedAt + 0.15,
                         qPrintable(QJsonDocument(result).toJson()));
        }
        processPendingEvents();
        QCOMPARE(completions, 1);
    }

    // Playing on the default output, which then goes away: the server moves
    // the stream to another sink, or the player starts again on whatever
    // the default is now; with no sink left at all, playback ends. Either
    // way the end is reported, never left hanging. On a server of its own,
    // since its default sink goes.
    void losingTheDefaultOutputNeverLeavesPlaybackHanging_data()
    {
        QTest::addColumn<bool>("anotherSink");
        QTest::newRow("another sink remains") << true;
        QTest::newRow("no sink remains") << false;
    }

    void losingTheDefaultOutputNeverLeavesPlaybackHanging()
    {
        QFETCH(bool, anotherSink);
        PrivatePulseServer server(anotherSink ? std::vector<PulseCommand>{nullSink(QStringLiteral("spare"))}
                                              : std::vector<PulseCommand>{});
        QVERIFY2(server.start(), qPrintable(server.problem()));
        auto main = std::make_unique<LoadedPulseModule>(nullSink(QStringLiteral("main")), server.address());
        QVERIFY(main->isLoaded());
        QVERIFY(makeDefault(setDefaultSink(QStringLiteral("main")), server.address()));
        const SoundServerInUse inUse(server.address());

        RoutedAudioPlayer player;
        int completions = 0;
        player.setCompletionHandler([&] { ++completions; });
        QVERIFY(player.load(chirp));
        QVERIFY(player.play());
        QVERIFY(pollUntil([&] { return player.currentTime() >= 0.3; }));
        QVERIFY(main->unload());
        QVERIFY(waitUntil([&] { return completions == 1; }, 15000));
        QVERIFY(!player.isPlaybackActive());
    }
};

QTEST_GUILESS_MAIN(TestRoutedAudioPlayerOnServer)
#include "tst_RoutedAudioPlayerOnServer.moc"
