// A WAV file whose writer died between two updates of its header: the
// header is made to count the samples that are on disk, and the reader then
// hands out every one of them.

#include "platform/audiofiles/AudioFile.h"
#include "platform/audiofiles/WAVLengthRepair.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// A header counting `countedFrames`, then `bytesOnDisk` bytes of samples.
QByteArray wavFile(quint16 channels, quint16 bits, quint64 countedFrames, qsizetype bytesOnDisk)
{
    const quint64 frameBytes = quint64(channels) * bits / 8;
    QByteArray bytes = *wavFileHeader(countedFrames * frameBytes, 44100, channels, bits);
    for (qsizetype i = 0; i < bytesOnDisk; ++i)
        bytes.append(char(i * 7));
    return bytes;
}

// `bytes` with its RIFF size set to `riffSize`.
QByteArray withRIFFSize(QByteArray bytes, quint32 riffSize)
{
    qToLittleEndian<quint32>(riffSize, bytes.data() + 4);
    return bytes;
}

// A chunk of `size` bytes named `id`, without its pad byte.
QByteArray chunk(const char *id, quint32 size)
{
    QByteArray bytes(id, 4);
    bytes.resize(8);
    qToLittleEndian<quint32>(size, bytes.data() + 4);
    return bytes + QByteArray(qsizetype(size), 'x');
}

} // namespace

