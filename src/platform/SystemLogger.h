#pragma once

#include <QString>

#include <functional>

namespace quillora {

// One entry of a component's own system log (not the trace).
struct SystemLogEntry {
    enum class Level { Notice, Error };
    QString subsystem; // AudioDebugLogger::subsystem()
    QString category;
    Level level = Level::Notice;
    QString message;
};

// A logger with a category of its own, for the few components that keep one
// beside the trace. Entries go to the systemd journal (SYSLOG_IDENTIFIER =
// subsystem, QUILLORA_CATEGORY = category, PRIORITY by level) when there is
// one, else to standard error as "[category] message". Messages are public:
// never put a secret into one. Thread-safe.
class SystemLogger {
public:
    explicit SystemLogger(QString category) : category_(std::move(category)) {}

    void notice(const QString &message) const { write(SystemLogEntry::Level::Notice, message); }
    void error(const QString &message) const { write(SystemLogEntry::Level::Error, message); }

    const QString &category() const { return category_; }

    // Sends every entry to `handler` instead (nullptr restores the journal or
    // standard error); for tests.
    static void setHandler(std::function<void(const SystemLogEntry &)> handler);

private:
    void write(SystemLogEntry::Level level, const QString &message) const;

    QString category_;
};

} // namespace quillora
