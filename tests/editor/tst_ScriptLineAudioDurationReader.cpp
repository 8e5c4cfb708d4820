/*
 * Tests for a reader that measures audio file durations in the background and remembers them per
 * file. A first query for an unknown file returns nothing and starts a read. The reader then emits
 * durationAvailable with the path, and later queries answer from memory, each step logged to the
 * trace under the given context. The tests build WAV files of known frame counts with
 * writeSilentWAV and wait for answers with measured. They check that changed, replaced, deleted or
 * unreadable files are read again rather than served from memory.
 */
#include "editor/ScriptLineAudioDurationReader.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/testing/CapturingTraceSink.h"
#include "support/AudioFixtures.h"
#include "support/EventWait.h"
#include "support/ExternalTool.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// Label passed with every query; each trace line the reader writes begins with it, which is how
// the tests pick out its messages.
const QString context = QStringLiteral("ScriptLineView.takeDuration");

// Writes a mono 16-bit WAV of frames silent samples at rate, replacing any file already there, so
// its duration is frames / rate seconds: 96000 frames at 48000 give 2.0. Returns false if creating
// the writer or buffer, the write, or the finish fails.
bool writeSilentWAV(const QString &path, qint64 frames, double rate = 48000)
{
    QFile::remove(path);
    auto writer = AudioFiles::shared()->createWAV(path, WAVFileSettings{rate, 1, 16});
    if (!writer)
        return false;
    std::optional<AudioBuffer> buffer = AudioBuffer::make((*writer)->processingFormat(), frames);
    if (!buffer)
        return false;
    buffer->fillWithSilence();
    buffer->setFrameLength(frames);
    return (*writer)->write(*buffer).has_value() && (*writer)->finish().has_value();
}

// Asks until the measurement has answered (a duration, or a failure entry).
std::optional<double> measured(ScriptLineAudioDurationReader &reader, const QString &path,
                               const ScopedTraceCapture &trace)
{
    // An answer already in memory returns at once; otherwise this call has started a read or
    // logged a failure.
    if (const std::optional<double> known = reader.duration(path, context))
        return known;
    // The messages are counted before waiting, so a failure entry is recognised as one added after
    // this point.
    const qsizetype before = trace->messages().size();
    QSignalSpy available(&reader, &ScriptLineAudioDurationReader::durationAvailable);
    // Stops on whichever comes first, the signal or any new trace message; a timeout gives nullopt
    // without asking again.
    if (!waitUntil([&] {
            return !available.isEmpty() || trace->messages().size() > before;
        }))
        return std::nullopt;
    return reader.duration(path, context);
}

} // namespace

class TestScriptLineAudioDurationReader : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString file(const QString &name) const { return folder.filePath(name); }

