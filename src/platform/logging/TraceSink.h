#pragma once

#include <QString>

#include <memory>

namespace quillora {

// How much an entry matters, as the system log ranks it.
enum class LogLevel { Debug, Info, Default, Error, Fault };

// "debug", "info", "default", "error" or "fault".
QString logLevelName(LogLevel level);

// The category of the program-wide trace entries.
inline constexpr auto traceCategory = "TCCTrace";

// One log entry, before it is rendered. Trace entries (category "TCCTrace")
// have a private message: sinks that leave the process redact it unless the
// user opted in. Entries of the other categories (SystemLogger) are written
// from public fields only and carry messageIsPublic.
struct TraceEntry {
    QString subsystem;
    QString timestamp;
    QString message;
    QString file;
    qint64 line = 0;
    QString function;
    QString category = QString::fromLatin1(traceCategory);
    LogLevel level = LogLevel::Default;
    bool messageIsPublic = false;
};

// Where trace entries go. write() is called from any thread, so every sink is
// thread-safe.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void write(const TraceEntry &entry) = 0;
};

// Renders an entry in the one form every sink writes:
// "[TCCTrace] <time> | <message> | <file>:<line> | <function>", with
// "<private>" in place of the message unless revealPrivate is set. Entries of
// other categories read "[<category>] <time> <level> | <message> | ...".
QString renderTraceEntry(const TraceEntry &entry, bool revealPrivate);

// True when the user opted in to readable private fields by setting the
// environment variable QUILLORA_TRACE_PRIVATE to 1.
bool tracePrivateDataRevealed();

// Writes to the systemd journal (identifier = subsystem, priority from the
// level, field QUILLORA_CATEGORY=<category>, CODE_FILE/CODE_LINE/CODE_FUNC).
class JournalTraceSink final : public TraceSink {
public:
    void write(const TraceEntry &entry) override;
    // True when a journal socket accepts entries on this machine.
    static bool available();
};

// Writes one line per entry of at least `minimumLevel` to standard error.
class StandardErrorTraceSink final : public TraceSink {
public:
    explicit StandardErrorTraceSink(LogLevel minimumLevel = LogLevel::Debug) : minimumLevel_(minimumLevel) {}
    void write(const TraceEntry &entry) override;

private:
    LogLevel minimumLevel_;
};

// The journal when there is one. Without it, standard error, which carries
// only what a user should read: errors and faults, never the trace.
std::shared_ptr<TraceSink> makeDefaultTraceSink(bool journalAvailable = JournalTraceSink::available());

} // namespace quillora
