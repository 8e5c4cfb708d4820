#pragma once

#include "platform/Result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace quillora {

// A release number of dotted decimal parts ("1", "1.8", "1.8.3"), compared
// part by part, a missing part counting as 0 ("1.8" equals "1.8.0").
class ReleaseVersion {
public:
    // At most four parts of at most nine digits each, nothing else (no
    // signs, spaces, letters or empty parts); nullopt otherwise.
    static std::optional<ReleaseVersion> parse(QStringView text);

    const QList<quint32> &parts() const { return parts_; }
    QString text() const;

    friend std::strong_ordering operator<=>(const ReleaseVersion &a, const ReleaseVersion &b);
    friend bool operator==(const ReleaseVersion &a, const ReleaseVersion &b) { return (a <=> b) == 0; }

private:
    QList<quint32> parts_;
};

// What the version feed announces: a JSON object whose "version" is the
// newest release number, e.g. {"version": "1.8.3"}. Other keys are ignored.
struct VersionFeed {
    ReleaseVersion latestVersion;
};

struct VersionFeedError {
    QString detail;
    QString description() const;
};

// The most a feed may hold; a larger answer is no feed of ours.
inline constexpr qsizetype maximumVersionFeedBytes = 64 * 1024;

// Reads a feed strictly: larger than the cap, not JSON, not an object, no
// "version" string, or a version that is no release number all fail.
Result<VersionFeed, VersionFeedError> parseVersionFeed(QByteArrayView body);

} // namespace quillora
