// The memory of reading the largest inputs we accept, in a child process of
// its own (its own peak resident memory, VmHWM, which it prints: a child's
// ru_maxrss starts from its parent's, less that of the same process reading
// a tiny file): a project file at the size cap and a line pasteboard payload
// at its cap, each made of small nested arrays (the shape that costs the
// most per byte once parsed), beside the 5,000-line project for reference.
// Target: under 10 times the input's size.

#include "Benchmark.h"
#include "LargeProject.h"

#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "model/ScriptLinePasteboard.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace quillora::bench {
namespace {

constexpr double targetRatio = 10;

// Small arrays, "[[1],[1],...]", filling `size` bytes exactly.
QByteArray nestedArrays(qsizetype size, const QByteArray &item = "[1]")
{
    QByteArray text;
    text.reserve(size);
    text += '[';
    while (text.size() + item.size() + 2 <= size)
        text += (text.size() > 1 ? "," : "") + item;
    text += ']';
    while (text.size() < size)
        text += ' ';
    return text;
}

bool write(const QString &path, const QByteArray &bytes)
{
    if (auto written = writeFileDurably(path, bytes); !written) {
        std::printf("%s: %s\n", qPrintable(path), qPrintable(written.error().description()));
        return false;
    }
    return true;
}

// The peak memory of one read-input run in MB; -1 when it failed.
double peakOfReading(const QString &kind, const QString &file)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("read-input"), kind, file});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    return words.size() == 2 ? words[1].toDouble() : -1;
}

bool runInputMemoryBenchmark()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString tiny = dir.filePath(QStringLiteral("tiny.json"));
    const QString arrays = dir.filePath(QStringLiteral("arrays.qlv"));
    const QString deep = dir.filePath(QStringLiteral("deep.qlv"));
    const QString payload = dir.filePath(QStringLiteral("payload.json"));
    const QString real = dir.filePath(QStringLiteral("real.qlv"));
    const auto realBytes = encodeProject(makeLargeProject());
    if (!realBytes || !write(tiny, "[]") || !write(arrays, nestedArrays(ProjectStore::maximumProjectFileSize))
        || !write(deep, nestedArrays(ProjectStore::maximumProjectFileSize, "[[[[[[[[1]]]]]]]]"))
        || !write(payload, nestedArrays(ScriptLinePasteboard::maximumPayloadSize)) || !write(real, *realBytes))
        return false;

    const double baseline = peakOfReading(QStringLiteral("project"), tiny);
    if (baseline < 0)
        return false;
    struct Case {
        QString what;
        QString kind;
        QString file;
    };
    const QList<Case> cases{
        {QStringLiteral("project file of small nested arrays at the cap"), QStringLiteral("project"), arrays},
        {QStringLiteral("project file of deeper nested arrays at the cap"), QStringLiteral("project"), deep},
        {QStringLiteral("pasteboard payload of small nested arrays at the cap"), QStringLiteral("pasteboard"), payload},
        {QStringLiteral("the 5,000-line project file"), QStringLiteral("project"), real},
    };
    bool met = true;
    for (const Case &item : cases) {
        const double peak = peakOfReading(item.kind, item.file);
        const double megabytes = double(FileSystem::fileSize(item.file).value_or(0)) / (1024.0 * 1024.0);
        if (peak < 0 || megabytes <= 0) {
            std::printf("reading %s failed\n", qPrintable(item.what));
            return false;
        }
        const double ratio = (peak - baseline) / megabytes;
        report(item.what + QStringLiteral(", size"), megabytes, QStringLiteral("MB"));
        report(item.what + QStringLiteral(", peak memory of reading it"), peak - baseline, QStringLiteral("MB"));
        report(item.what + QStringLiteral(", memory / size"), ratio, QStringLiteral("x"));
        met = met && ratio < targetRatio;
    }
    std::printf("target (every input under %.0f times its size): %s\n", targetRatio, met ? "met" : "MISSED");
    return true;
}

// Reads one input as the application does; succeeds whether or not the input
// is accepted (for measuring the memory of reading it).
int readInputCommand(const QStringList &arguments)
{
    if (arguments.size() != 2 || (arguments[0] != u"project" && arguments[0] != u"pasteboard")) {
        std::fprintf(stderr, "usage: read-input project|pasteboard FILE\n");
        return 2;
    }
    bool accepted = false;
    if (arguments[0] == u"project") {
        accepted = ProjectStore::loadProject(arguments[1]).has_value();
    } else {
        const auto bytes = FileSystem::readWholeFile(arguments[1], ScriptLinePasteboard::maximumPayloadSize, true);
        if (!bytes)
            return 1;
        QMimeData pasteboard;
        pasteboard.setData(ScriptLinePasteboard::linesType(), *bytes);
        accepted = ScriptLinePasteboard::read(pasteboard).has_value();
    }
    std::printf("%s %.3f\n", accepted ? "accepted" : "refused", peakResidentMegabytes());
    return 0;
}

const bool registered =
    registerBenchmark({QStringLiteral("input-memory"),
                       QStringLiteral("peak memory of reading the largest project file and pasteboard payload"),
                       runInputMemoryBenchmark})
    && registerCommand({QStringLiteral("read-input"),
                        QStringLiteral("project|pasteboard FILE  (read one input as the application does)"),
                        readInputCommand});

} // namespace
} // namespace quillora::bench
