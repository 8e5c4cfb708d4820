/*
 * Delivers SystemLogger entries. write() builds an entry from the shared subsystem name and the
 * logger's category, level and message. Holding one mutex, it passes the entry to a test handler
 * if one is set, else to the systemd journal if its socket is writable, else to standard error. A
 * failed journal send also falls back to standard error.
 */
#include "platform/SystemLogger.h"

#include "platform/AudioDebugLogger.h"
#include "platform/TraceSink.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace quillora {

namespace {
std::mutex mutex;
std::function<void(const SystemLogEntry &)> &handler()
{
    static std::function<void(const SystemLogEntry &)> instance;
    return instance;
}

void writeToStandardError(const SystemLogEntry &entry)
{
    // For example, category "sync" and message "done" give the line "[sync] done".
    const QByteArray line = (QStringLiteral("[") + entry.category + QStringLiteral("] ") + entry.message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Priority is LOG_ERR for Error and LOG_NOTICE for Notice.
void writeToJournal(const SystemLogEntry &entry)
{
    // Each field is its own iovec: the message is never a format string.
    const std::string fields[] = {
        "MESSAGE=" + entry.message.toStdString(),
        "PRIORITY=" + std::to_string(entry.level == SystemLogEntry::Level::Error ? LOG_ERR : LOG_NOTICE),
        "SYSLOG_IDENTIFIER=" + entry.subsystem.toStdString(),
        "QUILLORA_CATEGORY=" + entry.category.toStdString(),
    };
    iovec vec[std::size(fields)];
    for (size_t i = 0; i < std::size(fields); ++i)
        vec[i] = iovec{const_cast<char *>(fields[i].data()), fields[i].size()};
    // A negative return means the journal did not take the entry, so it goes to standard error
    // instead of being lost.
    if (sd_journal_sendv(vec, int(std::size(fields))) < 0)
        writeToStandardError(entry);
}
} // namespace

void SystemLogger::setHandler(std::function<void(const SystemLogEntry &)> newHandler)
{
    std::lock_guard lock(mutex);
    handler() = std::move(newHandler);
}

void SystemLogger::write(SystemLogEntry::Level level, const QString &message) const
{
    const SystemLogEntry entry{AudioDebugLogger::subsystem(), category_, level, message};
    // The handler runs with the lock held, so setHandler() cannot swap it in the middle of a call.
    std::lock_guard lock(mutex);
    if (handler())
        handler()(entry);
    else if (JournalTraceSink::available())
        writeToJournal(entry);
    else
        writeToStandardError(entry);
}

} // namespace quillora
