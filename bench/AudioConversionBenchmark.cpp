// The conversion of a long MP3 download to a 48 kHz, 24-bit WAV take, timed
// against FFmpeg's own command line on the same file in the same run, with
// the peak memory of each (each runs as a child process of its own).

#include "Benchmark.h"
#include "ChildProcess.h"

#include "service/ElevenLabsService.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace quillora::bench {
namespace {

// The length of the generated source recording; 600 seconds at 44.1 kHz.
constexpr int minutes = 10;
// The target for our converter's peak resident memory, compared with the child's high-water mark
// in MB.
constexpr double memoryLimitMB = 64;

// Answers false only when the benchmark could not run; a missed target is printed, and the
// function still answers true.
bool conversionBenchmark()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    // Mono at 44.1 kHz and 192 kbps, as the service sends.
    const QString source = dir.filePath(QStringLiteral("long.mp3"));
    if (!makeToneWithNoise(source, minutes * 60, 44100, {"-c:a", "libmp3lame", "-b:a", "192k"}))
        return false;
    // Not checked for emptiness here, because makeToneWithNoise has already answered false when
    // the same lookup finds nothing.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));

    const QString ours = dir.filePath(QStringLiteral("ours.wav"));
    const QString theirs = dir.filePath(QStringLiteral("ffmpeg.wav"));
    // Runs this benchmark executable with the convert command registered at the foot of the file,
    // three rounds by default, keeping the best time and largest peak.
    const ChildRun quillora =
        measureChild(QCoreApplication::applicationFilePath(), {QStringLiteral("convert"), source, ours});
    const ChildRun reference =
        measureChild(ffmpeg, {"-nostdin", "-v", "error", "-y", "-i", source, "-ar", "48000", "-c:a", "pcm_s24le", theirs});
    if (!quillora.succeeded || !reference.succeeded) {
        std::printf("a conversion failed\n");
        return false;
    }
    const QString name = QStringLiteral("%1-minute MP3 to 48 kHz 24-bit WAV").arg(minutes);
    reportTimes(name, quillora, QStringLiteral("ffmpeg"), reference);
    report(QStringLiteral("peak memory, Quillora"), quillora.peakMB, QStringLiteral("MB"));
    report(QStringLiteral("peak memory, ffmpeg"), reference.peakMB, QStringLiteral("MB"));
    // Ties on time count as met, while memory must stay strictly under the limit.
    const bool met = quillora.seconds <= reference.seconds && quillora.peakMB < memoryLimitMB;
    std::printf("target (no slower than ffmpeg, under %.0f MB): %s\n", memoryLimitMB, met ? "met" : "MISSED");
    return true;
}

// Exits with 2 on bad usage, 1 when the conversion fails (its description goes to stderr) and 0 on
// success.
int convertCommand(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: quillora-bench convert IN OUT\n");
        return 2;
    }
    // Clears any output left by an earlier round, so a failed conversion never leaves a stale file
    // behind.
    QFile::remove(arguments[1]);
    // The rate and depth match the ffmpeg reference's -ar 48000 and pcm_s24le.
    const Outcome<ServiceError> converted = ElevenLabsService::convertAudioFile(arguments[0], arguments[1], 48000, 24);
    if (!converted) {
        std::fprintf(stderr, "%s\n", qPrintable(converted.error().description()));
        return 1;
    }
    return 0;
}

// Runs during static initialisation; because of &&, the command is registered only if the
// benchmark's registration answers true.
const bool registered = registerBenchmark({QStringLiteral("audio-conversion"),
                                           QStringLiteral("a 10-minute MP3 to a 48 kHz 24-bit WAV, beside ffmpeg"),
                                           conversionBenchmark})
    && registerCommand({QStringLiteral("convert"),
                        QStringLiteral("IN OUT   converts an audio file to a 48 kHz 24-bit WAV, as takes are"),
                        convertCommand});

} // namespace
} // namespace quillora::bench
