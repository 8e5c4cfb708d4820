// Audio files: the WAV header's limits, the WAV writer's sample scaling, and
// a reader that goes by a file's content, never by its name.

#include "platform/audiofiles/AudioFile.h"
#include "support/AudioFixtures.h"
#include "support/ExternalTool.h"
#include "support/NetworkFetchingFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Channel 0 of a whole file, as decoding yields it.
std::vector<float> firstChannel(const QString &path)
{
    std::vector<float> samples;
    auto reader = AudioFiles::shared()->openForReading(path);
    // A file that fails to open yields an empty vector, which the caller's size check then
    // rejects.
    if (!reader)
        return samples;
    std::optional<AudioBuffer> buffer = AudioBuffer::make((*reader)->processingFormat(), 4096);
    for (;;) {
        const auto read = (*reader)->read(*buffer);
        // A failed read ends the loop as end of file does, so the result holds only what was
        // decoded before it.
        if (!read || *read == 0)
            break;
        // Only the first *read frames are appended, since the rest of the buffer may hold frames
        // left from an earlier, longer read.
        samples.insert(samples.end(), buffer->channel(0), buffer->channel(0) + *read);
    }
    return samples;
}

} // namespace

// Qt Test fixture for audio files. The listener is expected to see no connection from
// filesNamingOtherFilesAreNotAudio. cutDir holds the truncated WAV that
// aLengthIsStatedOnlyWhenExact_data makes.
class TestAudioFile : public QObject {
    Q_OBJECT

    ConnectionCounter listener;

private slots:
    void theHeaderRefusesSizesItCannotHold_data()
    {
        QTest::addColumn<quint64>("dataBytes");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint16>("channels");
        QTest::addColumn<quint16>("bits");
        QTest::addColumn<bool>("fits");

        // The RIFF size at offset 4 is 36 plus the data bytes: 4294967258 + 36 = 4294967294, which
        // is even and still fits in 32 bits.
        QTest::newRow("the largest even data chunk") << quint64(4294967258) << 44100u << quint16(1) << quint16(16) << true;
        // 4294967259 is odd, so a pad byte makes 4294967260 and the RIFF size 4294967296, one past
        // the 32-bit maximum.
        QTest::newRow("one more byte, and its pad byte, do not fit")
            << quint64(4294967259) << 44100u << quint16(1) << quint16(16) << false;
        // The byte rate is rate × channels × bytes per sample: 0xFFFFFFFF × 2 × 2 does not fit in
        // 32 bits.
        QTest::newRow("a byte rate beyond 32 bits") << quint64(0) << 0xFFFFFFFFu << quint16(2) << quint16(16) << false;
        QTest::newRow("bits that are not whole bytes") << quint64(0) << 44100u << quint16(1) << quint16(12) << false;
        QTest::newRow("no channels") << quint64(0) << 44100u << quint16(0) << quint16(16) << false;
    }

    void theHeaderRefusesSizesItCannotHold()
    {
        QFETCH(quint64, dataBytes);
        QFETCH(quint32, rate);
        QFETCH(quint16, channels);
        QFETCH(quint16, bits);
        QFETCH(bool, fits);
        const std::optional<QByteArray> header = wavFileHeader(dataBytes, rate, channels, bits);
        QCOMPARE(header.has_value(), fits);
        if (fits) {
            QCOMPARE(header->size(), 44);
            // Only the first row fits, so these bytes are its little-endian RIFF size from the
            // 64-bit data size.
            QCOMPARE(header->mid(4, 4), QByteArray::fromHex("feffffff"));
        }
    }

