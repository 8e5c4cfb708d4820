// The conversion of the service's audio to WAV files: the WAV header of raw
// PCM, decoding, resampling, the appended silence, the working files and
// their clean-up, and the trace entries of each step.

#include "AudioChecks.h"
#include "ServiceTestFixture.h"

#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "support/AudioFixtures.h"

#include <QtConcurrent>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// Expected function names that the trace entries of convertToWAV carry; together with the two
// below they let conversionTrace tell which steps ran in the main conversion and which in a
// copying or resampling helper.
const QString convertFunction =
    QStringLiteral("ElevenLabsService::convertToWAV(const QByteArrayList&, const QString&, const QString&, double, int, "
                   "FileOperations&)");
const QString copyFunction = QStringLiteral("ElevenLabsService::copyFrames(AudioFileReader&, AudioFileWriter&)");
const QString resampleFunction = QStringLiteral("ElevenLabsService::resampleFrames(AudioFileReader&, AudioFileWriter&)");

using Trace = QList<QPair<QString, QString>>; // message, function

// Builds the exact list of trace entries (message, function) that one successful conversion
// writes, in order: two file opens, then either the copy path's two entries or the resampling
// path's three, then the two silence entries. That gives six entries when copying and seven when
// resampling.
Trace conversionTrace(bool copy)
{
    // The reading and writing files are opened in the main conversion before any frames move, so
    // these two entries lead every path.
    Trace trace{{QStringLiteral("AVAudioFile.init(forReading:) from ElevenLabsService.convertToWAV"), convertFunction},
                {QStringLiteral("AVAudioFile.init(forWriting:) from ElevenLabsService.convertToWAV"), convertFunction}};
    // The copy path is taken when the target rate matches the source's rate. In that case frames
    // pass through one main buffer and no converter is created.
    if (copy) {
        trace += {{QStringLiteral("AVAudioPCMBuffer.init from ElevenLabsService.convertToWAV main buffer"), copyFunction},
                  {QStringLiteral("AVAudioFile.read(into:)/write(from:) loop from ElevenLabsService.convertToWAV"),
                   copyFunction}};
    } else {
        trace += {{QStringLiteral("AVAudioConverter.init from ElevenLabsService.convertToWAV"), resampleFunction},
                  {QStringLiteral("AVAudioPCMBuffer.init from ElevenLabsService.convertToWAV converter buffers"),
                   resampleFunction},
                  {QStringLiteral("AVAudioConverter.convert loop from ElevenLabsService.convertToWAV"), resampleFunction}};
    }
    // The appended silence comes last on both paths. Its entries are credited to convertToWAV
    // itself, not to a helper.
    trace += {{QStringLiteral("AVAudioPCMBuffer.init from ElevenLabsService.convertToWAV silence buffer"), convertFunction},
              {QStringLiteral("AVAudioFile.write(from:) silence from ElevenLabsService.convertToWAV"), convertFunction}};
    return trace;
}

// Collects the entries captured in the "TCCTrace" category as (message, function) pairs, keeping
// their order. Entries of other categories are ignored, so they cannot break the comparison with
// conversionTrace.
Trace traceOf(const CapturingTraceSink &sink)
{
    Trace trace;
    for (const TraceEntry &entry : sink.entriesInCategory(QStringLiteral("TCCTrace")))
        trace.append({entry.message, entry.function});
    return trace;
}

// Number of silent frames the conversion is expected to append: a fifth of a second at the given
// rate, truncated to whole frames. For example, 44100 gives 8820 and 48000 gives 9600.
qint64 silenceFrames(int rate)
{
    return qint64(rate * 0.2);
}

// The PCM of a header-only WAV file: no frames at all.
QByteArray emptyWAV()
{
    // With empty PCM, wavData yields the 44-byte header alone, as the "no samples" row below
    // checks.
    return *ElevenLabsService::wavData({}, 44100, 1, 16);
}

} // namespace

