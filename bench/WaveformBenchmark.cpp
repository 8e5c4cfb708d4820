// The waveform of a long take: a 10-minute 48 kHz 24-bit mono WAV reduced to
// its 200 bars, timed against SoX reading the same file for its statistics
// (`sox FILE -n stat`), each as a child process in the same run (the time
// includes starting quillora-bench, about 40 ms of loading its libraries).

#include "Benchmark.h"
#include "ChildProcess.h"

#include "document/ProjectController.h"
#include "document/WaveformExtraction.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace quillora::bench {
namespace {

constexpr int minutes = 10;
// Each takes about a tenth of a second: the best of several evens out the
// machine's other work.
constexpr int rounds = 11;

bool waveformBenchmark()
{
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) {
        std::printf("sox is not installed (scripts/install-deps installs it)\n");
        return false;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    // As takes are stored: 48 kHz, 24-bit, mono.
    const QString take = dir.filePath(QStringLiteral("long.wav"));
    if (!makeToneWithNoise(take, minutes * 60, 48000, {"-c:a", "pcm_s24le"}))
        return false;

    const QList<ChildRun> runs =
        measureChildrenInTurn({{QCoreApplication::applicationFilePath(), {QStringLiteral("waveform"), take}},
                               {sox, {take, QStringLiteral("-n"), QStringLiteral("stat")}}},
                              rounds);
    const ChildRun &quillora = runs[0];
    const ChildRun &reference = runs[1];
    if (!quillora.succeeded || !reference.succeeded) {
        std::printf("a reading failed\n");
        return false;
    }
    const QString name = QStringLiteral("waveform of a %1-minute 48 kHz 24-bit WAV").arg(minutes);
    reportTimes(name, quillora, QStringLiteral("sox stat"), reference);
    std::printf("target (no slower than sox): %s\n", quillora.seconds <= reference.seconds ? "met" : "MISSED");
    return true;
}

int waveformCommand(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: quillora-bench waveform FILE\n");
        return 2;
    }
    const QList<float> bars = extractWaveform(arguments[0], ProjectController::waveformBarCount);
    if (bars.isEmpty()) {
        std::fprintf(stderr, "no waveform\n");
        return 1;
    }
    for (qsizetype i = 0; i < bars.size(); ++i)
        std::printf(i + 1 < bars.size() ? "%.6f " : "%.6f\n", double(bars[i]));
    return 0;
}

const bool registered = registerBenchmark({QStringLiteral("waveform-extraction"),
                                           QStringLiteral("the bars of a 10-minute 48 kHz WAV, beside sox stat"),
                                           waveformBenchmark})
    && registerCommand({QStringLiteral("waveform"),
                        QStringLiteral("FILE   prints the 200 waveform bars of an audio file"), waveformCommand});

} // namespace
} // namespace quillora::bench
