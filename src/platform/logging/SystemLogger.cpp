/*
 * Builds a TraceEntry from one SystemLogger call, stamped with the current UTC time, the caller's
 * source location shortened for display, this logger's category and level, and marked public. It
 * then hands the entry to AudioDebugLogger::write.
 */
#include "platform/logging/SystemLogger.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/formats/InternetDateTime.h"

#include <QDateTime>

namespace quillora {

SystemLogger::SystemLogger(QString category) : category_(std::move(category)) {}

void SystemLogger::log(LogLevel level, const QString &message, std::source_location where) const
{
    TraceEntry entry{AudioDebugLogger::subsystem(),
                     formatInternetDateTime(QDateTime::currentDateTimeUtc()),
                     message,
                     AudioDebugLogger::fileForDisplay(where.file_name()),
                     where.line(),
                     AudioDebugLogger::functionForDisplay(where.function_name()),
                     category_,
                     level,
                     true};
    AudioDebugLogger::write(entry);
}

} // namespace quillora
