// The waveform of an audio file: 200 peak bars of its first channel, checked
// against the same bars computed by Python from the samples as Python's wave
// module (or ffmpeg's command line, for compressed audio) reads them; the
// lengths that decide the bar size; failures; the trace; and a controller
// that reads the bars of its takes itself.

#include "ControllerFixture.h"

#include "document/ProjectController.h"
#include "document/WaveformExtraction.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/ExternalTool.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// The bars as the waveform view expects them, from samples read by Python:
//   bars wave PATH            a WAV file through the wave module
//   bars f32 CHANNELS         interleaved 32-bit floats on standard input
//   make KIND PATH N C EXPR   writes a 48 kHz 16-bit file of N frames and C
//                             channels whose sample of frame k, channel c is
//                             EXPR; prints the bars of the frames it holds.
//                             KIND: "wav"; "cut" (a WAV cut off part way
//                             through frame 0.6 N, its header left claiming
//                             all N); "aiff-overstated" (an AIFF whose header
//                             claims twice the frames it holds).
const QString referenceScript = QStringLiteral(R"(
import array, json, struct, sys, wave

def bars(samples, count=200):
    n = len(samples)
    per = max(1, n // count)
    out = []
    for i in range(count):
        start = i * per
        if start >= n:
            break
        out.append(max([abs(s) for s in samples[start:min(start + per, n)]] + [0.0]))
    top = max(out, default=0.0)
    return [b / top for b in out] if top > 0 else out

def wave_channel0(path):
    with wave.open(path, 'rb') as w:
        channels, width = w.getnchannels(), w.getsampwidth()
        data = w.readframes(w.getnframes())
    step = channels * width
    if width == 1:
        return [(data[i] - 128) / 128.0 for i in range(0, len(data) - step + 1, step)]
    scale = float(1 << (8 * width - 1))
    return [int.from_bytes(data[i:i + width], 'little', signed=True) / scale
            for i in range(0, len(data) - step + 1, step)]

def aiff(path, frames, channels, stated):
    data = b''.join(struct.pack('>%dh' % channels, *f) for f in frames)
    rate = bytes.fromhex('400EBB80000000000000')  # 48000 as an 80-bit extended float
    comm = struct.pack('>hIh', channels, stated, 16) + rate
    ssnd = struct.pack('>II', 0, 0) + data
    body = b'AIFF' + b'COMM' + struct.pack('>I', len(comm)) + comm + b'SSND' + struct.pack('>I', len(ssnd)) + ssnd
    with open(path, 'wb') as f:
        f.write(b'FORM' + struct.pack('>I', len(body)) + body)

if sys.argv[1] == 'bars' and sys.argv[2] == 'wave':
    print(json.dumps(bars(wave_channel0(sys.argv[3]))))
elif sys.argv[1] == 'bars' and sys.argv[2] == 'f32':
    samples = array.array('f')
    samples.frombytes(sys.stdin.buffer.read())
    print(json.dumps(bars(list(samples[0::int(sys.argv[3])]))))
else:
    kind, path, n, channels, expr = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    frames = [[int(eval(expr, {'k': k, 'c': c, 'n': n})) for c in range(channels)] for k in range(n)]
    held = n
    if kind == 'aiff-overstated':
        aiff(path, frames, channels, 2 * n)
    else:
        with wave.open(path, 'wb') as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(48000)
            w.writeframes(b''.join(struct.pack('<%dh' % channels, *f) for f in frames))
        if kind == 'cut':
            held = n * 6 // 10
            with open(path, 'r+b') as f:
                f.truncate(44 + held * 2 * channels + 1)
    print(json.dumps(bars([f[0] / 32768.0 for f in frames[:held]])))
)");

// Parses the tool's standard output as a JSON array of numbers. A failed run gives nullopt; output
// that is not an array gives an empty list.
std::optional<QList<float>> barsFrom(const ToolRun &run)
{
    if (!run.succeeded())
        return std::nullopt;
    QList<float> bars;
    for (const QJsonValue &value : QJsonDocument::fromJson(run.output).array())
        bars.append(float(value.toDouble()));
    return bars;
}

// Writes a file with Python and answers the bars of what it holds.
std::optional<QList<float>> makeFile(const QString &kind, const QString &path, int frames, int channels,
                                     const QString &expression)
{
    // The Python script is passed with -c, so argv[1] is "make" and the rest match the script's
    // make arguments.
    return barsFrom(runTool(systemPython(), {QStringLiteral("-c"), referenceScript, QStringLiteral("make"), kind, path,
                                             QString::number(frames), QString::number(channels), expression}));
}

// The bars of a WAV file as Python's wave module reads it.
std::optional<QList<float>> waveReference(const QString &path)
{
    return barsFrom(
        runTool(systemPython(), {QStringLiteral("-c"), referenceScript, QStringLiteral("bars"), QStringLiteral("wave"), path}));
}

// The bars of any audio file as ffmpeg's command line decodes it.
std::optional<QList<float>> ffmpegReference(const QString &path, int channels)
{
    // Decodes to raw interleaved little-endian 32-bit floats on standard output.
    const ToolRun decoded =
        runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                           QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("f32le"),
                                           QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), QStringLiteral("-")});
    if (!decoded.succeeded())
        return std::nullopt;
    // Feeds the decoded bytes to Python's standard input, where the script keeps every channels-th
    // sample, so only the first channel reaches the bars.
    return barsFrom(runTool(systemPython(),
                            {QStringLiteral("-c"), referenceScript, QStringLiteral("bars"), QStringLiteral("f32"),
                             QString::number(channels)},
                            decoded.output));
}

