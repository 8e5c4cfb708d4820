#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillora {

// How a line is generated: from its text (text-to-speech) or from its
// direction audio, which the service re-voices (speech-to-speech).
enum class DirectionMode { Text, Voice };

// "text" or "voice": the stored form.
QString rawValue(DirectionMode mode);
// Exactly "text" or "voice" (case-sensitive); anything else is no value.
std::optional<DirectionMode> parseDirectionMode(QStringView text);

inline size_t qHash(DirectionMode mode, size_t seed = 0) noexcept
{
    return ::qHash(int(mode), seed);
}

} // namespace quillora
