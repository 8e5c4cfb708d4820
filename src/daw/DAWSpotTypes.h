#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <variant>

namespace quillora {

// The DAWs that spotting supports.
enum class DAWType { ProTools, Logic };

inline constexpr std::array<DAWType, 2> allDAWTypes{DAWType::ProTools, DAWType::Logic};

// "Pro Tools", "Logic Pro"; also the name shown to the user.
QString rawValue(DAWType type);
// "com.avid.ProTools", "com.apple.logic10".
QString bundleIdentifier(DAWType type);
// Exactly one of the raw values; anything else is no DAW.
std::optional<DAWType> parseDAWType(QStringView text);

inline size_t qHash(DAWType type, size_t seed = 0) noexcept
{
    return ::qHash(int(type), seed);
}

// One audio file to place on a DAW's timeline, and the name its region (or
// clip) gets there. Each DAW's sender shortens or cleans the name as it
// needs.
struct DAWSpotItem {
    QString filePath;
    QString regionName;
    bool operator==(const DAWSpotItem &) const = default;
};

// The failures of spotting, each with the text the user sees.
struct SpotError {
    enum class Kind { FileReadFailed, SendFailed, NoDAWRunning, NoAudioFile, AliasCreationFailed };
    Kind kind = Kind::SendFailed;
    QString message; // FileReadFailed and SendFailed only

    static SpotError fileReadFailed(QString message) { return {Kind::FileReadFailed, std::move(message)}; }
    static SpotError sendFailed(QString message) { return {Kind::SendFailed, std::move(message)}; }
    static SpotError noDAWRunning() { return {Kind::NoDAWRunning, {}}; }
    static SpotError noAudioFile() { return {Kind::NoAudioFile, {}}; }
    static SpotError aliasCreationFailed() { return {Kind::AliasCreationFailed, {}}; }

    QString description() const;
    bool operator==(const SpotError &) const = default;
};

// What a spot can fail with: a SpotError; or, for the copy that Logic Pro
// reads, the file system's own error, shown with its own description; or,
// for a continuous spot, the joining of the lines' audio.
class SpotFailure {
public:
    enum class Kind { Spot, Staging, Preparation };

    SpotFailure(SpotError error) : error_(std::move(error)) {} // NOLINT: a SpotError is a SpotFailure
    static SpotFailure staging(QString fileSystemDescription);
    // "Could not prepare continuous audio: " and the join's description.
    static SpotFailure preparation(const QString &joinDescription);

    Kind kind() const;
    // The SpotError of a failure of that kind, else null.
    const SpotError *spotError() const { return std::get_if<SpotError>(&error_); }
    QString description() const;
    bool operator==(const SpotFailure &) const = default;

private:
    struct Text {
        Kind kind;
        QString description;
        bool operator==(const Text &) const = default;
    };
    explicit SpotFailure(Text text) : error_(std::move(text)) {}
    std::variant<SpotError, Text> error_;
};

} // namespace quillora
