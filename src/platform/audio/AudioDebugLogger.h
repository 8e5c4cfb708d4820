#pragma once

#include "platform/logging/TraceSink.h"

#include <QString>

#include <memory>
#include <source_location>

namespace quillora {

// The program-wide trace facility. Every subsystem records significant steps,
// and each system audio, file or permission call just before it is made, as
// one entry: "[TCCTrace] <time> | <message> | <file>:<line> | <function>".
//
// Message conventions: a call about to be made is "<API> from <Type.operation>";
// a state change is "<Component> <event> key=value ..."; a failure is
// "<Component> ERROR: ... status=<code>".
class AudioDebugLogger {
public:
    AudioDebugLogger() = delete;

    // Writes one entry; the call site is captured automatically.
    static void log(const QString &message,
                    std::source_location where = std::source_location::current());

    // Writes one entry for an explicit call site. file, line and function are
    // written exactly as passed.
    static void log(const QString &message, const QString &file, qint64 line,
                    const QString &function);

    // Hands a prepared entry of any category to the current sink (the
    // category loggers use it; trace entries go through log()).
    static void write(const TraceEntry &entry);

    // Writes its own entry, then reads the microphone permission (never asks
    // the user) and names it: "notDetermined", "restricted", "denied",
    // "authorized" or "unknown".
    static QString microphoneAuthorizationDescription();

    // The log subsystem: the application identifier set at start-up, or
    // "Bramblecote.Quillora" when there is none.
    static QString subsystem();
    static void setApplicationIdentifier(const QString &identifier);

    // Replaces where entries go (nullptr restores the default sink); tests
    // install a capturing sink. Thread-safe.
    static void setSink(std::shared_ptr<TraceSink> sink);

    // "audio/AudioDeviceMonitor.cpp" from a full source path: the area folder
    // and the file name.
    static QString fileForDisplay(const char *path);
    // "AudioDeviceMonitor::refresh(const QString&)" from the compiler's
    // function signature: return type and the project namespace removed.
    static QString functionForDisplay(const char *signature);
};

} // namespace quillora
