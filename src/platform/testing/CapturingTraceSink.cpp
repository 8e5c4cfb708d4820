/*
 * Records each trace entry handed to AudioDebugLogger in a mutex-guarded list and gives tests
 * filtered copies of it. install() makes a sink and registers it with the logger.
 * ScopedTraceCapture does the same and sets the logger's sink to nullptr when it ends. Readers
 * copy the list under the lock and filter that copy afterwards.
 */
#include "platform/testing/CapturingTraceSink.h"

#include "platform/audio/AudioDebugLogger.h"

namespace quillora {

std::shared_ptr<CapturingTraceSink> CapturingTraceSink::install()
{
    auto sink = std::make_shared<CapturingTraceSink>();
    AudioDebugLogger::setSink(sink);
    return sink;
}

CapturingTraceSink::~CapturingTraceSink() = default;

void CapturingTraceSink::write(const TraceEntry &entry)
{
    std::lock_guard lock(mutex_);
    entries_.append(entry);
}

QList<TraceEntry> CapturingTraceSink::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

QStringList CapturingTraceSink::messages() const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    out.reserve(entries_.size());
    for (const TraceEntry &entry : entries_)
        out.append(entry.message);
    return out;
}

// The lock is taken inside messages(), not here. std::mutex is not recursive, so locking again on
// this thread would deadlock.
QStringList CapturingTraceSink::messagesStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &message : messages())
        if (message.startsWith(prefix))
            out.append(message);
    return out;
}

QList<TraceEntry> CapturingTraceSink::entriesInCategory(const QString &category) const
{
    QList<TraceEntry> out;
    for (const TraceEntry &entry : entries())
        if (entry.category == category)
            out.append(entry);
    return out;
}

QStringList CapturingTraceSink::messagesInCategory(const QString &category) const
{
    QStringList out;
    for (const TraceEntry &entry : entriesInCategory(category))
        out.append(entry.message);
    return out;
}

void CapturingTraceSink::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

ScopedTraceCapture::ScopedTraceCapture() : sink_(CapturingTraceSink::install()) {}

ScopedTraceCapture::~ScopedTraceCapture()
{
    AudioDebugLogger::setSink(nullptr);
}

} // namespace quillora
