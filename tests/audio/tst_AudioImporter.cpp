/*
 * Tests AudioImporter::importDirectionAudio, which brings a chosen sound file to a target path as
 * 48 kHz mono 24-bit WAV. Sources are made by sox and ffmpeg, written as hand-built WAV bytes, or
 * set up as special cases: a FIFO, a sparse file and a fault-injected write. A source already in
 * that form is copied byte for byte, and any other is converted and compared with ffmpeg's own
 * decoding. Every failure must leave the earlier target untouched, no ".importing-" file behind
 * and the source in place, and must report a kind and message. TMPDIR points into the test's
 * folder for the whole run, and the shared AudioFiles is reset after each test.
 */
#include "audio/AudioImporter.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "service/AudioChecks.h"
#include "support/ExternalTool.h"
#include "support/NetworkFetchingFiles.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

using namespace quillora;
using namespace quillora::test;
using Kind = AudioImporterError::Kind;

class TestAudioImporter : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Holds TMPDIR as it was before initTestCase, so cleanupTestCase can put it back.
    QByteArray previousTemporary;

    // A mono WAV file of `bits` (16 or 24) whose header states
    // `statedFrames` at `rate` and which holds `frames` of a quiet ramp.
    static QByteArray wav(quint32 rate, qint64 statedFrames, qint64 frames, quint16 bits = 16)
    {
        // width is the number of bytes per sample. The header's size fields at bytes 4 and 40 are
        // then overwritten from statedFrames, which may differ from the frames actually appended.
        // For wav(48000, 4800, 4800, 24), width is 3, the data size is 14400 and the RIFF size is
        // 14436.
        const int width = bits / 8;
        QByteArray bytes = *wavFileHeader(0, rate, 1, bits);
        qToLittleEndian<quint32>(quint32(36 + statedFrames * width), bytes.data() + 4);
        qToLittleEndian<quint32>(quint32(statedFrames * width), bytes.data() + 40);
        for (qint64 i = 0; i < frames; ++i) {
            char sample[4];
            // The ramp repeats every 64 frames with values 0, 100, up to 6300. The little-endian
            // low bytes are taken, so 6300 fits even in 16 bits.
            qToLittleEndian<qint32>(qint32((i % 64) * 100), sample);
            bytes.append(sample, width);
        }
        return bytes;
    }

    // A second of a tone made by sox in the given form (an MP3 file by
    // ffmpeg from sox's WAV).
    QString sound(const QString &name, const QStringList &format)
    {
        // For an MP3, sox writes a WAV next to the target and ffmpeg encodes it. Both outputs are
        // removed first because ffmpeg, run without -y, would stop at an existing file. Any tool
        // failure gives an empty path, which callers check.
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

    // Collects the importer's temporary files, recognised by ".importing-" in their names, which
    // must never outlive an import.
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
        // Any temporary files made through TMPDIR during the run land in the test's own folder and
        // go with it.
        previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
    }
    void cleanupTestCase() { qputenv("TMPDIR", previousTemporary); }
    // Removes the fault injector that the "a write fails" row installs.
    void cleanup() { AudioFiles::setShared(nullptr); }

    void aStandardDirectionWAVIsCopiedByteForByte_data()
    {
        QTest::addColumn<QString>("target");
        // Both targets are written at exactly the given path; no extension is added, as the url
        // check shows. The out folder is never made by the test, so the import must create it.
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
        // sox makes exactly 48000 frames, so a plain copy reads back exactly one second.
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
        // The MP3 row gives no bit depth; sox's WAV is then encoded by ffmpeg.
        QTest::newRow("MP3") << QStringLiteral("voice.mp3") << QStringList{"-r", "44100", "-c", "1"};
    }
    void anythingElseIsConverted()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, format);
        const QString source = sound(name, format);
        QVERIFY2(!source.isEmpty(), "sox could not make the source");
        const QString target = dir.filePath(QStringLiteral("converted/") + name + QStringLiteral(".wav"));
        // The old target is removed so an output left from an earlier run can't pass the probe.
        QFile::remove(target);
        const QByteArray before = readFileBytes(source);
        const auto imported = AudioImporter::importDirectionAudio(source, target);
        QVERIFY(imported);
        const QJsonObject probe = probeAudio(target);
        QCOMPARE(probe.value(u"codec_name").toString(), QStringLiteral("pcm_s24le"));
        QCOMPARE(probe.value(u"sample_rate").toString(), QStringLiteral("48000"));
        QCOMPARE(probe.value(u"channels").toInt(), 1);
        // Converted sources may come out slightly longer or shorter than one second, so 0.06 s of
        // slack is allowed.
        QVERIFY2(std::abs(imported->durationSeconds - 1.0) < 0.06, qPrintable(QString::number(imported->durationSeconds)));
        // The target must match ffmpeg's own decoding of the source, downmixed to one channel at
        // 48 kHz, with correlation above 0.99.
        const Comparison comparison = compareWithFFmpeg(target, {QStringLiteral("-i"), source, QStringLiteral("-ac"), QStringLiteral("1")}, 48000, 0);
        QVERIFY2(comparison.problem.isEmpty(), qPrintable(comparison.problem));
        QVERIFY2(comparison.correlation > 0.99, qPrintable(QString::number(comparison.correlation)));
        QCOMPARE(readFileBytes(source), before);
    }

    void failuresLeaveTheTargetAndNoTemporaryFile_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        // Rows with no bytes are set up in the test body. ".aifc" and no extension are refused as
        // UnsupportedFormat, while a ".wav" holding plain text is ImportFailed.
        QTest::newRow("an unsupported extension") << QStringLiteral("take.aifc") << Kind::UnsupportedFormat << QByteArray();
        QTest::newRow("no extension") << QStringLiteral("take") << Kind::UnsupportedFormat << QByteArray();
        QTest::newRow("not audio") << QStringLiteral("words.wav") << Kind::ImportFailed << QByteArray();
        QTest::newRow("no frames to convert") << QStringLiteral("empty.mp3") << Kind::ImportFailed << QByteArray();
        QTest::newRow("a FIFO") << QStringLiteral("fifo.wav") << Kind::ImportFailed << QByteArray();
        QTest::newRow("a write fails") << QStringLiteral("write.wav") << Kind::ImportFailed << QByteArray();
        // Read, but fewer frames than the converter holds back: nothing
        // would be written.
        QTest::newRow("3 frames at 8 kHz") << QStringLiteral("short.wav") << Kind::ImportFailed << wav(8000, 3, 3);
        // Rates far above and far below usual audio must both fail as ImportFailed.
        QTest::newRow("553 MHz") << QStringLiteral("fast.wav") << Kind::ImportFailed << wav(553'000'000, 576, 576);
        QTest::newRow("1 Hz") << QStringLiteral("slow.wav") << Kind::ImportFailed << wav(1, 1000, 1000);
        // The header claims 1,000,000,000 16-bit frames (2,000,000,000 data bytes) but holds none,
        // and the import must still fail.
        QTest::newRow("2 GB stated, none there")
            << QStringLiteral("claims.wav") << Kind::ImportFailed << wav(44100, 1'000'000'000, 0);
        // Already in the standard form, so not converted: still no take.
        QTest::newRow("a standard WAV without frames")
            << QStringLiteral("nothing.wav") << Kind::ImportFailed << wav(48000, 0, 0, 24);
        // Too short to direct anything, and told so.
        QTest::newRow("a standard WAV of one frame")
            << QStringLiteral("click.wav") << Kind::TooShort << wav(48000, 1, 1, 24);
        // 4799 frames at 48 kHz is 0.09998 s, one frame short of a tenth, so it is TooShort.
        // aTenthOfASecondIsImported shows that 4800 frames pass.
        QTest::newRow("a standard WAV just under a tenth of a second")
            << QStringLiteral("blip.wav") << Kind::TooShort << wav(48000, 4799, 4799, 24);
        // 790 frames at 8 kHz is 0.09875 s, so the shortest-length rule also holds for a source
        // that is converted.
        QTest::newRow("a converted WAV just under a tenth of a second")
            << QStringLiteral("blip16.wav") << Kind::TooShort << wav(8000, 790, 790);
        // A standard-form header claiming 700,000,000 24-bit frames (2,100,000,000 bytes) with
        // none present must fail rather than be copied.
        QTest::newRow("a standard WAV claiming 2 GB, none there")
            << QStringLiteral("claims24.wav") << Kind::ImportFailed << wav(48000, 700'000'000, 0, 24);
        // Three hours and a second of 8 kHz silence over a hole of the file
        // system: refused before anything is written.
        QTest::newRow("over 3 hours, in a sparse file") << QStringLiteral("sparse.wav") << Kind::TooLong << QByteArray();
    }
    void failuresLeaveTheTargetAndNoTemporaryFile()
    {
        QFETCH(QString, case_);
        QFETCH(Kind, kind);
        QFETCH(QByteArray, bytes);
        QString source = dir.filePath(case_);
        QFile::remove(source);
        if (!bytes.isEmpty()) {
            QVERIFY(writeFileBytes(source, bytes));
        } else if (case_.startsWith(u"sparse")) {
            // The header states one second more than maximumDurationSeconds at 8 kHz, and resize
            // extends the file to the 44-byte header plus 2 bytes per frame without writing data.
            // With a 10800 s limit that is 86,408,000 frames and 172,816,044 bytes.
            const qint64 frames = qint64(AudioImporter::maximumDurationSeconds + 1) * 8000;
            QVERIFY(writeFileBytes(source, wav(8000, frames, 0)));
            QVERIFY(QFile(source).resize(44 + frames * 2));
        } else if (case_.startsWith(u"fifo")) {
            // Opening a FIFO for reading blocks until a writer appears, and none ever does here,
            // so the import must refuse it as ImportFailed without waiting.
            QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
        } else if (case_.startsWith(u"empty")) {
            // An MP3 stream with no frames: only the header ffmpeg writes.
            QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                       "anullsrc=r=44100:cl=mono", "-t", "0", source})
                        .succeeded());
        } else if (case_.startsWith(u"write")) {
            source = sound(case_, {"-r", "44100", "-b", "16", "-c", "1"});
            auto faults = std::make_shared<FaultInjectingAudioFiles>();
            // The shared AudioFiles is made to fail a write while the 16-bit source is being
            // converted; cleanup removes it.
            faults->failOn(FaultInjectingAudioFiles::Step::Write, 2);
            AudioFiles::setShared(faults);
        } else {
            QVERIFY(writeFileBytes(source, "plain words"));
        }
        const QString folder = dir.filePath(QStringLiteral("failures"));
        const QString target = folder + QStringLiteral("/line.wav");
        // Earlier content at the target shows that a failed import never overwrites it.
        QVERIFY(writeFileBytes(target, "the earlier file"));
        const auto imported = AudioImporter::importDirectionAudio(source, target);
        QVERIFY(!imported);
        QCOMPARE(imported.error().kind, kind);
        QCOMPARE(readFileBytes(target), QByteArray("the earlier file"));
        // No temporary file may be left in the target's folder, whatever the failure.
        QCOMPARE(leftovers(folder), QStringList{});
        QVERIFY(QFileInfo::exists(source));
        // Each kind has its own message; UnsupportedFormat's message is not checked here.
        if (kind == Kind::TooLong)
            QCOMPARE(imported.error().description(),
                     QStringLiteral("Couldn't import this file. Direction audio can be at most 3 hours long."));
        else if (kind == Kind::TooShort)
            QCOMPARE(imported.error().description(),
                     QStringLiteral("Couldn't import this file. Direction audio must be at least 0.1 seconds long."));
        else if (kind == Kind::ImportFailed)
            QCOMPARE(imported.error().description(), QStringLiteral("Couldn't import this file."));
    }

    // The shortest direction there may be is taken.
    void aTenthOfASecondIsImported()
    {
        // 4800 frames at 48 kHz is exactly 0.1 s, the shortest length accepted, and the duration
        // compares exactly equal to 0.1.
        const QString source = dir.filePath(QStringLiteral("tenth.wav"));
        QVERIFY(writeFileBytes(source, wav(48000, 4800, 4800, 24)));
        const auto imported = AudioImporter::importDirectionAudio(source, dir.filePath(QStringLiteral("tenth/line.wav")));
        QVERIFY(imported);
        QCOMPARE(imported->durationSeconds, 0.1);
    }

    // A playlist or manifest under an audio file's name, imported directly
    // or dropped: refused as not audio, and nothing fetched.
    void filesNamingOtherFilesAreNotImported()
    {
        // ConnectionCounter listens on a local port, and every file is built to name that port, so
        // any attempt to fetch one would be counted.
        ConnectionCounter listener;
        QVERIFY(listener.isListening());
        for (const NetworkFetchingFile &file : networkFetchingFiles(listener.port())) {
            const QString row = file.kind + u' ' + file.fileName;
            const QString source = dir.filePath(QStringLiteral("fetching/") + file.fileName);
            QVERIFY(writeFileBytes(source, file.bytes));
            // A dropped file is imported from where it lies, as one chosen.
            const QString target = dir.filePath(QStringLiteral("fetched/line.wav"));
            // The target was never written, so its absence shows that nothing, not even a partial
            // file, was produced.
            const auto imported = AudioImporter::importDirectionAudio(source, target);
            QVERIFY2(!imported, qPrintable(row));
            QCOMPARE(imported.error().kind, Kind::ImportFailed);
            QVERIFY2(!QFileInfo::exists(target), qPrintable(row));
            // Asking only for the duration must refuse these files as well.
            QVERIFY2(!AudioImporter::durationSeconds(source), qPrintable(row));
        }
        // Across every file, both the import and the duration query, no connection was ever made.
        QCOMPARE(listener.connections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioImporter)
#include "tst_AudioImporter.moc"
