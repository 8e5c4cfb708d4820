/*
 * Renders trace entries as single lines and writes them either to the systemd journal, with
 * code-location fields, or to standard error. makeDefaultTraceSink() picks the journal sink when
 * its socket is writable. A journal send that fails falls back to one shared standard-error sink.
 * Messages show as "<private>" unless QUILLORA_TRACE_PRIVATE is 1, which is read again on every
 * write.
 */
#include "platform/TraceSink.h"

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

QString renderTraceEntry(const TraceEntry &entry, bool revealPrivate)
{
    QString out;
    // The reserve is only a capacity hint; longer output still grows the string.
    out.reserve(48 + entry.message.size() + entry.file.size() + entry.function.size());
    out += u"[TCCTrace] ";
    out += entry.timestamp;
    out += u" | ";
    out += revealPrivate ? entry.message : QStringLiteral("<private>");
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
    // Only the integer 1 reveals messages; an unset, unparsable or other value keeps them private.
    return qEnvironmentVariableIntValue("QUILLORA_TRACE_PRIVATE") == 1;
}

bool JournalTraceSink::available()
{
    // A writable journal socket is taken to mean a running journal; it is checked afresh on each
    // call.
    return ::access("/run/systemd/journal/socket", W_OK) == 0;
}

void JournalTraceSink::write(const TraceEntry &entry)
{
    // Each field is sent as its own iovec: nothing from the entry is ever
    // interpreted as a format string.
    const bool reveal = tracePrivateDataRevealed();
    const std::string fields[] = {
        "MESSAGE=" + renderTraceEntry(entry, reveal).toStdString(),
        "PRIORITY=" + std::to_string(LOG_NOTICE),
        "SYSLOG_IDENTIFIER=" + entry.subsystem.toStdString(),
        std::string("QUILLORA_CATEGORY=TCCTrace"),
        "CODE_FILE=" + entry.file.toStdString(),
        "CODE_LINE=" + std::to_string(entry.line),
        "CODE_FUNC=" + entry.function.toStdString(),
    };
    std::vector<iovec> vec;
    vec.reserve(std::size(fields));
    for (const std::string &field : fields)
        vec.push_back(iovec{const_cast<char *>(field.data()), field.size()});
    if (sd_journal_sendv(vec.data(), int(vec.size())) < 0) {
        // Created on the first failure and reused; it renders the entry again for standard error.
        static StandardErrorTraceSink fallback;
        fallback.write(entry);
    }
}

void StandardErrorTraceSink::write(const TraceEntry &entry)
{
    static std::mutex mutex;
    QByteArray line = renderTraceEntry(entry, tracePrivateDataRevealed()).toUtf8();
    line += '\n';
    // The static mutex is shared by every StandardErrorTraceSink, so lines from concurrent writers
    // do not interleave.
    std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

std::shared_ptr<TraceSink> makeDefaultTraceSink()
{
    if (JournalTraceSink::available())
        return std::make_shared<JournalTraceSink>();
    return std::make_shared<StandardErrorTraceSink>();
}

} // namespace quillora
