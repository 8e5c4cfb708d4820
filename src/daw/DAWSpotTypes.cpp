/*
 * Gives each DAW type its display name and bundle identifier, and parses names back. Also turns
 * spot errors and failures into user-facing text, translated under the SpotError and SpotFailure
 * contexts.
 */
#include "daw/DAWSpotTypes.h"

#include <QCoreApplication>

namespace quillora {

QString rawValue(DAWType type)
{
    // Every value other than ProTools yields the Logic name; bundleIdentifier below follows the
    // same rule.
    return type == DAWType::ProTools ? QStringLiteral("Pro Tools") : QStringLiteral("Logic Pro");
}

QString bundleIdentifier(DAWType type)
{
    return type == DAWType::ProTools ? QStringLiteral("com.avid.ProTools") : QStringLiteral("com.apple.logic10");
}

std::optional<DAWType> parseDAWType(QStringView text)
{
    for (const DAWType type : allDAWTypes) {
        // The match is exact and case-sensitive, so "pro tools" or " Pro Tools" gives none.
        if (text == rawValue(type))
            return type;
    }
    return std::nullopt;
}

QString SpotError::description() const
{
    const auto text = [](const char *source) { return QCoreApplication::translate("SpotError", source); };
    switch (kind) {
    case Kind::FileReadFailed:
        return text("Could not read audio file: ") + message;
    case Kind::SendFailed:
        return text("Failed to send to DAW: ") + message;
    case Kind::NoDAWRunning:
        return text("No supported DAW is running.");
    case Kind::NoAudioFile:
        return text("No generated audio to spot.");
    case Kind::AliasCreationFailed:
        return text("Could not create file alias for Pro Tools.");
    }
    // Reached only by a kind value outside the enumerators, and yields an empty text.
    return {};
}

SpotFailure SpotFailure::staging(QString fileSystemDescription)
{
    // The file system's description is kept as it is, untranslated and with no prefix.
    return SpotFailure(Text{Kind::Staging, std::move(fileSystemDescription)});
}

SpotFailure SpotFailure::preparation(const QString &joinDescription)
{
    return SpotFailure(Text{Kind::Preparation,
                            QCoreApplication::translate("SpotFailure", "Could not prepare continuous audio: ")
                                + joinDescription});
}

SpotFailure::Kind SpotFailure::kind() const
{
    if (const Text *text = std::get_if<Text>(&error_))
        return text->kind;
    // Only Text alternatives carry their own kind; a stored SpotError is always Kind::Spot.
    return Kind::Spot;
}

QString SpotFailure::description() const
{
    if (const Text *text = std::get_if<Text>(&error_))
        return text->description;
    return std::get<SpotError>(error_).description();
}

} // namespace quillora
