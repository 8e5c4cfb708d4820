/*
 * Benchmarks and commands add themselves to two lists, through namespace-scope constants in other
 * files whose initializers call the register functions. main then dispatches on the first
 * argument: a command name runs that command with the remaining arguments, "all" runs every
 * benchmark, and any other names run just those benchmarks, in registration order.
 */
#include "Benchmark.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <malloc.h>

namespace quillora::bench {

namespace {
// The list is a function-local static, so a registration made by another file's static initializer
// finds it built, whatever the order files are initialized in.
std::vector<Benchmark> &benchmarks()
{
    static std::vector<Benchmark> list;
    return list;
}
std::vector<Command> &commands()
{
    static std::vector<Command> list;
    return list;
}
} // namespace

// Returns true only so a caller can keep the result in a constant, which makes the registration
// run at start-up.
bool registerBenchmark(Benchmark benchmark)
{
    benchmarks().push_back(std::move(benchmark));
    return true;
}

bool registerCommand(Command command)
{
    commands().push_back(std::move(command));
    return true;
}

void report(const QString &name, double value, const QString &unit)
{
    std::printf("%s: %.3f %s\n", qPrintable(name), value, qPrintable(unit));
    std::fflush(stdout);
}

// Needs at least one value; an even count gives the upper middle, so {1,2,3,4} gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// VmHWM is given in kilobytes, hence the division by 1024; -1 when the file or line is missing.
double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double allocatedMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

} // namespace quillora::bench

using namespace quillora::bench;

static void usage()
{
    std::printf("usage: quillora-bench [all | BENCHMARK... | COMMAND ARGS...]\n\nbenchmarks:\n");
    for (const Benchmark &b : benchmarks())
        std::printf("  %-24s %s\n", qPrintable(b.name), qPrintable(b.summary));
    std::printf("commands:\n");
    for (const Command &c : commands())
        std::printf("  %s %s\n", qPrintable(c.name), qPrintable(c.usage));
}

int main(int argc, char **argv)
{
    // The editor's benchmarks lay out and paint widgets; they need no
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == u"--help") {
        usage();
        return args.isEmpty() ? 2 : 0;
    }
    // Commands are matched before benchmarks, so a command hides a benchmark of the same name.
    for (const Command &command : commands())
        if (command.name == args.first())
            return command.run(args.mid(1));

    const bool all = args.first() == u"all";
    if (all && benchmarks().empty()) {
        std::printf("no benchmarks yet\n");
        return 0;
    }
    int failures = 0;
    int ran = 0;
    for (const Benchmark &b : benchmarks()) {
        if (!all && !args.contains(b.name))
            continue;
        std::printf("== %s\n", qPrintable(b.name));
        std::fflush(stdout);
        ++ran;
        if (!b.run())
            ++failures;
    }
    // None of the names matched a benchmark.
    if (ran == 0) {
        usage();
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