// Two bar lists match when they have the same length and each pair of bars differs by at most
// 1e-5.
bool closeTo(const QList<float> &ours, const QList<float> &reference)
{
    if (ours.size() != reference.size())
        return false;
    for (qsizetype i = 0; i < ours.size(); ++i) {
        if (std::abs(ours[i] - reference[i]) > 1e-5f) {
            // Only the first differing bar is reported before the comparison fails.
            qWarning("bar %lld: %.7f, expected %.7f", qlonglong(i), double(ours[i]), double(reference[i]));
            return false;
        }
    }
    return true;
}

// Keeps the speech in the first channel at 30% and puts it at full strength
// in the second, so that bars taken from the second would differ.
const QString quietFirstChannel = QStringLiteral("pan=stereo|c0=0.3*c0|c1=c0");

// Trace entries must carry this function signature and one of the three messages below, in the
// order the test rows list them.
const QString traceFunction = QStringLiteral("extractWaveform(const QString&, int)");
const QString openEntry = QStringLiteral("AVAudioFile.init(forReading:) from ProjectLine.extractWaveform extension");
const QString bufferEntry = QStringLiteral("AVAudioPCMBuffer.init from ProjectLine.extractWaveform extension");
const QString readEntry = QStringLiteral("AVAudioFile.read(into:) from ProjectLine.extractWaveform extension");

} // namespace

