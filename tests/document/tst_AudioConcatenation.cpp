/*
 * Tests ProjectController::concatenateAudio, which joins takes into one WAV file. The joined
 * samples must equal what sox makes of the same files, the output format is chosen from the
 * inputs, and a resampled take must sound like ffmpeg's resampling of it. A failed join must leave
 * no file behind, and each caller and thread gets a file of its own. Every test function starts in
 * fresh IsolatedLocations with the stitched folder reset. The inputs come from sox and go into one
 * temporary folder that lasts for the whole run.
 */
#include "ProjectAudioFixture.h"

#include "document/ProjectController.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/files/FileSystem.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "service/AudioChecks.h"

#include <QtTest>

#include <thread>

using namespace quillora;
using namespace quillora::test;

namespace {

// One input for makeInputs: sox makes `seconds` of audio at this rate, bit depth and channel
// count. It picks the container from `extension` ("wav" or "aiff").
struct Format {
    int rate;
    int bits;
    int channels;
    double seconds;
    const char *extension = "wav";
    int cutBytes = 0; // taken off the end: a file cut short
};

// One line of compact JSON, so that a failed format check prints both probes side by side.
QString describe(const QJsonObject &probe)
{
    return QString::fromUtf8(QJsonDocument(probe).toJson(QJsonDocument::Compact));
}

} // namespace

class TestAudioConcatenation : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedLocations> locations;
    // Shared by every test function and data row, since init does not remake it. `made` keeps
    // counting across them, so file names (in1.wav, in2.wav, …) never repeat.
    QTemporaryDir inputs;
    int made = 0;

    // Returns an empty list as soon as any file fails, which each caller checks with QVERIFY. Each
    // file gets its own tone: the third file made in the run sounds at 300 + 50 × 3 = 450 Hz.
    // cutBytes shortens the file without touching its header.
    QStringList makeInputs(const QList<Format> &formats)
    {
        QStringList files;
        for (const Format &format : formats) {
            const QString file = inputs.filePath(QStringLiteral("in%1.%2").arg(++made).arg(QLatin1StringView(format.extension)));
            if (!makeSound(file, format.seconds, format.rate, format.bits, format.channels, 300 + 50 * made))
                return {};
            if (format.cutBytes > 0 && !QFile::resize(file, QFileInfo(file).size() - format.cutBytes))
                return {};
            files.append(file);
        }
        return files;
    }

    static QStringList stitchedFiles()
    {
        return folderEntries(*ProjectController::stitchedAudioFolderURL());
    }

