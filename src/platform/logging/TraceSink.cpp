/*
 * Renders log entries into one line form and sends them either to the systemd journal, as separate
 * fields, or to standard error. A journal write that fails falls back to a standard error sink
 * that passes only errors and faults. Private trace messages read "<private>" unless
 * QUILLORA_TRACE_PRIVATE is 1.
 */
#include "platform/logging/TraceSink.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>
#include <systemd/sd-journal.h>

namespace quillora {

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return QStringLiteral("debug");
    case LogLevel::Info: return QStringLiteral("info");
    case LogLevel::Default: return QStringLiteral("default");
    case LogLevel::Error: return QStringLiteral("error");
    case LogLevel::Fault: return QStringLiteral("fault");
    }
    // Reached only for a value outside the enum's named cases, which then reads as the default
    // level.
    return QStringLiteral("default");
}

namespace {

int journalPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return LOG_DEBUG;
    case LogLevel::Info: return LOG_INFO;
    case LogLevel::Default: return LOG_NOTICE;
    case LogLevel::Error: return LOG_ERR;
    case LogLevel::Fault: return LOG_CRIT;
    }
    // Out-of-range levels map to LOG_NOTICE, as Default does.
    return LOG_NOTICE;
}

} // namespace

QString renderTraceEntry(const TraceEntry &entry, bool revealPrivate)
{
    // Trace entries leave out the level: an Error entry of category "elevenlabs.rate_limit"
    // renders "[elevenlabs.rate_limit] <time> error | ...", while a TCCTrace entry goes straight
    // from the time to " | ".
    const bool isTrace = entry.category == QLatin1StringView(traceCategory);
    QString out;
    out.reserve(64 + entry.message.size() + entry.file.size() + entry.function.size());
    out += u'[';
    out += entry.category;
    out += u"] ";
    out += entry.timestamp;
    if (!isTrace) {
        out += u' ';
        out += logLevelName(entry.level);
    }
    out += u" | ";
    out += revealPrivate || entry.messageIsPublic ? entry.message : QStringLiteral("<private>");
    out += u" | ";
    out += entry.file;
    out += u':';
    out += QString::number(entry.line);
    out += u" | ";
    out += entry.function;
    return out;
}

bool tracePrivateDataRevealed()
{
    // Any value other than exactly 1, including an unset or non-numeric variable, keeps private
    // messages redacted.
    return qEnvironmentVariableIntValue("QUILLORA_TRACE_PRIVATE") == 1;
}

bool JournalTraceSink::available()
{
    return ::access("/run/systemd/journal/socket", W_OK) == 0;
}

void JournalTraceSink::write(const TraceEntry &entry)
{
    // Each field is sent as its own iovec: nothing from the entry is ever
    // interpreted as a format string.
    const bool reveal = tracePrivateDataRevealed();
    const std::string fields[] = {
        "MESSAGE=" + renderTraceEntry(entry, reveal).toStdString(),
        "PRIORITY=" + std::to_string(journalPriority(entry.level)),
        "SYSLOG_IDENTIFIER=" + entry.subsystem.toStdString(),
        "QUILLORA_CATEGORY=" + entry.category.toStdString(),
        "CODE_FILE=" + entry.file.toStdString(),
        "CODE_LINE=" + std::to_string(entry.line),
        "CODE_FUNC=" + entry.function.toStdString(),
    };
    std::vector<iovec> vec;
    vec.reserve(std::size(fields));
    for (const std::string &field : fields)
        vec.push_back(iovec{const_cast<char *>(field.data()), field.size()});
    // On failure the entry goes to a function-local standard error sink, made once, which drops
    // anything below Error.
    if (sd_journal_sendv(vec.data(), int(vec.size())) < 0) {
        static StandardErrorTraceSink fallback(LogLevel::Error);
        fallback.write(entry);
    }
}

void StandardErrorTraceSink::write(const TraceEntry &entry)
{
    // Relies on LogLevel's declaration order, from Debug lowest to Fault highest.
    if (entry.level < minimumLevel_)
        return;
    static std::mutex mutex;
    QByteArray line = renderTraceEntry(entry, tracePrivateDataRevealed()).toUtf8();
    line += '\n';
    // The line is rendered before locking, so the mutex only keeps whole lines from different
    // threads from interleaving.
    std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

std::shared_ptr<TraceSink> makeDefaultTraceSink(bool journalAvailable)
{
    if (journalAvailable)
        return std::make_shared<JournalTraceSink>();
    return std::make_shared<StandardErrorTraceSink>(LogLevel::Error);
}

} // namespace quillora