    void theWriterRoundsAndClipsSamples_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QList<qint64>>("expected");
        // Samples are scaled by 2^(bits−1), so 0.5 gives 16384. Out-of-range values clip to the
        // ends, and NaN becomes 0. 0.99999917 × 32768 ≈ 32767.97 rounds to 32768 and clips to
        // 32767. 2.5/8388608 is under half a 16-bit step, so it gives 0.
        QTest::newRow("16 bits") << 16 << QList<qint64>{32767, -32768, 16384, 0, -32768, 32767, 1, -1, 0};
        // At 24 bits, 0.99999917 × 8388608 ≈ 8388601.04 gives 8388601, and 1/32768 is 256 steps.
        // 2.5 steps rounds away from zero to 3.
        QTest::newRow("24 bits") << 24 << QList<qint64>{8388607, -8388608, 4194304, 0, -8388608, 8388601, 256, -256, 3};
    }

    void theWriterRoundsAndClipsSamples()
    {
        QFETCH(int, bits);
        QFETCH(QList<qint64>, expected);
        // Resampling near full scale overshoots: such samples must clip, not
        // wrap around to the other end of the range.
        const float samples[] = {1.5f, -1.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(), -1.0f,
                                 0.99999917f, 1.0f / 32768, -1.0f / 32768, 2.5f / 8388608};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.wav"));
        auto writer = AudioFiles::shared()->createWAV(path, WAVFileSettings{44100, 1, bits});
        QVERIFY(writer);
        // The buffer holds exactly the nine samples. setFrameLength then marks all nine as valid
        // for the write.
        std::optional<AudioBuffer> buffer = AudioBuffer::make((*writer)->processingFormat(), std::size(samples));
        QVERIFY(buffer);
        std::copy(std::begin(samples), std::end(samples), buffer->channel(0));
        buffer->setFrameLength(std::size(samples));
        QVERIFY((*writer)->write(*buffer));
        QVERIFY((*writer)->finish());
        // RIFF pads an odd data chunk (9 frames of 24 bits) with one byte,
        // and its size counts it.
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // Per RIFF, the size at offset 4 excludes the 8 bytes of the tag and the size field
        // itself.
        const quint32 riffSize = qFromLittleEndian<quint32>(bytes.constData() + 4);
        QCOMPARE(quint64(bytes.size()), quint64(riffSize) + 8);
        // Nine 24-bit frames make a 27-byte data chunk, so an even file length shows the pad byte
        // was written.
        QCOMPARE(bytes.size() % 2, 0);

        // Python's wave module decodes the file on its own. It prints each sample as a signed
        // little-endian integer of the stored width, as a JSON list.
        const ToolRun run = runTool(systemPython(), {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    width = w.getsampwidth()
    data = w.readframes(w.getnframes())
print(json.dumps([int.from_bytes(data[i:i + width], 'little', signed=True) for i in range(0, len(data), width)]))
)"), path});
        QVERIFY2(run.succeeded(), qPrintable(run.describe()));
        QList<qint64> read;
        for (const QJsonValue &value : QJsonDocument::fromJson(run.output).array())
            read.append(value.toInteger());
        QCOMPARE(read, expected);
    }

    void readersGoByContentNotByName()
    {
        QTemporaryDir dir;
        // Text named like audio is refused at the open step.
        const QString text = dir.filePath(QStringLiteral("reply.mp3"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"detail": {"status": "voice_not_found", "message": "A voice was not found."}})");
        file.close();
        // A text file that only carries an audio extension fails at the Open step, not later at a
        // read.
        const auto refused = AudioFiles::shared()->openForReading(text);
        QVERIFY(!refused);
        QCOMPARE(refused.error().operation, AudioFileError::Operation::Open);

        // Audio named like something else opens as what it is.
        const QString mp3 = AudioFixtures::shared().serviceAudioFile(QStringLiteral("mp3_44100_128"));
        // An empty path means the fixture could not be produced, and problem() tells why.
        QVERIFY2(!mp3.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        const QString misnamed = dir.filePath(QStringLiteral("take.wav"));
        QVERIFY(QFile::copy(mp3, misnamed));
        const auto reader = AudioFiles::shared()->openForReading(misnamed);
        // error() is only touched when the open failed, since the message expression checks the
        // result first.
        QVERIFY2(reader, qPrintable(reader ? QString() : reader.error().description()));
        QCOMPARE((*reader)->containerName(), QStringLiteral("mp3"));
        QCOMPARE((*reader)->processingFormat(), (AudioFormat{44100, 1}));
        QFile reply(text);
        QVERIFY(reply.open(QIODevice::ReadOnly));
        // Recognition works on bytes alone, and the JSON reply's bytes name no container.
        QCOMPARE(recognizedAudioContainer(reply.readAll()), std::nullopt);
    }

    void onlyRegularFilesAreReadAndNoneIsWaitedFor()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("take.wav"));
        // The FIFO gets an audio name. Opening a FIFO for reading blocks until a writer opens it,
        // which the test must detect rather than hang on.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The three paths are a FIFO, a character device that never ends, and a directory. None of
        // them is a regular file.
        for (const QString &path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
            std::promise<std::optional<AudioFileError>> opened;
            auto result = opened.get_future();
            // The open runs on its own thread so that a blocking open shows up as a timeout.
            std::thread reader([&] {
                auto opening = AudioFiles::shared()->openForReading(path);
                // Success maps to an empty optional, which the QVERIFY2 on error then rejects.
                opened.set_value(opening ? std::nullopt : std::optional(opening.error()));
            });
            const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            if (!returned) {
                // Let the blocked open go before failing.
                const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                // The thread is joined before QFAIL returns. The lambda refers to locals, and
                // destroying a joinable std::thread terminates the program.
                reader.join();
                if (writer >= 0)
                    ::close(writer);
                QFAIL(qPrintable(path + QStringLiteral(": the open waited for a writer")));
            }
            reader.join();
            const std::optional<AudioFileError> error = result.get();
            QVERIFY2(error, qPrintable(path));
            QCOMPARE(error->operation, AudioFileError::Operation::Open);
        }
    }

    // Playlists and manifests name further files and addresses; FFmpeg
    // would fetch them. They are refused as not audio, and nothing is
    // fetched: not at the open, not by measuring, not by recognising.
    void filesNamingOtherFilesAreNotAudio_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        // Each file's content points at the listener's port, so any fetch would show up as a
        // connection.
        for (const NetworkFetchingFile &file : networkFetchingFiles(listener.port()))
            QTest::newRow(qPrintable(file.kind + u' ' + file.fileName)) << file.fileName << file.bytes;
    }

    void filesNamingOtherFilesAreNotAudio()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        // Without a listening socket, a connection count of zero would prove nothing.
        QVERIFY(listener.isListening());
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        const auto opened = AudioFiles::shared()->openForReading(path);
        QVERIFY(!opened);
        QCOMPARE(opened.error().operation, AudioFileError::Operation::Open);
        QVERIFY(!audioFileFrameLength(*AudioFiles::shared(), path));
        QCOMPARE(recognizedAudioContainer(bytes), std::nullopt);
        // The count is checked only after opening, measuring and recognising have all run.
        QCOMPARE(listener.connections(), 0);
    }

    // A header's rate and length are checked before anything is decoded or
    // made: a rate no audio uses, or more samples than the file holds.
    void absurdHeadersAreRefusedAtOnce_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint32>("statedDataBytes");
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<qint64>("length");

        // The rows bound the accepted rates to 1000 through 768000 Hz inclusive, using 999/1000
        // and 768000/768001.
        QTest::newRow("553 MHz") << 553'000'000u << 1152u << 1152 << false << qint64(0);
        QTest::newRow("1 Hz") << 1u << 20000u << 20000 << false << qint64(0);
        QTest::newRow("999 Hz") << 999u << 2000u << 2000 << false << qint64(0);
        // 2000 bytes of 16-bit mono are 1000 frames.
        QTest::newRow("1 kHz") << 1000u << 2000u << 2000 << true << qint64(1000);
        QTest::newRow("768 kHz") << 768000u << 2000u << 2000 << true << qint64(1000);
        QTest::newRow("768,001 Hz") << 768001u << 2000u << 2000 << false << qint64(0);
        QTest::newRow("2 GB stated, none there") << 48000u << 2'000'000'000u << 0 << true << qint64(0);
        // 200 bytes are 100 frames. The expected length follows the bytes present, not the
        // 2,000,000,000 the header states.
        QTest::newRow("2 GB stated, 100 frames there") << 48000u << 2'000'000'000u << 200 << true << qint64(100);
    }

    void absurdHeadersAreRefusedAtOnce()
    {
        QFETCH(quint32, rate);
        QFETCH(quint32, statedDataBytes);
        QFETCH(int, dataBytes);
        QFETCH(bool, opens);
        QFETCH(qint64, length);
        // The header is built for empty data and then patched. A zero rate is replaced by 1 before
        // building.
        QByteArray bytes = *wavFileHeader(0, rate == 0 ? 1 : rate, 1, 16);
        // The RIFF size at offset 4 and the data chunk size at offset 40 are overwritten so that
        // the header claims statedDataBytes.
        qToLittleEndian<quint32>(quint32(36 + statedDataBytes), bytes.data() + 4);
        qToLittleEndian<quint32>(statedDataBytes, bytes.data() + 40);
        bytes.append(QByteArray(dataBytes, '\x10'));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("take.wav"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        auto reader = AudioFiles::shared()->openForReading(path);
        QCOMPARE(bool(reader), opens);
        if (!opens) {
            QCOMPARE(reader.error().operation, AudioFileError::Operation::Open);
            QCOMPARE(AudioConverter::make(AudioFormat{double(rate), 1}, AudioFormat{48000, 1}).has_value(), false);
            // The converter refuses the same rate whether it is the source or the target.
            QCOMPARE(AudioConverter::make(AudioFormat{48000, 1}, AudioFormat{double(rate), 1}).has_value(), false);
            return;
        }
        // What the file holds, never what its header claims.
        QVERIFY((*reader)->length().value_or(0) <= length);
        QCOMPARE((*reader)->estimatedLength().value_or(0) <= length, true);
        // The measured count must equal the frames actually present.
        const auto measured = audioFileFrameLength(*AudioFiles::shared(), path);
        QVERIFY(measured);
        QCOMPARE(*measured, length);
    }

    void aFewFramesOfMP3AreStillMP3()
    {
        // Three frames: FFmpeg's own recognition is not sure of so few.
        const QString path = AudioFixtures::shared().makeTone(
            QStringLiteral("word.mp3"), 0.03,
            {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"});
        QVERIFY2(!path.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray mp3 = file.readAll();
        // The file was made with no Xing frame and no ID3v2 tag, so it starts straight with audio
        // frames. Recognition must still name it from so few.
        QCOMPARE(recognizedAudioContainer(mp3), QStringLiteral("mp3"));
        auto reader = AudioFiles::shared()->openForReading(path);
        QVERIFY2(reader, qPrintable(reader ? QString() : reader.error().description()));
        std::optional<AudioBuffer> buffer = AudioBuffer::make((*reader)->processingFormat(), 16384);
        QVERIFY(buffer);
        const auto read = (*reader)->read(*buffer);
        QVERIFY(read);
        // One MPEG-1 Layer III frame decodes to 1152 samples.
        QVERIFY(*read >= 1152);

        // Bytes that only start like a frame are not MP3.
        QCOMPARE(recognizedAudioContainer(mp3.left(4) + QByteArray(600, 'x')), std::nullopt);
        QCOMPARE(recognizedAudioContainer(mp3.left(4) + QByteArray(100, '\0')), std::nullopt);
        QByteArray broken = mp3;
        // The second frame is found by searching for the first frame's opening two bytes from
        // offset 4. Overwriting its first byte breaks the chain of frames.
        const qsizetype secondFrame = mp3.indexOf(mp3.left(2), 4);
        QVERIFY(secondFrame > 0);
        broken[secondFrame] = 'x';
        QCOMPARE(recognizedAudioContainer(broken), std::nullopt);
    }

    void aLengthIsStatedOnlyWhenExact_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("stated");

        AudioFixtures &fixtures = AudioFixtures::shared();
        const QString wav = fixtures.speechWAV();
        // PCM containers must state an exact length. Compressed ones must not, because priming and
        // padding make the container's duration differ from what decodes.
        QTest::newRow("WAV") << wav << true;
        QTest::newRow("24-bit stereo WAV") << fixtures.make(QStringLiteral("stereo24.wav"), {"-ac", "2", "-c:a", "pcm_s24le"})
                                           << true;
        QTest::newRow("AIFF") << fixtures.make(QStringLiteral("speech.aiff"), {}) << true;
        // The container's duration counts the encoder's priming and padding.
        QTest::newRow("MP3") << fixtures.serviceAudioFile(QStringLiteral("mp3_44100_128")) << false;
        QTest::newRow("M4A") << fixtures.make(QStringLiteral("speech.m4a"), {"-c:a", "aac"}) << false;
        // Its header claims more than it holds.
        const QString cut = cutDir.filePath(QStringLiteral("cut.wav"));
        QFile source(wav);
        QFile target(cut);
        // Only the first half of the bytes is copied, while the header still states the full size.
        if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly))
            target.write(source.read(source.size() / 2));
        target.close();
        // If the WAV fixture is missing, the row gets an empty path, so the test reports the
        // fixture problem.
        QTest::newRow("WAV cut short") << (wav.isEmpty() ? QString() : cut) << false;
    }

    void aLengthIsStatedOnlyWhenExact()
    {
        QFETCH(QString, path);
        QFETCH(bool, stated);
        QVERIFY2(!path.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        auto reader = AudioFiles::shared()->openForReading(path);
        QVERIFY2(reader, qPrintable(reader ? QString() : reader.error().description()));
        // The length is read before any decoding and compared with the total frames decoded to the
        // end.
        const std::optional<qint64> length = (*reader)->length();
        std::optional<AudioBuffer> buffer = AudioBuffer::make((*reader)->processingFormat(), 4096);
        QVERIFY(buffer);
        qint64 frames = 0;
        for (;;) {
            const auto read = (*reader)->read(*buffer);
            QVERIFY(read);
            if (*read == 0)
                break;
            frames += *read;
        }
        QVERIFY(frames > 0);
        // Exact rows must state the decoded count, and the others must state nothing.
        QCOMPARE(length, stated ? std::optional<qint64>(frames) : std::nullopt);
    }

    void seekingLandsOnTheFrame_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("tolerance"); // frames a compressed seek may be off by
        AudioFixtures &fixtures = AudioFixtures::shared();
        QTest::newRow("WAV") << fixtures.speechWAV() << qint64(0);
        QTest::newRow("24-bit stereo WAV")
            << fixtures.make(QStringLiteral("stereo24.wav"), {"-ac", "2", "-c:a", "pcm_s24le"}) << qint64(0);
        QTest::newRow("AIFF") << fixtures.make(QStringLiteral("speech.aiff"), {}) << qint64(0);
        // 1152 frames is one MPEG frame of the seek's possible error.
        QTest::newRow("MP3") << fixtures.serviceAudioFile(QStringLiteral("mp3_44100_128")) << qint64(1152);
    }

    void seekingLandsOnTheFrame()
    {
        QFETCH(QString, path);
        QFETCH(qint64, tolerance);
        QVERIFY2(!path.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
        const std::vector<float> whole = firstChannel(path);
        // More than 20000 frames leaves room for the 1024-frame comparison after each target.
        QVERIFY(whole.size() > 20000);
        auto reader = AudioFiles::shared()->openForReading(path);
        QVERIFY(reader);
        // Each estimate is within a tenth of a second of what decoding yields.
        const std::optional<qint64> estimate = (*reader)->estimatedLength();
        QVERIFY(estimate);
        // A tenth of a second in frames is sampleRate/10, for example 4410 at 44100 Hz.
        QVERIFY2(std::abs(*estimate - qint64(whole.size())) < (*reader)->processingFormat().sampleRate / 10,
                 qPrintable(QStringLiteral("%1 estimated, %2 decoded").arg(*estimate).arg(whole.size())));

        // Forwards, backwards after reading, and to the end.
        for (const qint64 target : {qint64(whole.size() / 2), qint64(1000), qint64(whole.size())}) {
            // framePosition must report the target itself, even where the samples read after it
            // may be off by up to tolerance.
            QVERIFY((*reader)->seek(target));
            QCOMPARE((*reader)->framePosition(), target);
            std::optional<AudioBuffer> buffer = AudioBuffer::make((*reader)->processingFormat(), 2048);
            const auto read = (*reader)->read(*buffer);
            QVERIFY(read);
            // A seek to the very end is allowed and then reads nothing.
            if (target == qint64(whole.size())) {
                QCOMPARE(*read, qint64(0));
                continue;
            }
            // More than 1024 frames are needed so that all 1024 compared samples were actually
            // read.
            QVERIFY(*read > 1024);
            // Where the block read after the seek lies in the whole.
            qint64 bestOffset = 0;
            double bestError = std::numeric_limits<double>::max();
            // The loop slides the block over the whole file within ±tolerance and keeps the offset
            // with the least summed absolute difference. Positions outside the file compare
            // against 0.
            for (qint64 offset = -tolerance; offset <= tolerance; ++offset) {
                double error = 0;
                for (qint64 i = 0; i < 1024; ++i) {
                    const qint64 at = target + offset + i;
                    const double expected = at >= 0 && at < qint64(whole.size()) ? whole[size_t(at)] : 0;
                    error += std::abs(buffer->channel(0)[i] - expected);
                }
                if (error < bestError) {
                    bestError = error;
                    bestOffset = offset;
                }
            }
            if (tolerance == 0)
                QCOMPARE(bestError, 0.0);
            QVERIFY2(std::abs(bestOffset) <= tolerance, qPrintable(QString::number(bestOffset)));
        }
    }

    // A recording synchronised part way opens with what it held then, as a
    // file left behind by a crash would.
    void aSynchronisedWAVOpensWithItsSamples()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("growing.wav"));
        auto writer = AudioFiles::shared()->createWAV(path, WAVFileSettings{44100, 1, 16});
        QVERIFY(writer);
        std::optional<AudioBuffer> buffer = AudioBuffer::make(AudioFormat{44100, 1}, 4410);
        buffer->setFrameLength(4410);
        for (qint64 i = 0; i < 4410; ++i)
            buffer->channel(0)[i] = float(std::sin(i * 0.1) * 0.5);
        QVERIFY((*writer)->write(*buffer));
        QVERIFY((*writer)->write(*buffer));
        // Two writes of 4410 frames have been made at this point, and a third follows after the
        // synchronize.
        QVERIFY((*writer)->synchronize());
        QVERIFY((*writer)->write(*buffer));

        const QString copy = dir.filePath(QStringLiteral("left-behind.wav"));
        // The copy is taken before finish, as a crash would leave the file.
        QVERIFY(QFile::copy(path, copy));
        const ToolRun run = runTool(systemPython(), {QStringLiteral("-c"),
                                                     QStringLiteral("import sys, wave\n"
                                                                    "w = wave.open(sys.argv[1])\n"
                                                                    "print(w.getnframes(), len(w.readframes(w.getnframes())))"),
                                                     copy});
        QVERIFY2(run.succeeded(), qPrintable(run.describe()));
        // The header states 8820 frames (2 × 4410), and 17640 bytes (8820 × 2 bytes of 16-bit
        // mono) are read. The write after synchronize is not counted.
        QCOMPARE(run.output.trimmed(), QByteArray("8820 17640"));
        QVERIFY((*writer)->finish());
    }

private:
    // This lives in the fixture so that files made in a _data function still exist when the test
    // function runs.
    QTemporaryDir cutDir;
};

QTEST_GUILESS_MAIN(TestAudioFile)
#include "tst_AudioFile.moc"