class TestWaveformExtraction : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Paths inside the temporary directory, which is removed with the test object.
    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    // Each row makes a file with Python and gives the number of bars expected when 200 are asked
    // for.
    void barsOfMadeFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("barCount");

        // (k * 7919) % 20011 lies in 0..20010, so samples run from -10000 to 10010.
        const QString varied = QStringLiteral("(k * 7919) % 20011 - 10000");
        // 100 // 200 is 0, so each bar covers max(1, 0) = 1 frame, and the bars stop after frame
        // 99, giving 100 bars.
        QTest::newRow("100 frames: one bar each") << "wav" << 100 << 1 << varied << 100;
        QTest::newRow("1 frame") << "wav" << 1 << 1 << varied << 1;
        // 1000 // 200 = 5 frames per bar, giving 200 bars.
        QTest::newRow("1000 frames: bars of 5") << "wav" << 1000 << 1 << varied << 200;
        // 1001 // 200 is still 5, so 200 bars cover frames 0..999. Frame 1000, set to 32767, is
        // never read, and the peak is 1000 + 999 = 1999.
        QTest::newRow("1001 frames: the last, the loudest, is not looked at")
            << "wav" << 1001 << 1 << QStringLiteral("32767 if k == n - 1 else 1000 + k") << 200;
        // 240 frames per bar, so bars span the reader's separate read blocks.
        QTest::newRow("48000 frames: bars across read blocks") << "wav" << 48000 << 1 << varied << 200;
        // The second channel holds full-scale -32768; reading it would change every bar.
        QTest::newRow("stereo: the first channel only")
            << "wav" << 1000 << 2 << QStringLiteral("-32768 if c else (k * 7919) % 20011 - 10000") << 200;
        // The script keeps 1000 * 6 // 10 = 600 frames, plus one stray byte of frame 600, while
        // the header still claims 1000. That gives 3 frames per bar.
        QTest::newRow("a WAV cut short: the frames it holds") << "cut" << 1000 << 1 << varied << 200;
        QTest::newRow("an AIFF that claims twice its frames: the frames it holds")
            << "aiff-overstated" << 1000 << 1 << varied << 200;
    }

    // The reference is built from the frames Python actually wrote, not from the header's claims.
    void barsOfMadeFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, frames);
        QFETCH(int, channels);
        QFETCH(QString, expression);
        QFETCH(int, barCount);
        // The data tag names the file, with spaces replaced so the path has none.
        const QString path = file(QStringLiteral("made-%1").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        const auto reference = makeFile(kind, path, frames, channels, expression);
        QVERIFY2(reference, "Python could not write the file");
        // Checks the reference's own length first, so a bad reference is not taken for an
        // extractor fault.
        QCOMPARE(reference->size(), barCount);

        const QList<float> bars = extractWaveform(path, 200);
        QCOMPARE(bars.size(), barCount);
        QVERIFY(closeTo(bars, *reference));
        // The loudest bar is scaled to exactly 1.0.
        QCOMPARE(*std::max_element(bars.cbegin(), bars.cend()), 1.0f);
    }

    void silenceGivesZeroBars()
    {
        const QString path = file(QStringLiteral("silence.wav"));
        QVERIFY(makeFile(QStringLiteral("wav"), path, 48000, 1, QStringLiteral("0")));
        // The reference leaves bars unscaled when the peak is 0; the extractor is expected to give
        // 200 zero bars, not divide by zero.
        QCOMPARE(extractWaveform(path, 200), QList<float>(200, 0.0f));
    }

    // Two samples per bar (400 / 200). Bar 150 covers samples 300..301 and holds the -0.5 peak.
    // Bar 5 covers samples 10..11, the infinity and a 0.1.
    void samplesThatAreNotNumbersNeverReachTheBars()
    {
        // A damaged float WAV: an infinite and a NaN sample among quiet ones.
        QList<float> samples(400, 0.1f);
        samples[10] = std::numeric_limits<float>::infinity();
        samples[20] = std::numeric_limits<float>::quiet_NaN();
        samples[300] = -0.5f;
        QByteArray data(reinterpret_cast<const char *>(samples.constData()), samples.size() * 4);
        QByteArray wav = "RIFF";
        // Each helper appends the raw bytes of its value to the growing file.
        auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
        auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
        // The RIFF size counts everything after itself: "WAVE", the 24-byte fmt chunk and the
        // 8-byte data header make 36, plus the samples.
        u32(36 + quint32(data.size()));
        wav += "WAVEfmt ";
        // fmt chunk: size 16, format tag 3 (floats), 1 channel, 48000 Hz, 192000 bytes per second,
        // 4-byte blocks, 32 bits per sample.
        u32(16); u16(3); u16(1); u32(48000); u32(48000 * 4); u16(4); u16(32);
        wav += "data";
        u32(quint32(data.size()));
        wav += data;
        const QString path = file(QStringLiteral("damaged-float.wav"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(wav);
        out.close();

        const QList<float> bars = extractWaveform(path, 200);
        QCOMPARE(bars.size(), 200);
        for (float bar : bars)
            QVERIFY(std::isfinite(bar));
        // With the infinity and the NaN left out, the peak is 0.5, so bar 150 is 1.0 and bar 5 is
        // 0.1 / 0.5 = 0.2.
        QCOMPARE(bars[150], 1.0f);
        QCOMPARE(bars[5], 0.2f);
    }

    // Files made from shared audio fixtures, each checked against Python's wave module or ffmpeg.
    void barsOfEncodedFiles_data()
    {
        QTest::addColumn<QString>("path");
        // 0: read by Python's wave module (which knows no WAVE_FORMAT_EXTENSIBLE,
        // ffmpeg's header for 24 bits), else decoded by ffmpeg
        QTest::addColumn<int>("channels");

        AudioFixtures &fixtures = AudioFixtures::shared();
        const QString mp3 = QStringLiteral("libmp3lame");
        QTest::newRow("espeak's WAV") << fixtures.speechWAV() << 0;
        QTest::newRow("48 kHz 24-bit WAV, as takes are")
            << fixtures.make(QStringLiteral("take.wav"), {"-ar", "48000", "-c:a", "pcm_s24le"}) << 1;
        // 8-bit WAV is read by the wave module, whose unsigned samples the script centres at 128.
        QTest::newRow("stereo 8-bit WAV")
            << fixtures.make(QStringLiteral("stereo8.wav"), {"-af", quietFirstChannel, "-c:a", "pcm_u8"}) << 0;
        QTest::newRow("MP3, as the service sends") << fixtures.serviceAudioFile(QStringLiteral("mp3_44100_128")) << 1;
        QTest::newRow("stereo MP3")
            << fixtures.make(QStringLiteral("stereo.mp3"), {"-af", quietFirstChannel, "-c:a", mp3}) << 2;
        QTest::newRow("M4A") << fixtures.make(QStringLiteral("speech.m4a"), {"-c:a", "aac"}) << 1;
        QTest::newRow("stereo AIFF") << fixtures.make(QStringLiteral("stereo.aiff"), {"-af", quietFirstChannel}) << 2;
    }

    void barsOfEncodedFiles()
    {
        QFETCH(QString, path);
        QFETCH(int, channels);
        QVERIFY2(!path.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        // A channel count of 0 picks Python's wave module; any other count decodes with ffmpeg and
        // keeps that many interleaved channels apart.
        const auto reference = channels == 0 ? waveReference(path) : ffmpegReference(path, channels);
        QVERIFY2(reference, "the reference tool could not read the file");
        QCOMPARE(reference->size(), 200);

        QVERIFY(closeTo(extractWaveform(path, 200), *reference));
    }

    // Each of these inputs must give an empty list rather than bars or a crash.
    void failuresGiveNoBars_data()
    {
        QTest::addColumn<QString>("path");

        const QString empty = file(QStringLiteral("empty.wav"));
        const QString text = file(QStringLiteral("text.wav"));
        const QString headerOnly = file(QStringLiteral("header-only.wav"));
        const QString folder = file(QStringLiteral("folder.wav"));
        writeFileBytes(empty, {});
        writeFileBytes(text, "These are words, not sound.\n");
        // A valid header with zero frames.
        makeFile(QStringLiteral("wav"), headerOnly, 0, 1, QStringLiteral("0"));
        // A folder whose name ends in .wav.
        QDir().mkpath(folder);
        QTest::newRow("missing") << file(QStringLiteral("missing.wav"));
        QTest::newRow("empty file") << empty;
        QTest::newRow("text") << text;
        QTest::newRow("no frames") << headerOnly;
        QTest::newRow("a folder") << folder;
    }

    void failuresGiveNoBars()
    {
        QFETCH(QString, path);
        QCOMPARE(extractWaveform(path, 200), QList<float>{});
    }

    void aReadFailurePartWayGivesNoBars_data()
    {
        QTest::addColumn<QString>("path");

        AudioFixtures &fixtures = AudioFixtures::shared();
        QTest::newRow("WAV") << fixtures.speechWAV();
        QTest::newRow("MP3, in its second reading") << fixtures.serviceAudioFile(QStringLiteral("mp3_44100_128"));
    }

    // A first run with a counting fake learns how many reads a whole file takes; a second run
    // fails one read before the last.
    void aReadFailurePartWayGivesNoBars()
    {
        QFETCH(QString, path);
        QVERIFY2(!path.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        auto files = std::make_shared<FaultInjectingAudioFiles>();
        // Every later extraction goes through this shared fake until it is cleared below.
        AudioFiles::setShared(files);
        const QList<float> whole = extractWaveform(path, 200);
        // The last read answers the end; the one before it still has frames.
        const int failingRead = files->calls(FaultInjectingAudioFiles::Step::Read) - 1;
        auto failing = std::make_shared<FaultInjectingAudioFiles>();
        failing->failOn(FaultInjectingAudioFiles::Step::Read, failingRead);
        AudioFiles::setShared(failing);
        const QList<float> bars = extractWaveform(path, 200);
        // Cleared before the checks so that a failed comparison cannot leave the fake in place for
        // other tests.
        AudioFiles::setShared(nullptr);
        QCOMPARE(whole.size(), 200);
        QCOMPARE(bars, QList<float>{});
        // The read count stops at the failing read, so no further reads are attempted after it
        // fails.
        QCOMPARE(failing->calls(FaultInjectingAudioFiles::Step::Read), failingRead);
    }

    // Expected trace messages per file: a file with no frames still opens, allocates and reads
    // once, while a missing file stops after the open.
    void traceNamesEachStep_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("messages");

        AudioFixtures &fixtures = AudioFixtures::shared();
        const QString headerOnly = file(QStringLiteral("trace-header-only.wav"));
        makeFile(QStringLiteral("wav"), headerOnly, 0, 1, QStringLiteral("0"));
        const QStringList onePass{openEntry, bufferEntry, readEntry};
        QTest::newRow("WAV") << fixtures.speechWAV() << onePass;
        QTest::newRow("MP3: counted, then measured")
            << fixtures.serviceAudioFile(QStringLiteral("mp3_44100_128")) << onePass + onePass;
        QTest::newRow("no frames") << headerOnly << onePass;
        QTest::newRow("missing") << file(QStringLiteral("missing.wav")) << QStringList{openEntry};
    }

    void traceNamesEachStep()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, messages);
        QVERIFY2(!path.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        // Collects trace entries for the lifetime of this scope only.
        ScopedTraceCapture trace;
        extractWaveform(path, 200);
        const QList<TraceEntry> entries = trace->entriesInCategory(QStringLiteral("TCCTrace"));
        QStringList seen;
        for (const TraceEntry &entry : entries) {
            seen << entry.message;
            // Every entry must name the extraction function and its source file.
            QCOMPARE(entry.function, traceFunction);
            QCOMPARE(entry.file, QStringLiteral("document/WaveformExtraction.cpp"));
        }
        QCOMPARE(seen, messages);
    }

    // A controller opened on a project whose active take's file already exists fills that line's
    // waveform by itself.
    void aControllerReadsTheBarsOfItsTakes()
    {
        const QString speech = AudioFixtures::shared().speechWAV();
        QVERIFY2(!speech.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        const auto reference = waveReference(speech);
        QVERIFY(reference);

        // One tab with one line; the take is attached and made active so the controller has a file
        // to read.
        Project project = projectWithTabs({{QStringLiteral("Hello there.")}});
        const Take take = takeNamed(QStringLiteral("Hello there - take 1 - 0a1b.wav"));
        project.lines[0].setTakes({take});
        project.lines[0].setActiveTakeId(take.id);
        ProjectFolder folder;
        QVERIFY(folder.create(project));
        // The speech fixture is placed where the project folder expects the generated take.
        QVERIFY(QFile::copy(speech, folder.generated(take.filename)));

        FakeClock clock;
        ProjectController controller(project, folder.path, clock);
        // Extraction runs as tasks; waiting until none remain means the bars are stored.
        QUILLORA_WAIT_FOR(controller.waveformExtractionTasks().isEmpty());
        const QUuid id = project.lines[0].lineId();
        const std::optional<LineRuntimeState> state = controller.runtimeState(id);
        QVERIFY(state);
        QCOMPARE(state->generatedAudioURL, folder.generated(take.filename));
        // The controller's bars match the same reference that Python's wave module gives for the
        // file.
        QVERIFY(closeTo(state->waveformSamples, *reference));
        QVERIFY(controller.failedWaveformExtractions().isEmpty());
    }
};

// Runs with a core application but no GUI; the controller test needs an event loop for its wait.
QTEST_GUILESS_MAIN(TestWaveformExtraction)
#include "tst_WaveformExtraction.moc"
