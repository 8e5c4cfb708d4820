/*
 * Keeps one process-wide logger state (a mutex, the current sink and the application identifier)
 * and turns messages into TraceEntry records for that sink. The source_location overload shortens
 * the call site with fileForDisplay and functionForDisplay, then the explicit overload stamps the
 * entry with subsystem() and the current UTC time. write() fetches the sink, creating the default
 * one on first use or after it was reset to null. Each accessor takes the shared mutex only
 * briefly and never holds it while a sink writes.
 */
#include "platform/audio/AudioDebugLogger.h"

#include "platform/formats/InternetDateTime.h"
#include "platform/audio/MicrophoneAuthorization.h"

#include <QDateTime>

#include <cstring>
#include <mutex>
#include <string_view>

namespace quillora {

namespace {

struct LoggerState {
    std::mutex mutex;
    std::shared_ptr<TraceSink> sink;
    QString applicationIdentifier;
};

// A function-local static, so it is built on first use, and C++ makes that initialization
// thread-safe whichever thread logs first.
LoggerState &state()
{
    static LoggerState s;
    return s;
}

// Returns a shared copy, so the sink stays alive through a write even if setSink() swaps it
// meanwhile; after setSink(nullptr) the next call builds a fresh default sink, which is how
// nullptr restores it.
std::shared_ptr<TraceSink> currentSink()
{
    LoggerState &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.sink)
        s.sink = makeDefaultTraceSink();
    return s.sink;
}

} // namespace

void AudioDebugLogger::log(const QString &message, std::source_location where)
{
    log(message, fileForDisplay(where.file_name()), where.line(),
        functionForDisplay(where.function_name()));
}

void AudioDebugLogger::log(const QString &message, const QString &file, qint64 line,
                           const QString &function)
{
    // subsystem() takes the mutex and releases it before write() takes it again, so the two locks
    // never nest.
    TraceEntry entry{subsystem(), formatInternetDateTime(QDateTime::currentDateTimeUtc()),
                     message, file, line, function};
    write(entry);
}

void AudioDebugLogger::write(const TraceEntry &entry)
{
    currentSink()->write(entry);
}

QString AudioDebugLogger::microphoneAuthorizationDescription()
{
    log(QStringLiteral("AVCaptureDevice.authorizationStatus(for: .audio) from "
                       "AudioDebugLogger.microphoneAuthorizationDescription"));
    const int status = MicrophoneAuthorization::shared().authorizationStatus();
    // Values outside 0..3 read as a plain "unknown", not traceDescription's "unknown(<n>)": a
    // status of 7 gives "unknown".
    const bool known = status >= MicrophoneAuthorization::NotDetermined && status <= MicrophoneAuthorization::Authorized;
    return known ? MicrophoneAuthorization::traceDescription(status) : QStringLiteral("unknown");
}

QString AudioDebugLogger::subsystem()
{
    LoggerState &s = state();
    std::lock_guard lock(s.mutex);
    // An empty identifier, whether set that way or never set, falls back to the built-in default.
    return s.applicationIdentifier.isEmpty() ? QStringLiteral("Bramblecote.Quillora")
                                             : s.applicationIdentifier;
}

void AudioDebugLogger::setApplicationIdentifier(const QString &identifier)
{
    LoggerState &s = state();
    std::lock_guard lock(s.mutex);
    s.applicationIdentifier = identifier;
}

void AudioDebugLogger::setSink(std::shared_ptr<TraceSink> sink)
{
    LoggerState &s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

QString AudioDebugLogger::fileForDisplay(const char *path)
{
    // A null path is treated as empty and yields an empty string; a path without '/' is shown
    // whole.
    std::string_view p(path ? path : "");
    const auto last = p.rfind('/');
    if (last == std::string_view::npos)
        return QString::fromUtf8(p.data(), qsizetype(p.size()));
    const auto previous = last == 0 ? std::string_view::npos : p.rfind('/', last - 1);
    // "/src/platform/audio/Foo.cpp" starts just after the second-to-last '/', giving
    // "audio/Foo.cpp"; "/Foo.cpp" has its only '/' at 0, so the start is 1 and "Foo.cpp" is shown.
    const auto start = previous == std::string_view::npos ? (last == 0 ? 1 : 0) : previous + 1;
    const std::string_view shown = p.substr(start);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

QString AudioDebugLogger::functionForDisplay(const char *signature)
{
    std::string_view s(signature ? signature : "");
    // The name ends where the first top-level parameter list starts; the
    // return type ends at the last top-level space before it.
    int depth = 0;
    size_t nameStart = 0;
    size_t i = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (depth == 0 && c == ' ') {
            // Each top-level space moves the start past it, so the last one before the parameter
            // list wins; spaces inside template arguments are skipped by the depth count.
            nameStart = i + 1;
        } else if (depth == 0 && c == '(') {
            // "operator()" keeps its own parentheses.
            if (i >= 8 && s.substr(i - 8, 8) == "operator" && s.substr(i, 2) == "()")
                ++i;
            else
                break;
        }
    }
    // The text runs from nameStart to the end, parameter list included: "void quillora::A::f(int)"
    // sets nameStart to 5 and breaks at '(', giving "quillora::A::f(int)".
    QString result = QString::fromUtf8(s.data() + nameStart, qsizetype(s.size() - nameStart));
    // Removes every occurrence, so namespace prefixes inside parameter types go too; the example
    // above ends as "A::f(int)".
    result.remove(QStringLiteral("quillora::"));
    return result;
}

} // namespace quillora
