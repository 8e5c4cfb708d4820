/*
 * Makes test audio on demand by running espeak-ng and ffmpeg into one temporary folder kept for
 * the whole process, and caches each file's path by name. run() and speechWAV() are the only
 * places a tool is called. make(), makeTone() and serviceAudioFile() build ffmpeg arguments on top
 * of them, and mp3Body() and serviceAudio() read the results back as bytes. The first tool failure
 * is kept in problem_ and makes every later request for a new file answer empty.
 */
#include "support/AudioFixtures.h"

#include "support/ExternalTool.h"

#include "platform/audiofiles/AudioFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace quillora::test {

namespace {
// The temporary folder the process started with, read before any test
// points TMPDIR elsewhere for a while: the fixtures, made once, outlive it.
const QString startingTemporaryFolder = QDir::tempPath();
} // namespace

// QTemporaryDir replaces the trailing XXXXXX with random characters, so runs side by side get
// separate folders.
AudioFixtures::AudioFixtures() : dir_(startingTemporaryFolder + QStringLiteral("/audio-fixtures-XXXXXX")) {}

AudioFixtures &AudioFixtures::shared()
{
    // Made on the first call and destroyed at process exit, which removes the folder and every
    // fixture in it.
    static AudioFixtures fixtures;
    return fixtures;
}

QString AudioFixtures::run(const QString &name, const QStringList &arguments)
{
    // The cache is checked before problem_, so a file made before a later failure is still handed
    // out.
    if (const auto found = made_.constFind(name); found != made_.constEnd())
        return *found;
    if (!problem_.isEmpty())
        return {};
    if (!dir_.isValid()) {
        problem_ = QStringLiteral("no temporary folder for audio fixtures");
        return {};
    }
    const QString path = dir_.filePath(name);
    // -nostdin keeps ffmpeg off standard input, -v error leaves only errors on standard error for
    // describe(), -y overwrites without asking, and the output path goes last, after the caller's
    // arguments.
    const ToolRun ran = runTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                                       QStringLiteral("error"), QStringLiteral("-y")}
                                                               + arguments + QStringList{path});
    if (!ran.succeeded()) {
        problem_ = QStringLiteral("ffmpeg could not make %1: %2").arg(name, ran.describe());
        return {};
    }
    made_.insert(name, path);
    return path;
}

QString AudioFixtures::speechWAV()
{
    const QString name = QStringLiteral("speech.wav");
    if (const auto found = made_.constFind(name); found != made_.constEnd())
        return *found;
    if (!problem_.isEmpty() || !dir_.isValid())
        return {};
    const QString path = dir_.filePath(name);
    const ToolRun ran = runTool(QStringLiteral("espeak-ng"),
                                {QStringLiteral("-w"), path, QStringLiteral("Quillora reads this line aloud.")});
    if (!ran.succeeded()) {
        problem_ = QStringLiteral("espeak-ng could not speak: %1").arg(ran.describe());
        return {};
    }
    made_.insert(name, path);
    return path;
}

QString AudioFixtures::make(const QString &name, const QStringList &outputArguments)
{
    const QString speech = speechWAV();
    if (speech.isEmpty())
        return {};
    return run(name, QStringList{QStringLiteral("-i"), speech} + outputArguments);
}

QString AudioFixtures::makeTone(const QString &name, double seconds, const QStringList &outputArguments)
{
    // lavfi makes ffmpeg's own sine generator the input; seconds 10 gives "duration=10", a 440 Hz
    // tone sampled at 44100 Hz.
    return run(name, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)}
                         + outputArguments);
}

QByteArray AudioFixtures::mp3Body(qsizetype bytes)
{
    // -write_xing 0 and -id3v2_version 0 leave out the Xing header and the ID3 tag, so the file is
    // bare MP3 frames and copies can be joined end to end.
    if (tenSecondsOfMP3_.isEmpty()) {
        QFile file(makeTone(QStringLiteral("ten-seconds-of-frames.mp3"), 10,
                            {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
                             QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k"),
                             QStringLiteral("-write_xing"), QStringLiteral("0"), QStringLiteral("-id3v2_version"),
                             QStringLiteral("0")}));
        if (file.open(QIODevice::ReadOnly))
            tenSecondsOfMP3_ = file.readAll();
    }
    QByteArray body;
    // Whole copies are appended until the size reaches bytes. If the file were 240000 bytes,
    // asking for 600000 gives three copies, 720000 bytes. Bytes of 0 or less gives an empty array,
    // as does a file that could not be read.
    while (!tenSecondsOfMP3_.isEmpty() && body.size() < bytes)
        body += tenSecondsOfMP3_;
    return body;
}

QString AudioFixtures::serviceAudioFile(const QString &outputFormat)
{
    static const QRegularExpression mp3(QStringLiteral("^mp3_(\\d+)_(\\d+)$"));
    static const QRegularExpression pcm(QStringLiteral("^pcm_(\\d+)$"));
    // "mp3_44100_128" gives -ar 44100 and -b:a 128k, written to mp3_44100_128.mp3.
    if (const auto match = mp3.match(outputFormat); match.hasMatch())
        return make(outputFormat + QStringLiteral(".mp3"),
                    {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), match.captured(1),
                     QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                     match.captured(2) + u'k'});
    if (const auto match = pcm.match(outputFormat); match.hasMatch())
        return make(outputFormat + QStringLiteral(".raw"),
                    {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), match.captured(1),
                     QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-c:a"),
                     QStringLiteral("pcm_s16le")});
    // A name of neither shape makes nothing and leaves problem_ untouched.
    return {};
}

QByteArray AudioFixtures::serviceAudio(const QString &outputFormat)
{
    QFile file(serviceAudioFile(outputFormat));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeMonoWAV(const QString &path, double seconds, const std::function<float(double t)> &sampleAt)
{
    auto writer = AudioFiles::shared()->createWAV(path, WAVFileSettings{48000, 1, 24});
    if (!writer)
        return false;
    // The frame count is truncated at 48 kHz: 0.5 seconds gives 24000 frames, each sampled at t =
    // i / 48000.
    const qint64 frames = qint64(seconds * 48000);
    std::optional<AudioBuffer> buffer = AudioBuffer::make((*writer)->processingFormat(), frames);
    if (!buffer)
        return false;
    float *samples = buffer->channel(0);
    for (qint64 i = 0; i < frames; ++i)
        samples[i] = sampleAt(double(i) / 48000.0);
    buffer->setFrameLength(frames);
    // True only when both the write and finish() succeed.
    return (*writer)->write(*buffer).has_value() && (*writer)->finish().has_value();
}

} // namespace quillora::test
