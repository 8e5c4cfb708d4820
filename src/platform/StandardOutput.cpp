/*
 * Prints lines to standard output, or to a handler set with setHandler() in its place. One mutex
 * guards the handler and serialises direct writes, so lines from different threads stay whole.
 */
#include "platform/StandardOutput.h"

#include <cstdio>
#include <mutex>

namespace quillora::StandardOutput {

namespace {
std::mutex mutex;
std::function<void(const QString &)> &handler()
{
    static std::function<void(const QString &)> instance;
    return instance;
}
} // namespace

void printLine(const QString &line)
{
    std::function<void(const QString &)> current;
    {
        std::lock_guard lock(mutex);
        current = handler();
    }
    // Called without the lock: a handler may print or replace itself.
    if (current) {
        current(line);
        return;
    }
    // Each line gets its own newline and is flushed at once, so "done" goes out as the five bytes
    // "done\n".
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void setHandler(std::function<void(const QString &line)> newHandler)
{
    std::lock_guard lock(mutex);
    handler() = std::move(newHandler);
}

} // namespace quillora::StandardOutput
