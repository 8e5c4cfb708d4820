// The project file in both directions, on a project of the size a long
// production reaches: 5,000 lines in 20 tabs with 2 takes a line.

#include "Benchmark.h"
#include "LargeProject.h"

#include "model/ProjectJson.h"
#include "platform/files/DurableFile.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace quillora::bench {
namespace {

// Python's own timing of json.load and json.dump on the same file, without
// the interpreter's start-up; nothing when there is no python3.
std::optional<std::pair<double, double>> pythonSeconds(const QString &file)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return std::nullopt;
    // The script keeps the fastest of 5 load passes and of 5 dump passes, timed inside the
    // interpreter, and prints them as "load dump" on one line. The dump goes to the path with
    // ".py" appended, so the project file itself is left as written.
    const char *script = R"(
import json, sys, time, io
path = sys.argv[1]
best_load = best_dump = 1e300
for _ in range(5):
    t = time.perf_counter()
    with open(path) as f:
        doc = json.load(f)
    best_load = min(best_load, time.perf_counter() - t)
    t = time.perf_counter()
    with open(path + '.py', 'w') as f:
        json.dump(doc, f, sort_keys=True, indent=2)
    best_dump = min(best_dump, time.perf_counter() - t)
print(best_load, best_dump)
)";
    QProcess process;
    // With "-c" the script runs from the string, and the project file's path becomes sys.argv[1].
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), file});
    // Two minutes at most; a timeout or a non-zero exit gives nothing, and the Python comparison
    // is then left out of the report.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return std::nullopt;
    // print separates the two values with one space and ends with a newline, which is why only the
    // second part is trimmed; any other shape gives nothing.
    const QStringList parts = QString::fromUtf8(process.readAllStandardOutput()).split(u' ');
    if (parts.size() != 2)
        return std::nullopt;
    return std::pair{parts[0].toDouble(), parts[1].trimmed().toDouble()};
}

// Both directions are timed on the same file, best of 10 each, and python3's json module is timed
// on that file as a yardstick when it is installed.
bool runProjectFileBenchmark()
{
    // Built once, outside the timed runs, so only encoding and writing are timed.
    const Project project = makeLargeProject();
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const QString file = folder.filePath(QStringLiteral("Benchmark.qlv"));

    // Kept outside the runs so that the size of the last encoding gives the megabytes for every
    // rate below.
    QByteArray bytes;
    // Each pass encodes afresh and writes durably to the same path, so each pays the full cost;
    // the read runs that follow read this file.
    const double write = bestSeconds(10, [&] {
        auto encoded = encodeProject(project);
        if (!encoded)
            return false;
        bytes = std::move(*encoded);
        return writeFileDurably(file, bytes).has_value();
    });
    const double read = bestSeconds(10, [&] {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        return decodeProject(in.readAll()).has_value();
    });
    // A negative time from either measurement is taken as a failed run.
    if (write < 0 || read < 0) {
        std::printf("the project file did not round-trip\n");
        return false;
    }
    // Decimal megabytes over seconds: a 12 MB file written in 0.1 s reports 120 MB/s.
    const double megabytes = bytes.size() / 1e6;
    report(QStringLiteral("project file size"), megabytes, QStringLiteral("MB"));
    report(QStringLiteral("project file write (encode + durable write)"), megabytes / write, QStringLiteral("MB/s"));
    report(QStringLiteral("project file read (read + parse + validate)"), megabytes / read, QStringLiteral("MB/s"));
    // Each ratio puts our time over Python's, so 1.5 means ours took half as long again; the dump
    // side is compared with the write and the load side with the read.
    if (const auto python = pythonSeconds(file)) {
        report(QStringLiteral("python json.dump(sort_keys, indent=2)"), megabytes / python->second, QStringLiteral("MB/s"));
        report(QStringLiteral("python json.load"), megabytes / python->first, QStringLiteral("MB/s"));
        report(QStringLiteral("write time / python dump time"), write / python->second, QStringLiteral("x (target <= 2)"));
        report(QStringLiteral("read time / python load time"), read / python->first, QStringLiteral("x (target <= 2)"));
    }
    return true;
}

// Exits with 2 on wrong usage, with 1 when the file cannot be opened or does not decode, and with
// 0 otherwise; nothing is written.
int loadCommand(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: load FILE\n");
        return 2;
    }
    QFile in(arguments.first());
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments.first()), qPrintable(in.errorString()));
        return 1;
    }
    const auto project = decodeProject(in.readAll());
    if (!project) {
        std::fprintf(stderr, "%s\n", qPrintable(project.error().description()));
        return 1;
    }
    return 0;
}

// A full round trip: decode FILE, encode it again, write it durably to OUT. Each failing stage
// prints its error and exits with 1.
int writeCommand(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: write FILE OUT\n");
        return 2;
    }
    QFile in(arguments[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments[0]), qPrintable(in.errorString()));
        return 1;
    }
    const auto project = decodeProject(in.readAll());
    if (!project) {
        std::fprintf(stderr, "%s\n", qPrintable(project.error().description()));
        return 1;
    }
    const auto bytes = encodeProject(*project);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", qPrintable(bytes.error().description()));
        return 1;
    }
    const auto written = writeFileDurably(arguments[1], *bytes);
    if (!written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().description()));
        return 1;
    }
    return 0;
}

// The && chain stops at the first registration that returns false.
const bool registered =
    registerBenchmark({QStringLiteral("project-file"),
                       QStringLiteral("write and read a 5,000-line project file"), runProjectFileBenchmark})
    && registerCommand({QStringLiteral("load"), QStringLiteral("FILE  (read and validate one project file)"),
                        loadCommand})
    && registerCommand({QStringLiteral("write"),
                        QStringLiteral("FILE OUT  (read one project file and write it again to OUT)"),
                        writeCommand});

} // namespace
} // namespace quillora::bench
