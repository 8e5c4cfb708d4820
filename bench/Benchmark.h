#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace quillora::bench {

// A benchmark prints its own figures; it answers false when it could not run.
struct Benchmark {
    QString name;
    QString summary;
    std::function<bool()> run;
};

// A command runs one step on given arguments (for timing against other tools).
struct Command {
    QString name;
    QString usage;
    std::function<int(const QStringList &arguments)> run;
};

// Registration from each benchmark file, at static-initialisation time.
bool registerBenchmark(Benchmark benchmark);
bool registerCommand(Command command);

// Prints "name: value unit" in one line, the form every benchmark uses.
void report(const QString &name, double value, const QString &unit);

// The middle value (the upper one of an even count); the list must not be empty.
double median(std::vector<double> values);

// The process's peak resident memory so far (the kernel's VmHWM), in MB; -1
// when it cannot be read.
double peakResidentMegabytes();

// The heap the allocator has handed out and not had back (glibc's
// mallinfo2), in MB.
double allocatedMegabytes();

} // namespace quillora::bench