class TestWAVLengthRepair : public QObject {
    Q_OBJECT

private slots:
    void theHeaderCountsTheSamplesOnDisk_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("countedFrames");
        QTest::addColumn<int>("bytesOnDisk");
        QTest::addColumn<int>("frames");
        QTest::newRow("samples written after the last update") << 1 << 16 << 1000 << 3000 << 1500;
        QTest::newRow("a header ahead of the samples") << 1 << 16 << 2000 << 3000 << 1500;
        QTest::newRow("a frame cut part way") << 2 << 24 << 100 << 6 * 150 + 4 << 150;
        QTest::newRow("nothing recorded yet") << 1 << 16 << 0 << 1 << 0;
        QTest::newRow("already whole") << 1 << 16 << 1500 << 3000 << 1500;
    }
    void theHeaderCountsTheSamplesOnDisk()
    {
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(int, countedFrames);
        QFETCH(int, bytesOnDisk);
        QFETCH(int, frames);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("direction.wav"));
        const QByteArray before = wavFile(quint16(channels), quint16(bits), quint64(countedFrames), bytesOnDisk);
        QVERIFY(writeFileBytes(path, before));

        const std::optional<WAVLength> length = repairWAVLength(path);
        QVERIFY(length);
        QCOMPARE(length->frames, qint64(frames));
        QCOMPARE(length->sampleRate, 44100);
        // The header of a whole file of those frames; the samples untouched.
        const QByteArray after = readFileBytes(path);
        const qsizetype frameBytes = qsizetype(channels) * bits / 8;
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.first(44), *wavFileHeader(quint64(frames) * frameBytes, 44100, quint16(channels), quint16(bits)));
        QCOMPARE(after.sliced(44), before.sliced(44));
        if (frames > 0) {
            const auto read = audioFileFrameLength(*AudioFiles::shared(), path);
            QVERIFY(read);
            QCOMPARE(*read, qint64(frames));
        }
    }

    // Files as a finished writer left them, and as one cut short left them:
    // what follows a data chunk that the file holds whole (its pad byte, a
    // LIST) is no sample, the RIFF size ends with the file, and a repaired
    // header counts whole frames and no byte the file does not have.
    void theFileEndsWhereItsRIFFSizeSays_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("frames");
        const QByteArray samples = QByteArray(2000, '\x11');
        const QByteArray whole16 = wavFile(1, 16, 1000, 2000);
        const QByteArray list = chunk("LIST", 26);
        const QByteArray listed = withRIFFSize(whole16 + list, quint32(whole16.size() + list.size() - 8));
        QTest::newRow("a LIST after the data") << listed << listed << 1000;
        const QByteArray odd8 = *wavFileHeader(7, 44100, 1, 8) + QByteArray(7, '\x40') + QByteArray(1, '\0');
        QTest::newRow("an odd length and its pad byte") << odd8 << odd8 << 7;
        const QByteArray oddList = chunk("LIST", 5);
        const QByteArray odd24 = *wavFileHeader(9, 44100, 1, 24) + QByteArray(9, '\x40') + QByteArray(1, '\0');
        const QByteArray oddListed = withRIFFSize(odd24 + oddList, quint32(odd24.size() + oddList.size() - 8));
        QTest::newRow("a pad byte, then a LIST without its own") << oddListed << oddListed << 3;
        QTest::newRow("an odd length whose pad byte is missing")
            << odd8.first(odd8.size() - 1) << withRIFFSize(odd8.first(odd8.size() - 1), 36 + 7) << 7;
        QTest::newRow("a stale RIFF size") << withRIFFSize(whole16, 36) << whole16 << 1000;
        QTest::newRow("a stale RIFF size before a LIST") << withRIFFSize(whole16 + list, 36 + 2000) << listed << 1000;
        QTest::newRow("a cut recording of odd length")
            << wavFile(1, 8, 0, 7) << withRIFFSize(*wavFileHeader(7, 44100, 1, 8) + wavFile(1, 8, 0, 7).sliced(44), 43)
            << 7;
        // The data size counts the whole frames; what follows is part of one.
        const QByteArray partFrame = wavFile(2, 24, 100, 600 + 4);
        QTest::newRow("a stale RIFF size, a frame part after the data")
            << withRIFFSize(partFrame, 36 + 300) << partFrame << 100;
        // A data chunk and a RIFF size that end where the file does leave
        // nothing to repair, whatever lies between them.
        const QByteArray zeros = withRIFFSize(wavFile(1, 16, 4, 8) + QByteArray(24, '\0'), 36 + 8 + 24);
        QTest::newRow("zeros after the data, inside the RIFF size") << zeros << zeros << 4;
        const QByteArray unnamed = withRIFFSize(whole16 + QByteArray("\x01\x02\x03\x04\x06\0\0\0", 8) + "tagged",
                                                quint32(whole16.size() + 14 - 8));
        QTest::newRow("a chunk whose name is no text after the data") << unnamed << unnamed << 1000;
        QTest::newRow("a cut recording, a frame part written")
            << wavFile(1, 24, 0, 16) << withRIFFSize(*wavFileHeader(15, 44100, 1, 24) + wavFile(1, 24, 0, 16).sliced(44), 52)
            << 5;
        QTest::newRow("a cut recording whose samples read as a size")
            << (*wavFileHeader(0, 44100, 1, 16) + QByteArray("LIST\x04\x00\x00\x00", 8) + samples)
            << (*wavFileHeader(2008, 44100, 1, 16) + QByteArray("LIST\x04\x00\x00\x00", 8) + samples) << 1004;
    }
    void theFileEndsWhereItsRIFFSizeSays()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, frames);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("direction.wav"));
        QVERIFY(writeFileBytes(path, before));
        const std::optional<WAVLength> length = repairWAVLength(path);
        QVERIFY(length);
        QCOMPARE(length->frames, qint64(frames));
        QCOMPARE(readFileBytes(path), after);
        QVERIFY(qFromLittleEndian<quint32>(after.constData() + 4) <= quint32(after.size() - 8));
        // What is told now stays as it is.
        QCOMPARE(repairWAVLength(path)->frames, qint64(frames));
        QCOMPARE(readFileBytes(path), after);
    }

    void whatIsNoSuchWAVFileIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("throughLink");
        QByteArray compressed = wavFile(1, 16, 10, 100);
        qToLittleEndian<quint16>(0x11, compressed.data() + 20); // IMA ADPCM
        QByteArray noSamples = wavFile(1, 16, 10, 0);
        noSamples.truncate(36); // no data chunk
        QTest::newRow("compressed audio") << compressed << false;
        QTest::newRow("no data chunk") << noSamples << false;
        QTest::newRow("not a WAV file") << QByteArray("ID3\x04\x00 an MP3 file, say, of some length") << false;
        QTest::newRow("a cut recording, through a link") << wavFile(1, 16, 1, 100) << true;
    }
    void whatIsNoSuchWAVFileIsLeftAlone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, throughLink);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        QVERIFY(writeFileBytes(path, bytes));
        const QString link = folder.filePath(QStringLiteral("link.wav"));
        QVERIFY(!throughLink || makeSymlink(path, link));
        QVERIFY(!repairWAVLength(throughLink ? link : path));
        QCOMPARE(readFileBytes(path), bytes);
    }
};

QTEST_GUILESS_MAIN(TestWAVLengthRepair)
#include "tst_WAVLengthRepair.moc"
