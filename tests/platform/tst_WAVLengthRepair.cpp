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
