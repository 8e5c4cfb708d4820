#pragma once

#include "platform/SystemLogger.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

namespace quillora {

// Collects the lines written through StandardOutput for its lifetime, then
// restores standard output.
class ScopedStandardOutputCapture {
public:
    ScopedStandardOutputCapture();
    ~ScopedStandardOutputCapture();
    ScopedStandardOutputCapture(const ScopedStandardOutputCapture &) = delete;
    ScopedStandardOutputCapture &operator=(const ScopedStandardOutputCapture &) = delete;

    QStringList lines() const;
    void clear();

private:
    struct State {
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<State> state_;
};

// Collects every SystemLogger entry for its lifetime.
class ScopedSystemLogCapture {
public:
    ScopedSystemLogCapture();
    ~ScopedSystemLogCapture();
    ScopedSystemLogCapture(const ScopedSystemLogCapture &) = delete;
    ScopedSystemLogCapture &operator=(const ScopedSystemLogCapture &) = delete;

    QList<SystemLogEntry> entries() const;

private:
    struct State {
        std::mutex mutex;
        QList<SystemLogEntry> entries;
    };
    std::shared_ptr<State> state_;
};

} // namespace quillora