private slots:
    // removeStitchedAudioFolder empties the stitched folder and forgets the transient file, as
    // everyCallerKeepsItsOwnFile shows, so no test sees another's output.
    void init()
    {
        locations = std::make_unique<IsolatedLocations>();
        ProjectController::removeStitchedAudioFolder();
    }
    // Drops any fault injector a test installed as the shared AudioFiles before the isolated
    // locations are restored.
    void cleanup()
    {
        AudioFiles::setShared(nullptr);
        locations.reset();
    }

    void joinedSamplesAreWhatSoxJoins_data()
    {
        QTest::addColumn<QList<Format>>("formats");
        QTest::newRow("16-bit mono takes") << QList<Format>{{44100, 16, 1, 1.3}, {44100, 16, 1, 0.41}, {44100, 16, 1, 2.0}};
        QTest::newRow("24-bit stereo takes") << QList<Format>{{48000, 24, 2, 0.7}, {48000, 24, 2, 1.1}};
        QTest::newRow("one take") << QList<Format>{{48000, 24, 1, 0.9}};
        // Its header claims more than it holds, and its end is a part frame.
        QTest::newRow("a take cut short") << QList<Format>{{48000, 24, 1, 0.5}, {48000, 24, 1, 0.5, "wav", 1001}, {48000, 24, 1, 0.2}};
        // Big-endian samples: decoded and written again, not copied as stored.
        QTest::newRow("AIFF takes") << QList<Format>{{44100, 24, 2, 0.6, "aiff"}, {44100, 24, 2, 0.3, "aiff"}};
    }
    // Joins the files and has sox join the same list. The rate, channel count and bit depth must
    // agree, and the raw samples sox decodes from both files must be byte-equal. The sizes are
    // compared first so that a mismatch reports the two sizes.
    void joinedSamplesAreWhatSoxJoins()
    {
        QFETCH(QList<Format>, formats);
        const QStringList files = makeInputs(formats);
        QVERIFY(!files.isEmpty());
        const auto joined = ProjectController::concatenateAudio(files, true);
        QVERIFY2(joined, joined ? "" : qPrintable(joined.error().description()));

        const QString reference = inputs.filePath(QStringLiteral("sox.wav"));
        // sox.wav sits in the shared inputs folder, so a file left there by an earlier row is
        // removed before sox writes it again.
        QFile::remove(reference);
        const ToolRun sox = runTool(QStringLiteral("sox"), files + QStringList{reference});
        QVERIFY2(sox.succeeded(), qPrintable(sox.describe()));
        const QJsonObject ours = probeAudio(*joined);
        const QJsonObject theirs = probeAudio(reference);
        for (const char *key : {"sample_rate", "channels", "bits_per_sample"})
            QVERIFY2(ours.value(QLatin1StringView(key)) == theirs.value(QLatin1StringView(key)),
                     qPrintable(describe(ours) + u' ' + describe(theirs)));
        const QByteArray ourSamples = soxSamples(*joined);
        QCOMPARE(ourSamples.size(), soxSamples(reference).size());
        QVERIFY(ourSamples == soxSamples(reference));
        // A true result also proves the joined file existed.
        QVERIFY(QFile::remove(*joined));
    }

    void theOutputFormatFollowsTheInputs_data()
    {
        QTest::addColumn<QList<Format>>("formats");
        QTest::addColumn<QString>("firstInput");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        // Mixing 44.1 and 48 kHz gives 48 kHz, and the 16-bit inputs are raised to 24 bits.
        QTest::newRow("mixed rates: 48 kHz, at least 24 bits")
            << QList<Format>{{44100, 16, 1, 0.5}, {48000, 16, 1, 0.5}} << QString() << 48000 << 1 << 24;
        // The first take's 1 channel and 16 bits win even though the second take is 24-bit stereo.
        QTest::newRow("the first take's channels and bits")
            << QList<Format>{{44100, 16, 1, 0.5}, {44100, 24, 2, 0.5}} << QString() << 44100 << 1 << 16;
        QTest::newRow("later takes take the first one's channels")
            << QList<Format>{{32000, 24, 2, 0.5}, {32000, 16, 1, 0.5}} << QString() << 32000 << 2 << 24;
        QTest::newRow("a compressed first take counts as 24 bits")
            << QList<Format>{{44100, 16, 1, 0.5}} << QStringLiteral("mp3") << 44100 << 1 << 24;
        // 44.1 and 22.05 kHz still give 48 kHz, and the 32-bit first take keeps its 32 bits rather
        // than dropping to 24.
        QTest::newRow("mixed rates keep more bits") << QList<Format>{{44100, 32, 1, 0.5}, {22050, 16, 1, 0.5}}
                                                    << QString() << 48000 << 1 << 32;
    }
    void theOutputFormatFollowsTheInputs()
    {
        QFETCH(QList<Format>, formats);
        QFETCH(QString, firstInput);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QStringList files = makeInputs(formats);
        QVERIFY(!files.isEmpty());
        double seconds = 0;
        for (const Format &format : formats)
            seconds += format.seconds;
        // ffmpeg's MP3 encoding of the first made file goes in front, so a compressed file is the
        // first take. `seconds` does not count this extra take.
        if (firstInput == u"mp3") {
            const QString mp3 = inputs.filePath(QStringLiteral("first.mp3"));
            QVERIFY(runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                                       QStringLiteral("-v"), QStringLiteral("error"),
                                                       QStringLiteral("-i"), files.first(), mp3})
                        .succeeded());
            files.prepend(mp3);
        }
        const auto joined = ProjectController::concatenateAudio(files, true);
        QVERIFY2(joined, joined ? "" : qPrintable(joined.error().description()));
        const QJsonObject probe = probeAudio(*joined);
        // For example, 24 bits expects codec "pcm_s24le", little-endian signed PCM.
        QCOMPARE(probe.value(u"codec_name").toString(), QStringLiteral("pcm_s%1le").arg(bits));
        QCOMPARE(probe.value(u"sample_rate").toString().toInt(), rate);
        QCOMPARE(probe.value(u"channels").toInt(), channels);
        // The length is checked only without the MP3, because `seconds` sums just the made files.
        // For the first row, 1.0 s at 48000 Hz must come out within 0.01 s of 48000 frames.
        if (firstInput.isEmpty()) {
            const WaveFacts facts = readWave(*joined);
            QVERIFY2(std::abs(double(facts.frames) / rate - seconds) < 0.01, qPrintable(facts.problem));
        }
    }

    void aResampledTakeSoundsLikeFFmpegsResampling()
    {
        // Mixed rates make the output 48 kHz, so the first take stays 0.4 × 48000 = 19200 frames
        // long and the 44.1 kHz second take is resampled.
        const QStringList files = makeInputs({{48000, 24, 1, 0.4}, {44100, 16, 1, 1.0}});
        QVERIFY(!files.isEmpty());
        const auto joined = ProjectController::concatenateAudio(files, true);
        QVERIFY(joined);
        // The second take, cut out of the joined file, against ffmpeg's own
        // resampling of it.
        const QString tail = inputs.filePath(QStringLiteral("tail.wav"));
        // Trimming from frame 19200 drops the first take and keeps only the resampled second one,
        // written at 16 bits.
        QVERIFY(runTool(QStringLiteral("sox"), {*joined, QStringLiteral("-b"), QStringLiteral("16"), tail,
                                                QStringLiteral("trim"), QStringLiteral("19200s")})
                    .succeeded());
        const Comparison comparison = compareWithFFmpeg(tail, {QStringLiteral("-i"), files[1]}, 48000, 0);
        QVERIFY2(comparison.problem.isEmpty(), qPrintable(comparison.problem));
        QVERIFY2(comparison.correlation > 0.999, qPrintable(QString::number(comparison.correlation)));
        // The resampled take may differ from ffmpeg's by at most 2 frames in length.
        QVERIFY(std::abs(comparison.ourFrames - comparison.ffmpegFrames) <= 2);
    }

    // Two headers that claim no samples still join into a valid 44.1 kHz file of 0 frames. An
    // empty list instead fails with NoInput.
    void emptyInputsAndNoInputs()
    {
        // Headers that claim no samples.
        const QStringList files{inputs.filePath(QStringLiteral("empty1.wav")), inputs.filePath(QStringLiteral("empty2.wav"))};
        for (const QString &file : files)
            QVERIFY(writeFileBytes(file, *wavFileHeader(0, 44100, 1, 16)));
        const auto joined = ProjectController::concatenateAudio(files, true);
        QVERIFY(joined);
        const WaveFacts facts = readWave(*joined);
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QCOMPARE(facts.frames, 0);
        QCOMPARE(facts.rate, 44100);

        const auto none = ProjectController::concatenateAudio({}, false);
        QVERIFY(!none);
        QCOMPARE(none.error().code, int(ConcatenationError::NoInput));
        QCOMPARE(none.error().description(), QStringLiteral("No audio files to concatenate"));
    }

    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("an unreadable input") << QStringLiteral("unreadable");
        QTest::newRow("a write fails part way") << QStringLiteral("write");
        QTest::newRow("a read fails part way") << QStringLiteral("read");
        QTest::newRow("a FIFO among the inputs") << QStringLiteral("fifo");
    }
    // Each row makes a join of two 3-second takes fail in a different way. The failed join must
    // leave the stitched folder empty and must not set the transient URL.
    void failuresLeaveNoFile()
    {
        QFETCH(QString, failure);
        QStringList files = makeInputs({{44100, 16, 1, 3.0}, {44100, 16, 1, 3.0}});
        QVERIFY(!files.isEmpty());
        auto faults = std::make_shared<FaultInjectingAudioFiles>();
        AudioFiles::setShared(faults);
        if (failure == u"unreadable") {
            // The second input is overwritten with bytes that are not audio.
            QVERIFY(writeFileBytes(files[1], "not audio"));
        } else if (failure == u"write") {
            // The shared AudioFiles injector fails the join at a write step; the read row below
            // does the same at a read step.
            faults->failOn(FaultInjectingAudioFiles::Step::Write, 3);
        } else if (failure == u"read") {
            faults->failOn(FaultInjectingAudioFiles::Step::Read, 5);
        } else {
            const QString fifo = inputs.filePath(QStringLiteral("pipe.wav"));
            // A FIFO has no writer here, so it is added as a third input that cannot be read as a
            // normal file.
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            files.append(fifo);
        }
        const auto joined = ProjectController::concatenateAudio(files, false);
        QVERIFY(!joined);
        QCOMPARE(stitchedFiles(), QStringList{});
        QCOMPARE(ProjectController::transientStitchedAudioURL(), std::nullopt);
    }

    // Three joins of the same files must give three separate files, all still present. The
    // transient URL is the one from the last join called with false. The files start with
    // "continuous_" and sit in QuilloraStitchedAudio, whose parent folder group and others cannot
    // read.
    void everyCallerKeepsItsOwnFile()
    {
        const QStringList files = makeInputs({{44100, 16, 1, 0.3}, {44100, 16, 1, 0.3}});
        QVERIFY(!files.isEmpty());
        // A DAW may still read what an earlier spot was handed when the next
        // join runs; nothing a caller was handed is deleted under it.
        const auto spotted = ProjectController::concatenateAudio(files, false);
        const auto kept = ProjectController::concatenateAudio(files, true);
        const auto exported = ProjectController::concatenateAudio(files, false);
        QVERIFY(spotted && kept && exported);
        QCOMPARE(QSet<QString>({*spotted, *kept, *exported}).size(), 3);
        for (const QString &file : {*spotted, *kept, *exported})
            QVERIFY(QFile::exists(file));
        QCOMPARE(ProjectController::transientStitchedAudioURL(), std::optional(*exported));
        QVERIFY(QFileInfo(*spotted).fileName().startsWith(QStringLiteral("continuous_")));
        // In the private temporary folder, which only this user may enter.
        const QFileInfo folder(FileSystem::parentFolder(*spotted));
        QCOMPARE(folder.fileName(), QStringLiteral("QuilloraStitchedAudio"));
        QCOMPARE(QFileInfo(folder.absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        // Joins running at once on several threads each get their own file.
        std::vector<std::thread> threads;
        // Each thread writes only its own slot, so the vector needs no lock. Even indexes pass
        // true and odd ones false.
        std::vector<std::optional<QString>> results(4);
        for (size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] {
                if (auto result = ProjectController::concatenateAudio(files, i % 2 == 0))
                    results[i] = *result;
            });
        for (std::thread &thread : threads)
            thread.join();
        QSet<QString> distinct;
        for (const auto &result : results) {
            QVERIFY(result && QFile::exists(*result));
            distinct.insert(*result);
        }
        // Four distinct paths show that no two threads were handed the same file.
        QCOMPARE(distinct.size(), 4);

        // The launch reset empties the folder and forgets the transient file.
        ProjectController::removeStitchedAudioFolder();
        QCOMPARE(stitchedFiles(), QStringList{});
        QCOMPARE(ProjectController::transientStitchedAudioURL(), std::nullopt);
        // The reset empties the folder but leaves the folder itself in place.
        QVERIFY(QDir(*ProjectController::stitchedAudioFolderURL()).exists());
    }

    void theLaunchResetMakesTheFolderWhenMissing()
    {
        // The folder is deleted outright first, so the reset has to make it again, empty.
        QVERIFY(FileSystem::removeItem(*ProjectController::stitchedAudioFolderURL()));
        ProjectController::removeStitchedAudioFolder();
        QVERIFY(QDir(*ProjectController::stitchedAudioFolderURL()).exists());
        QCOMPARE(stitchedFiles(), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestAudioConcatenation)
#include "tst_AudioConcatenation.moc"
