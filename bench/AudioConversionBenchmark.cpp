// The conversion of a long MP3 download to a 48 kHz, 24-bit WAV take, timed
// against FFmpeg's own command line on the same file in the same run, with
// the peak memory of each (each runs as a child process of its own).

#include "Benchmark.h"

#include "service/ElevenLabsService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace quillora::bench {
namespace {

constexpr int minutes = 10;
constexpr int rounds = 3;
constexpr double memoryLimitMB = 64;

struct ChildRun {
    bool succeeded = false;
    double seconds = 0;
    double peakMB = 0; // the child's largest resident set
};

// Runs a program to its end, silencing its output, and measures it.
ChildRun runChild(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakMB = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The best time and the largest peak of a few runs.
ChildRun measure(const QString &program, const QStringList &arguments)
{
    ChildRun best;
    best.seconds = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const ChildRun run = runChild(program, arguments);
        if (!run.succeeded)
            return run;
        best.succeeded = true;
        best.seconds = std::min(best.seconds, run.seconds);
        best.peakMB = std::max(best.peakMB, run.peakMB);
    }
    return best;
}

bool conversionBenchmark()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg is not installed (scripts/install-deps installs it)\n");
        return false;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString source = dir.filePath(QStringLiteral("long.mp3"));
    // Mono at 44.1 kHz and 192 kbps, as the service sends; a tone with noise
    // keeps the encoder honest.
    const QString length = QString::number(minutes * 60);
    const ChildRun made = runChild(
        ffmpeg, {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "sine=frequency=220:sample_rate=44100:duration=" + length, "-f", "lavfi", "-i",
                 "anoisesrc=color=pink:sample_rate=44100:amplitude=0.05:duration=" + length, "-filter_complex",
                 "amix=inputs=2:duration=shortest", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "192k", source});
    if (!made.succeeded) {
        std::printf("ffmpeg could not make the %d-minute MP3\n", minutes);
        return false;
    }

    const QString ours = dir.filePath(QStringLiteral("ours.wav"));
    const QString theirs = dir.filePath(QStringLiteral("ffmpeg.wav"));
    const ChildRun quillora =
        measure(QCoreApplication::applicationFilePath(), {QStringLiteral("convert"), source, ours});
    const ChildRun reference =
        measure(ffmpeg, {"-nostdin", "-v", "error", "-y", "-i", source, "-ar", "48000", "-c:a", "pcm_s24le", theirs});
    if (!quillora.succeeded || !reference.succeeded) {
        std::printf("a conversion failed\n");
        return false;
    }
    const QString name = QStringLiteral("%1-minute MP3 to 48 kHz 24-bit WAV").arg(minutes);
    report(name + QStringLiteral(", Quillora"), quillora.seconds, QStringLiteral("s"));
    report(name + QStringLiteral(", ffmpeg"), reference.seconds, QStringLiteral("s"));
    report(QStringLiteral("Quillora time / ffmpeg time"), quillora.seconds / reference.seconds, QStringLiteral("x"));
    report(QStringLiteral("peak memory, Quillora"), quillora.peakMB, QStringLiteral("MB"));
    report(QStringLiteral("peak memory, ffmpeg"), reference.peakMB, QStringLiteral("MB"));
    const bool met = quillora.seconds <= reference.seconds && quillora.peakMB < memoryLimitMB;
    std::printf("target (no slower than ffmpeg, under %.0f MB): %s\n", memoryLimitMB, met ? "met" : "MISSED");
    return true;
}

int convertCommand(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: quillora-bench convert IN OUT\n");
        return 2;
    }
    QFile::remove(arguments[1]);
    const Outcome<ServiceError> converted = ElevenLabsService::convertAudioFile(arguments[0], arguments[1], 48000, 24);
    if (!converted) {
        std::fprintf(stderr, "%s\n", qPrintable(converted.error().description()));
        return 1;
    }
    return 0;
}

const bool registered = registerBenchmark({QStringLiteral("audio-conversion"),
                                           QStringLiteral("a 10-minute MP3 to a 48 kHz 24-bit WAV, beside ffmpeg"),
                                           conversionBenchmark})
    && registerCommand({QStringLiteral("convert"),
                        QStringLiteral("IN OUT   converts an audio file to a 48 kHz 24-bit WAV, as takes are"),
                        convertCommand});

} // namespace
} // namespace quillora::bench
