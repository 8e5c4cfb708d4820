#include "platform/logging/StandardOutput.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace quillora::StandardOutput {

namespace {
std::mutex mutex;
std::function<void(const QString &)> &handler()
{
    static std::function<void(const QString &)> instance;
    return instance;
}

// Control characters (C0, DEL, C1) and the bidirectional overrides would
// let a path or a name taken from outside drive the terminal or disguise the
// line; they are printed as escapes.
bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x2028 || c == 0x2029;
}

QString escaped(const QString &line)
{
    if (std::none_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() >= 0x7F; }))
        return line;
    QString out;
    out.reserve(line.size());
    for (const char32_t c : line.toUcs4()) {
        if (!needsEscape(c)) {
            out.append(QString::fromUcs4(&c, 1));
        } else if (c < 0x100) {
            out.append(QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0')));
        } else {
            out.append(QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0')));
        }
    }
    return out;
}

} // namespace

void printLine(const QString &rawLine)
{
    const QString line = escaped(rawLine);
    std::function<void(const QString &)> current;
    {
        std::lock_guard lock(mutex);
        current = handler();
    }
    // Called without the lock: a handler may print or replace itself.
    if (current) {
        current(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void setHandler(std::function<void(const QString &line)> newHandler)
{
    std::lock_guard lock(mutex);
    handler() = std::move(newHandler);
}

} // namespace quillora::StandardOutput
