/*
 * Parses dotted release numbers into a list of parts and orders them part by part, with absent
 * parts taken as zero. It reads the update feed in stages: size cap, JSON parse, the "version"
 * string through a JsonDecoder, then ReleaseVersion::parse. Each stage turns its failure into a
 * VersionFeedError detail and stops there.
 */
#include "platform/formats/VersionFeed.h"

#include "platform/formats/JsonReader.h"

#include <QCoreApplication>

namespace quillora {

std::optional<ReleaseVersion> ReleaseVersion::parse(QStringView text)
{
    constexpr qsizetype maximumParts = 4;
    constexpr qsizetype maximumDigits = 9;
    ReleaseVersion version;
    quint32 value = 0;
    qsizetype digits = 0;
    // Runs one past the end so the last part closes like one ended by a dot. "1.8" appends 1 at
    // the dot and 8 at the end, while "1." or ".8" fail on an empty part.
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index == text.size() || text.at(index) == u'.') {
            if (digits == 0 || version.parts_.size() == maximumParts)
                return std::nullopt;
            version.parts_.append(value);
            value = 0;
            digits = 0;
            continue;
        }
        const char16_t c = text.at(index).unicode();
        // Nine digits keep a part at most 999999999, well inside quint32.
        if (c < u'0' || c > u'9' || ++digits > maximumDigits)
            return std::nullopt;
        value = value * 10 + quint32(c - u'0');
    }
    return version;
}

QString ReleaseVersion::text() const
{
    QStringList parts;
    for (const quint32 part : parts_)
        parts.append(QString::number(part));
    return parts.join(u'.');
}

// Goes to the longer length, so "1.8" equals "1.8.0" and "1.10" sorts after "1.9".
std::strong_ordering operator<=>(const ReleaseVersion &a, const ReleaseVersion &b)
{
    const qsizetype count = std::max(a.parts_.size(), b.parts_.size());
    for (qsizetype index = 0; index < count; ++index) {
        const quint32 left = index < a.parts_.size() ? a.parts_.at(index) : 0;
        const quint32 right = index < b.parts_.size() ? b.parts_.at(index) : 0;
        if (const auto order = left <=> right; order != 0)
            return order;
    }
    return std::strong_ordering::equal;
}

QString VersionFeedError::description() const
{
    // The detail is left out, so every feed failure gives this same text.
    return QCoreApplication::translate("VersionFeed", "The update feed could not be read.");
}

Result<VersionFeed, VersionFeedError> parseVersionFeed(QByteArrayView body)
{
    if (body.size() > maximumVersionFeedBytes)
        return failure(VersionFeedError{QStringLiteral("the feed is larger than %1 bytes").arg(maximumVersionFeedBytes)});
    const auto json = parseJson(body);
    if (!json)
        return failure(VersionFeedError{json.error().description()});
    JsonDecoder decoder;
    JsonObjectReader root = decoder.object(*json);
    const QString text = root.string(u"version");
    // One check covers both object() and string(), whose failures are kept in the decoder.
    if (decoder.failed())
        return failure(VersionFeedError{decoder.error()->description()});
    const std::optional<ReleaseVersion> version = ReleaseVersion::parse(text);
    if (!version)
        return failure(VersionFeedError{QStringLiteral("\"version\" is no release number")});
    return VersionFeed{*version};
}

} // namespace quillora