private slots:
    void readsOnceThenAnswersFromMemory()
    {
        ScopedTraceCapture trace;
        ScriptLineAudioDurationReader reader;
        const QString take = file(QStringLiteral("take.wav"));
        QVERIFY(writeSilentWAV(take, 96000));
        // The first query has no answer yet; the duration arrives with durationAvailable, whose
        // first argument is the queried path.
        QCOMPARE(reader.duration(take, context), std::nullopt);
        QSignalSpy available(&reader, &ScriptLineAudioDurationReader::durationAvailable);
        QVERIFY(available.wait(10000));
        QCOMPARE(available.first().first().toString(), take);
        QCOMPARE(reader.duration(take, context), std::optional(2.0));
        // Exactly two messages, one read and then one cache hit for the second query, so the file
        // was read only once.
        QCOMPARE(trace->messagesInCategory(QStringLiteral("TCCTrace")),
                 (QStringList{context + QStringLiteral(" AVAudioFile duration read file=take.wav"),
                              context + QStringLiteral(" duration cache hit file=take.wav")}));
        QCOMPARE(trace->entries().last().function, QStringLiteral("duration(for:context:)"));

        // Another spelling of the same path shares the entry.
        const QString spelled = folder.path() + QStringLiteral("/./sub/../take.wav");
        // The sub folder is made before the query, so the spelled path passes through a folder
        // that exists.
        QDir(folder.path()).mkdir(QStringLiteral("sub"));
        QCOMPARE(reader.duration(spelled, context), std::optional(2.0));
    }

    void aChangedOrReplacedFileIsReadAgain()
    {
        ScopedTraceCapture trace;
        ScriptLineAudioDurationReader reader;
        const QString take = file(QStringLiteral("changing.wav"));
        QVERIFY(writeSilentWAV(take, 48000));
        // 48000 frames at 48000 Hz give 1.0 s; rewritten with 24000 frames the answer must become
        // 0.5, so a changed file is not served from memory.
        QCOMPARE(measured(reader, take, trace), std::optional(1.0));
        QVERIFY(writeSilentWAV(take, 24000));
        QCOMPARE(measured(reader, take, trace), std::optional(0.5));

        // Another file renamed over it, with the same size and date.
        const QString other = file(QStringLiteral("other.wav"));
        // 24000 frames at 24000 Hz give 1.0 s with the same frame count, and so the same byte
        // size, as the 0.5 s take. Its modification time is then set to the take's, so size and
        // date alone cannot tell the two apart.
        QVERIFY(writeSilentWAV(other, 24000, 24000));
        QFile replaced(take);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        const QDateTime modified = replaced.fileTime(QFileDevice::FileModificationTime);
        replaced.close();
        QFile replacement(other);
        QVERIFY(replacement.open(QIODevice::ReadWrite));
        QVERIFY(replacement.setFileTime(modified, QFileDevice::FileModificationTime));
        replacement.close();
        QCOMPARE(QFileInfo(other).size(), QFileInfo(take).size());
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(take).constData()) == 0);
        QCOMPARE(measured(reader, take, trace), std::optional(1.0));
        // Three reads: the first file, its rewrite and the replacement.
        QCOMPARE(trace->messagesStartingWith(context + QStringLiteral(" AVAudioFile duration read")).size(), 3);
    }

    void aFileThatCannotBeReadIsForgottenAndTriedAgain()
    {
        ScopedTraceCapture trace;
        ScriptLineAudioDurationReader reader;
        const QString missing = file(QStringLiteral("missing.wav"));
        // A missing file answers at once with nullopt and one error entry carrying the system's
        // error text and the file name.
        QCOMPARE(reader.duration(missing, context), std::nullopt);
        QCOMPARE(trace->messages().size(), 1);
        QVERIFY(trace->messages().first().startsWith(context + QStringLiteral(" AVAudioFile duration ERROR: ")));
        QVERIFY(trace->messages().first().contains(QStringLiteral("No such file or directory")));
        QVERIFY(trace->messages().first().endsWith(QStringLiteral(" file=missing.wav")));

        // Known, then deleted: the entry goes.
        QVERIFY(writeSilentWAV(missing, 48000));
        QCOMPARE(measured(reader, missing, trace), std::optional(1.0));
        QVERIFY(QFile::remove(missing));
        // Once deleted, the file has no duration. Written again, the query still gives nullopt,
        // showing it starts a new read instead of using the old entry.
        QCOMPARE(reader.duration(missing, context), std::nullopt);
        QVERIFY(writeSilentWAV(missing, 48000));
        QCOMPARE(reader.duration(missing, context), std::nullopt); // read again, not from memory

        // Not audio: no duration, an error entry, and the next call tries
        // again.
        const QString text = file(QStringLiteral("notes.wav"));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("these are words, not samples\n");
        notes.close();
        // Counts error entries for notes.wav only, so failures logged earlier for other files in
        // this test are left out.
        const auto failures = [&] {
            QStringList found;
            for (const QString &message : trace->messagesStartingWith(context + QStringLiteral(" AVAudioFile duration ERROR: ")))
                if (message.endsWith(QStringLiteral(" file=notes.wav")))
                    found << message;
            return found.size();
        };
        QCOMPARE(reader.duration(text, context), std::nullopt);
        // Each query of the non-audio file adds one error entry; the second entry shows the
        // failure was not remembered.
        QVERIFY(waitUntil([&] { return failures() == 1; }));
        QCOMPARE(reader.duration(text, context), std::nullopt);
        QVERIFY(waitUntil([&] { return failures() == 2; }));
    }

    void compressedAudioIsMeasuredByItsSamples()
    {
        AudioFixtures &fixtures = AudioFixtures::shared();
        const QString mp3 = fixtures.serviceAudioFile(QStringLiteral("mp3_44100_128"));
        QVERIFY2(!mp3.isEmpty(), qPrintable(fixtures.problem()));
        // ffmpeg's own decoding gives the number of samples.
        const ToolRun decoded = runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                                  QStringLiteral("-i"), mp3, QStringLiteral("-f"),
                                                                  QStringLiteral("s16le"), QStringLiteral("-ac"),
                                                                  QStringLiteral("1"), QStringLiteral("-")});
        QVERIFY2(decoded.succeeded(), qPrintable(decoded.describe()));
        // ffmpeg writes mono 16-bit samples, two bytes each, so bytes / 2 is the sample count, and
        // dividing by 44100 gives seconds; the reader's duration must match this decoded count.
        const double expected = double(decoded.output.size() / 2) / 44100.0;
        ScopedTraceCapture trace;
        ScriptLineAudioDurationReader reader;
        const std::optional<double> duration = measured(reader, mp3, trace);
        QVERIFY(duration);
        QCOMPARE(*duration, expected);
    }
};

QTEST_MAIN(TestScriptLineAudioDurationReader)
#include "tst_ScriptLineAudioDurationReader.moc"
