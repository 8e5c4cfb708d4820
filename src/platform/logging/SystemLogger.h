#pragma once

#include "platform/logging/TraceSink.h"

#include <QString>

#include <source_location>

namespace quillora {

// A logger of one category of the system log (for example
// "elevenlabs.rate_limit"), in place of a unified-log logger with a subsystem
// and a category. Its entries go to the same sink as the trace entries, with
// the subsystem of AudioDebugLogger, their category and level. Every message
// is public: callers build it only from texts that may be read by anyone, so
// a secret never goes into one. Thread-safe.
class SystemLogger {
public:
    explicit SystemLogger(QString category);

    const QString &category() const { return category_; }

    void log(LogLevel level, const QString &message,
             std::source_location where = std::source_location::current()) const;
    void info(const QString &message, std::source_location where = std::source_location::current()) const
    {
        log(LogLevel::Info, message, where);
    }
    void error(const QString &message, std::source_location where = std::source_location::current()) const
    {
        log(LogLevel::Error, message, where);
    }

private:
    QString category_;
};

} // namespace quillora
