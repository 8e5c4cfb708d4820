#include "audio/AudioImporter.h"
#include "platform/AudioFile.h"
#include "platform/StandardLocations.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "service/AudioChecks.h"
#include "support/ExternalTool.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace quillora;
using namespace quillora::test;
using Kind = AudioImporterError::Kind;
Q_DECLARE_METATYPE(quillora::AudioImporterError::Kind)

class TestAudioImporter : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray previousTemporary;

    // A second of a tone made by sox in the given form (an MP3 file by
    // ffmpeg from sox's WAV).
    QString sound(const QString &name, const QStringList &format)
    {
        const QString path = dir.filePath(name);
        const bool mp3 = name.endsWith(u".mp3");
        const QString made = mp3 ? path + QStringLiteral(".wav") : path;
        QFile::remove(path);
        QFile::remove(made);
        ToolRun run = runTool(QStringLiteral("sox"), QStringList{"-n"} + format
                                                         + QStringList{made, "synth", "1", "sine", "330"});
        if (run.succeeded() && mp3)
            run = runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", made, path});
        return run.succeeded() ? path : QString();
    }

    static QStringList leftovers(const QString &folder)
    {
        QStringList found;
        for (const QString &name : folderEntries(folder)) {
            if (name.contains(QStringLiteral(".importing-")))
                found.append(name);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
    }
    void cleanupTestCase() { qputenv("TMPDIR", previousTemporary); }
    void cleanup() { AudioFiles::setShared(nullptr); }

    void aStandardDirectionWAVIsCopiedByteForByte_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("a WAV target") << QStringLiteral("out/line-001.wav");
        QTest::newRow("a target without extension") << QStringLiteral("out/line-002");
    }
    void aStandardDirectionWAVIsCopiedByteForByte()
    {
        QFETCH(QString, target);
        const QString source = sound(QStringLiteral("standard.wav"), {"-r", "48000", "-b", "24", "-c", "1"});
        QVERIFY(!source.isEmpty());
        const auto imported = AudioImporter::importDirectionAudio(source, dir.filePath(target));
        QVERIFY(imported);
        QCOMPARE(imported->url, dir.filePath(target));
        QCOMPARE(readFileBytes(imported->url), readFileBytes(source));
        QCOMPARE(imported->durationSeconds, 1.0);
        QVERIFY(leftovers(dir.filePath(QStringLiteral("out"))).isEmpty());
    }

    void anythingElseIsConverted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("format");
        QTest::newRow("44.1 kHz") << QStringLiteral("rate.wav") << QStringList{"-r", "44100", "-b", "24", "-c", "1"};
        QTest::newRow("stereo") << QStringLiteral("stereo.wav") << QStringList{"-r", "48000", "-b", "24", "-c", "2"};
        QTest::newRow("16 bits") << QStringLiteral("bits.wav") << QStringList{"-r", "48000", "-b", "16", "-c", "1"};
        QTest::newRow("AIFF") << QStringLiteral("voice.aif") << QStringList{"-r", "48000", "-b", "24", "-c", "1"};
        QTest::newRow("MP3") << QStringLiteral("voice.mp3") << QStringList{"-r", "44100", "-c", "1"};
    }
    void anythingElseIsConverted()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, format);
        const QString source = sound(name, format);
        QVERIFY2(!source.isEmpty(), "sox could not make the source");
        const QString target = dir.filePath(QStringLiteral("converted/") + name + QStringLiteral(".wav"));
        QFile::remove(target);
        const QByteArray before = readFileBytes(source);
        const auto imported = AudioImporter::importDirectionAudio(source, target);
        QVERIFY(imported);
        const QJsonObject probe = probeAudio(target);
        QCOMPARE(probe.value(u"codec_name").toString(), QStringLiteral("pcm_s24le"));
        QCOMPARE(probe.value(u"sample_rate").toString(), QStringLiteral("48000"));
        QCOMPARE(probe.value(u"channels").toInt(), 1);
        QVERIFY2(std::abs(imported->durationSeconds - 1.0) < 0.06, qPrintable(QString::number(imported->durationSeconds)));
        const Comparison comparison = compareWithFFmpeg(target, {QStringLiteral("-i"), source, QStringLiteral("-ac"), QStringLiteral("1")}, 48000, 0);
        QVERIFY2(comparison.problem.isEmpty(), qPrintable(comparison.problem));
        QVERIFY2(comparison.correlation > 0.99, qPrintable(QString::number(comparison.correlation)));
        QCOMPARE(readFileBytes(source), before);
    }

    void failuresLeaveTheTargetAndNoTemporaryFile_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("an unsupported extension") << QStringLiteral("take.aifc") << Kind::UnsupportedFormat;
        QTest::newRow("no extension") << QStringLiteral("take") << Kind::UnsupportedFormat;
        QTest::newRow("not audio") << QStringLiteral("words.wav") << Kind::ImportFailed;
        QTest::newRow("no frames to convert") << QStringLiteral("empty.mp3") << Kind::ImportFailed;
        QTest::newRow("a FIFO") << QStringLiteral("fifo.wav") << Kind::ImportFailed;
        QTest::newRow("a write fails") << QStringLiteral("write.wav") << Kind::ImportFailed;
    }
    void failuresLeaveTheTargetAndNoTemporaryFile()
    {
        QFETCH(QString, case_);
        QFETCH(Kind, kind);
        QString source = dir.filePath(case_);
        QFile::remove(source);
        if (case_.startsWith(u"fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
        } else if (case_.startsWith(u"empty")) {
            // An MP3 stream with no frames: only the header ffmpeg writes.
            QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                       "anullsrc=r=44100:cl=mono", "-t", "0", source})
                        .succeeded());
        } else if (case_.startsWith(u"write")) {
            source = sound(case_, {"-r", "44100", "-b", "16", "-c", "1"});
            auto faults = std::make_shared<FaultInjectingAudioFiles>();
            faults->failOn(FaultInjectingAudioFiles::Step::Write, 2);
            AudioFiles::setShared(faults);
        } else {
            QVERIFY(writeFileBytes(source, "plain words"));
        }
        const QString folder = dir.filePath(QStringLiteral("failures"));
        const QString target = folder + QStringLiteral("/line.wav");
        QVERIFY(writeFileBytes(target, "the earlier file"));
        const auto imported = AudioImporter::importDirectionAudio(source, target);
        QVERIFY(!imported);
        QCOMPARE(imported.error().kind, kind);
        QCOMPARE(readFileBytes(target), QByteArray("the earlier file"));
        QCOMPARE(leftovers(folder), QStringList{});
        QVERIFY(QFileInfo::exists(source));
    }

    void aDroppedFileIsCopiedIntoOurTemporaryFolder()
    {
        const QString dropped = sound(QStringLiteral("dropped.aiff"), {"-r", "44100", "-b", "16", "-c", "1"});
        QVERIFY(!dropped.isEmpty());
        const auto copy = AudioImporter::copyDroppedFileToTemporaryLocation(dropped);
        QVERIFY(copy);
        QCOMPARE(QFileInfo(*copy).absolutePath(), *StandardLocations::privateTemporaryFolder());
        QVERIFY(QFileInfo(*copy).fileName().startsWith(QStringLiteral("QuilloraDroppedAudio-")));
        QVERIFY(copy->endsWith(QStringLiteral(".aiff")));
        QCOMPARE(readFileBytes(*copy), readFileBytes(dropped));

        // Without an extension: the content type's, else "wav".
        const QString bare = dir.filePath(QStringLiteral("bare"));
        QVERIFY(QFile::copy(dropped, bare));
        QVERIFY(AudioImporter::copyDroppedFileToTemporaryLocation(bare, QStringLiteral("mp3"))->endsWith(u".mp3"));
        QVERIFY(AudioImporter::copyDroppedFileToTemporaryLocation(bare)->endsWith(u".wav"));

        const QString fifo = dir.filePath(QStringLiteral("dropped-fifo.wav"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(!AudioImporter::copyDroppedFileToTemporaryLocation(fifo));
    }
};

QTEST_GUILESS_MAIN(TestAudioImporter)
#include "tst_AudioImporter.moc"