// Tests run against the static ElevenLabsService conversion helpers. Each test builds its own
// ServiceTestFixture, which provides the caches folder whose contents are checked with
// cachedFiles.
class TestElevenLabsServiceConversion : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a PCM length and rate together with the exact 44-byte header expected for
    // mono 16-bit audio.
    void wrapsPCMInAWAVHeader_data()
    {
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("frames"); // as Python's wave module reads them back

        QTest::newRow("100 bytes at 44.1 kHz")
            << 100 << 44100
            << QByteArray::fromHex("52494646" "88000000" "57415645" "666d7420" "10000000" "0100" "0100" "44ac0000"
                                   "88580100" "0200" "1000" "64617461" "64000000")
            << 50;
        QTest::newRow("at 48 kHz")
            << 100 << 48000
            << QByteArray::fromHex("52494646" "88000000" "57415645" "666d7420" "10000000" "0100" "0100" "80bb0000"
                                   "00770100" "0200" "1000" "64617461" "64000000")
            << 50;
        // A half sample at the end is completed with a zero byte.
        QTest::newRow("an odd byte count is padded to whole samples")
            << 101 << 44100
            << QByteArray::fromHex("52494646" "8a000000" "57415645" "666d7420" "10000000" "0100" "0100" "44ac0000"
                                   "88580100" "0200" "1000" "64617461" "66000000")
            << 51;
        QTest::newRow("no samples")
            << 0 << 44100
            << QByteArray::fromHex("52494646" "24000000" "57415645" "666d7420" "10000000" "0100" "0100" "44ac0000"
                                   "88580100" "0200" "1000" "64617461" "00000000")
            << 0;
    }

    // Wraps synthetic PCM and checks the result at two levels: byte for byte against the expected
    // header and payload, and through a separate WAV reader after writing it to disk.
    void wrapsPCMInAWAVHeader()
    {
        QFETCH(int, byteCount);
        QFETCH(int, rate);
        QFETCH(QByteArray, header);
        QFETCH(int, frames);

        // Bytes follow i * 7 + 3, so every position differs from its neighbours and a shifted or
        // truncated copy would fail the comparison below.
        QByteArray pcm(byteCount, Qt::Uninitialized);
        for (int i = 0; i < byteCount; ++i)
            pcm[i] = char(i * 7 + 3);
        const auto wav = ElevenLabsService::wavData(pcm, rate, 1, 16);
        QVERIFY(wav);
        QCOMPARE(wav->left(44).toHex(), header.toHex());
        QCOMPARE(wav->mid(44, byteCount), pcm);
        // Mono 16-bit means two bytes per frame. For example, 101 bytes round up to 51 frames,
        // giving 44 + 102 = 146 bytes.
        QCOMPARE(wav->size(), 44 + frames * 2);
        // When the count is odd, the one byte beyond the payload is the zero pad.
        if (byteCount % 2)
            QCOMPARE(wav->back(), '\0');

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("wrapped.wav")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(*wav) == wav->size());
        file.close();
        const WaveFacts facts = readWave(file.fileName());
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.channels, 1);
        QCOMPARE(facts.sampleWidth, 2);
        QCOMPARE(facts.rate, rate);
        QCOMPARE(facts.frames, frames);
    }

    // copies says whether the conversion is expected to copy frames rather than resample them.
    // fileRate is the rate the output file should report.
    void convertsToTheChosenRateAndDepth_data()
    {
        QTest::addColumn<QString>("source");      // a service output format, or a fixture file
        QTest::addColumn<double>("targetRate");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<int>("fileRate");
        QTest::addColumn<int>("channels");

        QTest::newRow("PCM kept at 44.1 kHz, 16 bits") << "pcm_44100" << 44100.0 << 16 << true << 44100 << 1;
        QTest::newRow("PCM to 48 kHz, 24 bits") << "pcm_44100" << 48000.0 << 24 << false << 48000 << 1;
        QTest::newRow("MP3 kept at 44.1 kHz, 16 bits") << "mp3_44100_128" << 44100.0 << 16 << true << 44100 << 1;
        QTest::newRow("MP3 to 48 kHz, 24 bits") << "mp3_44100_192" << 48000.0 << 24 << false << 48000 << 1;
        // These two rows pin how a fractional target rate is rounded. 44100.4 rounds to 44100,
        // which matches the source, so frames are copied. 44100.5 rounds to 44101, so the audio is
        // resampled and the file reports 44101 Hz.
        QTest::newRow("44100.4 Hz counts as the source's rate") << "pcm_44100" << 44100.4 << 16 << true << 44100 << 1;
        QTest::newRow("44100.5 Hz does not") << "pcm_44100" << 44100.5 << 16 << false << 44101 << 1;
        // A 22.05 kHz stereo AAC source checks that the channel count survives resampling to 48
        // kHz.
        QTest::newRow("stereo AAC in M4A at 22.05 kHz") << "stereo.m4a" << 48000.0 << 24 << false << 48000 << 2;
        QTest::newRow("AIFF at 44.1 kHz") << "speech.aiff" << 44100.0 << 16 << true << 44100 << 1;
    }

    // Converts one source, then checks the trace, the output's name and location, and its format.
    // It also compares the output's audio with FFmpeg's own decoding of the same source.
    void convertsToTheChosenRateAndDepth()
    {
        QFETCH(QString, source);
        QFETCH(double, targetRate);
        QFETCH(int, bitDepth);
        QFETCH(bool, copies);
        QFETCH(int, fileRate);
        QFETCH(int, channels);

        ServiceTestFixture f;
        AudioFixtures &fixtures = AudioFixtures::shared();
        QString sourceFile;
        QStringList ffmpegInput;
        QByteArrayList data;
        QString extension;
        // The M4A and AIFF sources are generated through AudioFixtures with the given FFmpeg
        // options. The service formats come from AudioFixtures::serviceAudioFile.
        if (source == u"stereo.m4a") {
            sourceFile = fixtures.make(source, {"-ac", "2", "-ar", "22050", "-c:a", "aac", "-b:a", "96k"});
            extension = QStringLiteral("m4a");
        } else if (source == u"speech.aiff") {
            sourceFile = fixtures.make(source, {"-ar", "44100"});
            extension = QStringLiteral("aiff");
        } else {
            sourceFile = fixtures.serviceAudioFile(source);
            // PCM sources are handed to the converter wrapped as WAV pieces, so their extension is
            // wav. Every other service format is MP3.
            extension = source.startsWith(u"pcm") ? QStringLiteral("wav") : QStringLiteral("mp3");
        }
        QVERIFY2(!sourceFile.isEmpty(), qPrintable(fixtures.problem()));
        QFile file(sourceFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The raw PCM is split into WAV pieces at 44.1 kHz mono 16-bit. FFmpeg, which cannot guess
        // a headerless format, is told the same layout explicitly.
        if (source.startsWith(u"pcm")) {
            data = *ElevenLabsService::wavDataPieces(bytes, 44100, 1, 16);
            ffmpegInput = {"-f", "s16le", "-ar", "44100", "-ac", "1", "-i", sourceFile};
        } else {
            data = {bytes};
            ffmpegInput = {"-i", sourceFile};
        }

        // The capture only sees entries written from this point on, so the fixture's setup adds
        // nothing to the trace.
        ScopedTraceCapture capture;
        const auto converted = ElevenLabsService::convertToWAV(data, extension, QStringLiteral("tts"), targetRate, bitDepth);
        QVERIFY2(converted, qPrintable(converted ? QString() : converted.error().description()));
        QCOMPARE(traceOf(*capture), conversionTrace(copies));

        // Only the output is left, named after the prefix and a new UUID.
        const QString name = QFileInfo(*converted).fileName();
        // The name is the prefix, an underscore, an upper-case UUID and .wav.
        QVERIFY2(QRegularExpression(QStringLiteral("^tts_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$")).match(name).hasMatch(),
                 qPrintable(name));
        QCOMPARE(QFileInfo(*converted).absolutePath(), StandardLocations::cachesFolder());
        // Exactly one file is left in the caches folder, so every working file written during the
        // conversion has been removed.
        QCOMPARE(f.cachedFiles(), QStringList{name});

        // Passing the silence length lets readWave check that the last frames are silent.
        const WaveFacts facts = readWave(*converted, silenceFrames(fileRate));
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.channels, channels);
        QCOMPARE(facts.sampleWidth, bitDepth / 8);
        QCOMPARE(facts.rate, fileRate);
        QVERIFY(facts.tailIsSilent);
        const QJsonObject probe = probeAudio(*converted);
        QCOMPARE(probe.value(u"codec_name").toString(), bitDepth == 24 ? QStringLiteral("pcm_s24le") : QStringLiteral("pcm_s16le"));
        QCOMPARE(probe.value(u"sample_rate").toString().toInt(), fileRate);

        // The same audio as FFmpeg's own decoding gives, at the same rate.
        const Comparison comparison = compareWithFFmpeg(*converted, ffmpegInput, fileRate, silenceFrames(fileRate));
        QVERIFY2(comparison.problem.isEmpty(), qPrintable(comparison.problem));
        // Copying should reproduce the decoded audio almost exactly, so its correlation bar is
        // higher. Resampling is allowed a slightly lower correlation and a difference of up to two
        // frames from FFmpeg's length.
        QVERIFY2(comparison.correlation > (copies ? 0.9999 : 0.999), qPrintable(QString::number(comparison.correlation)));
        if (copies)
            QCOMPARE(comparison.ourFrames, comparison.ffmpegFrames);
        else
            QVERIFY2(qAbs(comparison.ourFrames - comparison.ffmpegFrames) <= 2,
                     qPrintable(QStringLiteral("%1 vs %2").arg(comparison.ourFrames).arg(comparison.ffmpegFrames)));
        // ourFrames does not include the appended silence, so the file's frame count is the audio
        // plus silenceFrames.
        QCOMPARE(facts.frames, comparison.ourFrames + silenceFrames(fileRate));

        // Only a 16-bit copy of the PCM source keeps the bytes themselves. The data following the
        // output's 44-byte header must equal the source PCM.
        if (source == u"pcm_44100" && copies && bitDepth == 16) {
            // Unchanged sample for sample.
            QFile output(*converted);
            QVERIFY(output.open(QIODevice::ReadOnly));
            QCOMPARE(output.readAll().mid(44, bytes.size()), bytes);
        }
    }

    void aSourceWithoutFramesGivesOnlyTheSilence_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("44.1 kHz: 8820 frames") << 44100.0;
        QTest::newRow("48 kHz: 9600 frames") << 48000.0;
    }

    // A source holding only a header converts successfully, and the output contains nothing but
    // the appended silence.
    void aSourceWithoutFramesGivesOnlyTheSilence()
    {
        QFETCH(double, rate);
        ServiceTestFixture f;
        // The prefix "sts" is used here to show that the output name follows the prefix that is
        // passed in.
        const auto converted = ElevenLabsService::convertToWAV({emptyWAV()}, QStringLiteral("wav"), QStringLiteral("sts"), rate, 16);
        QVERIFY2(converted, qPrintable(converted ? QString() : converted.error().description()));
        const WaveFacts facts = readWave(*converted, silenceFrames(int(rate)));
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.frames, silenceFrames(int(rate)));
        QVERIFY(facts.tailIsSilent);
        QVERIFY(QFileInfo(*converted).fileName().startsWith(u"sts_"));
    }

    void aSourceOfAVeryLowRateIsResampledInBlocksOfBoundedSize()
    {
        // At 1 kHz, the lowest rate accepted, one block of the source makes
        // 48 blocks of output; it goes out in blocks of a fixed size.
        ServiceTestFixture f;
        // 40000 little-endian samples whose high byte cycles through 0 to 99: forty seconds at 1
        // kHz.
        QByteArray pcm;
        for (int i = 0; i < 40000; ++i)
            pcm.append(char(0)).append(char(i % 100)); // 16-bit samples
        // Raising 1 kHz to 48 kHz multiplies the frame count by 48, which is the case the bounded
        // output blocks must handle.
        const auto converted = ElevenLabsService::convertToWAV({*ElevenLabsService::wavData(pcm, 1000, 1, 16)},
                                                               QStringLiteral("wav"), QStringLiteral("tts"), 48000, 16);
        QVERIFY2(converted, qPrintable(converted ? QString() : converted.error().description()));
        const WaveFacts facts = readWave(*converted, silenceFrames(48000));
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.rate, 48000);
        // Forty seconds of the source, give or take the filter's edges.
        QVERIFY2(facts.frames >= 39 * 48000 && facts.frames <= 41 * 48000, qPrintable(QString::number(facts.frames)));
        QVERIFY(facts.tailIsSilent);
    }

    // Each row makes one step of the conversion fail. It then checks the reported operation, how
    // many trace entries were written and that no working file remains.
    void failuresLeaveNoWorkingFiles_data()
    {
        QTest::addColumn<QString>("failing"); // what fails
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("operation");  // AudioFileError::Operation of the error reported
        QTest::addColumn<int>("traceEntries"); // entries written before the failure

        using Op = AudioFileError::Operation;
        QTest::newRow("writing the source") << "save" << 44100.0 << int(Op::SaveBytes) << 0;
        // The Open and Create rows show that the failing step's own trace entry is counted: one
        // entry when opening fails, two when creating fails. Copy-path failures give at most six
        // entries and resampling failures at most seven, following conversionTrace's order.
        QTest::newRow("bytes that are no audio") << "content" << 44100.0 << int(Op::Open) << 1;
        QTest::newRow("opening the source") << "open" << 44100.0 << int(Op::Open) << 1;
        QTest::newRow("creating the output") << "create" << 44100.0 << int(Op::Create) << 2;
        QTest::newRow("reading while copying") << "read" << 44100.0 << int(Op::Read) << 4;
        QTest::newRow("reading while resampling") << "read" << 48000.0 << int(Op::Read) << 5;
        QTest::newRow("writing while copying") << "write" << 44100.0 << int(Op::Write) << 4;
        QTest::newRow("writing while resampling") << "write" << 48000.0 << int(Op::Write) << 5;
        QTest::newRow("writing the silence") << "silence" << 44100.0 << int(Op::Write) << 6;
        QTest::newRow("completing the file") << "finish" << 44100.0 << int(Op::Write) << 6;
    }

    // Installs a fault-injecting AudioFiles as the shared instance for the duration of one
    // conversion, then runs the conversion at 24 bits.
    void failuresLeaveNoWorkingFiles()
    {
        QFETCH(QString, failing);
        QFETCH(double, rate);
        QFETCH(int, operation);
        QFETCH(int, traceEntries);

        ServiceTestFixture f;
        const QByteArray pcm = AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100"));
        QVERIFY2(!pcm.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        QByteArrayList data = *ElevenLabsService::wavDataPieces(pcm, 44100, 1, 16);

        auto files = std::make_shared<FaultInjectingAudioFiles>();
        using Step = FaultInjectingAudioFiles::Step;
        if (failing == u"save") {
            // A file where the caches folder should be.
            QVERIFY(QDir().mkpath(QFileInfo(StandardLocations::cachesFolder()).path()));
            // The blocker is closed when it leaves scope. This leaves an empty regular file at the
            // caches folder's path, so the source bytes cannot be saved there.
            QFile blocker(StandardLocations::cachesFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (failing == u"content") {
            // A JSON body in place of audio makes opening the saved source fail on its content
            // rather than through an injected fault.
            data = {R"({"detail": {"status": "invalid", "message": "not audio"}})"};
        } else if (failing == u"open") {
            files->failOn(Step::Open, 1);
        } else if (failing == u"create") {
            files->failOn(Step::Create, 1);
        } else if (failing == u"read") {
            files->failOn(Step::Read, 3);
        } else if (failing == u"write") {
            files->failOn(Step::Write, 2);
        } else if (failing == u"silence") {
            data = {emptyWAV()}; // no frames: the silence is the first write
            files->failOn(Step::Write, 1);
        } else if (failing == u"finish") {
            files->failOn(Step::Finish, 1);
        }
        // The guard resets the shared instance even when a QVERIFY returns early, so later tests
        // use the ordinary file operations again.
        AudioFiles::setShared(files);
        const auto restore = qScopeGuard([] { AudioFiles::setShared(nullptr); });

        ScopedTraceCapture capture;
        const auto converted = ElevenLabsService::convertToWAV(data, QStringLiteral("wav"), QStringLiteral("tts"), rate, 24);
        QVERIFY(!converted);
        const AudioFileError *error = converted.error().fileError();
        QVERIFY2(error, qPrintable(converted.error().description()));
        QCOMPARE(int(error->operation), operation);
        if (failing != u"content" && failing != u"save")
            QCOMPARE(error->reason, QStringLiteral("Input/output error"));
        // Counts all entries in the category, including the one for the step that failed.
        QCOMPARE(capture->entriesInCategory(QStringLiteral("TCCTrace")).size(), traceEntries);
        // In the save case the blocking file must still be there, and it still occupies the caches
        // folder's path.
        if (failing == u"save")
            QVERIFY(QFileInfo(StandardLocations::cachesFolder()).isFile());
        else
            QCOMPARE(f.cachedFiles(), QStringList());
    }

    // Four conversions run at once on the same pieces, alternating between the copy path at 44.1
    // kHz and the resampling path at 48 kHz.
    void conversionsSideBySideKeepTheirFilesApart()
    {
        ServiceTestFixture f;
        const QByteArray pcm = AudioFixtures::shared().serviceAudio(QStringLiteral("pcm_44100"));
        QVERIFY2(!pcm.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        const QByteArrayList data = *ElevenLabsService::wavDataPieces(pcm, 44100, 1, 16);
        QList<QFuture<ElevenLabsService::FileResult>> running;
        for (int i = 0; i < 4; ++i)
            running.append(QtConcurrent::run([&data, i] {
                return ElevenLabsService::convertToWAV(data, QStringLiteral("wav"), QStringLiteral("tts"),
                                                       i % 2 ? 48000 : 44100, 16);
            }));
        QSet<QString> outputs;
        // result() blocks until each run has finished, so the checks below see all four outputs.
        for (auto &future : running) {
            const auto converted = future.result();
            QVERIFY(converted);
            outputs.insert(*converted);
        }
        // Four distinct paths and four files in the caches folder mean no two runs shared a name
        // or removed each other's files.
        QCOMPARE(outputs.size(), 4);
        QCOMPARE(f.cachedFiles().size(), 4);
    }
};

// Runs the tests with a non-GUI application object. The moc include supplies the Q_OBJECT code for
// the class declared in this file.
QTEST_GUILESS_MAIN(TestElevenLabsServiceConversion)
#include "tst_ElevenLabsServiceConversion.moc"
