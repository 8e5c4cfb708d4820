#pragma once

#include "platform/logging/TraceSink.h"

#include <QList>
#include <QStringList>

#include <mutex>

namespace quillora {

// Keeps every entry in memory for a test to read; installs itself as the
// trace sink for its lifetime and puts the default back afterwards.
class CapturingTraceSink final : public TraceSink, public std::enable_shared_from_this<CapturingTraceSink> {
public:
    static std::shared_ptr<CapturingTraceSink> install();
    ~CapturingTraceSink() override;

    void write(const TraceEntry &entry) override;

    QList<TraceEntry> entries() const;
    QStringList messages() const;
    // Messages that start with the given text, in order.
    QStringList messagesStartingWith(const QString &prefix) const;
    // Entries of one log category ("TCCTrace" for the trace), in order.
    QList<TraceEntry> entriesInCategory(const QString &category) const;
    QStringList messagesInCategory(const QString &category) const;
    void clear();

private:
    mutable std::mutex mutex_;
    QList<TraceEntry> entries_;
};

// Installs a capturing sink for the lifetime of a scope.
class ScopedTraceCapture {
public:
    ScopedTraceCapture();
    ~ScopedTraceCapture();
    CapturingTraceSink *operator->() const { return sink_.get(); }
    CapturingTraceSink &operator*() const { return *sink_; }

private:
    std::shared_ptr<CapturingTraceSink> sink_;
};

} // namespace quillora
