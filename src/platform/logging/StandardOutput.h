#pragma once

#include <QString>

#include <functional>

namespace quillora {

// The few diagnostics that are plain lines on standard output rather than
// trace entries ("[RecoveryManager] ...", "[ProjectStore] ..."). They go
// through here so that tests can read them.
namespace StandardOutput {

// Writes the text and a line feed to standard output and flushes it.
// Control characters and the bidirectional overrides are written as escapes
// ("\x1b", "\u{202e}"), so text from outside (a path a second launch handed
// over) cannot drive the terminal.
// Thread-safe.
void printLine(const QString &line);

// Sends every line to `handler` instead (nullptr restores standard output);
// tests use ScopedStandardOutputCapture.
void setHandler(std::function<void(const QString &line)> handler);

} // namespace StandardOutput

} // namespace quillora
