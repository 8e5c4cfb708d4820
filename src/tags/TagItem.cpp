/*
 * Supplies the tag palette and the canonical tag categories. builtIn holds a fixed list made once;
 * items adds to it the enabled custom tags of one category. canonicalCategory reduces a tag's text
 * to a key with canonicalKey and looks it up in a map read once from the bundled JSON resource, or
 * taken from the compiled-in fallback map when the resource is absent, unreadable, undecodable or
 * not version 1.
 */
#include "tags/TagItem.h"

#include "platform/formats/Graphemes.h"
#include "tags/TagText.h"

#include <QFile>

// The bundled map is compiled into this static library; its initialiser has to
// be named from code that is linked, or the linker drops it.
static void initialiseTagResources()
{
    // Runs only once, on the first call of canonicalTagResourceURL, before the resource is looked
    // for.
    Q_INIT_RESOURCE(tags);
}

namespace quillora {

TagItem::TagItem(QString label, QString insertText, TagCategory category)
    : id_(QUuid::createUuid()), label_(std::move(label)), insertText_(std::move(insertText)),
      category_(category)
{
}

const QList<TagItem> &TagItem::builtIn()
{
    // Built once on first call; each built-in item keeps the id made then, so every call returns
    // items with the same ids.
    static const QList<TagItem> items = [] {
        auto bracketed = [](const char *label, TagCategory category) {
            const QString text = QString::fromUtf8(label);
            return TagItem(text, u'[' + text + u']', category);
        };
        using C = TagCategory;
        return QList<TagItem>{
            bracketed("excited", C::Emotion),
            bracketed("sad", C::Emotion),
            bracketed("angry", C::Emotion),
            bracketed("warm", C::Emotion),
            bracketed("fearful", C::Emotion),
            bracketed("confident", C::Emotion),
            bracketed("whispers", C::Vocal),
            bracketed("sighs", C::Vocal),
            bracketed("laughs", C::Vocal),
            bracketed("crying", C::Vocal),
            bracketed("shouting", C::Vocal),
            // The two pauses insert punctuation, not a tag.
            TagItem(QStringLiteral("pause ..."), QStringLiteral("..."), C::Pacing),
            TagItem(QStringLiteral("long pause \u2014"), QStringLiteral("\u2014"), C::Pacing),
            bracketed("breathes", C::Pacing),
            bracketed("slows down", C::Pacing),
            bracketed("rushed", C::Pacing),
            bracketed("sarcastically", C::Character),
            bracketed("deadpan", C::Character),
            bracketed("accent", C::Character),
        };
    }();
    return items;
}

QList<TagItem> TagItem::items(TagCategory category, const QList<CustomTag> &customTags)
{
    QList<TagItem> out;
    for (const TagItem &item : builtIn())
        if (item.category() == category)
            out.append(item);
    for (const CustomTag &tag : customTags)
        if (tag.isEnabled && parseTagCategory(tag.category) == category && !tag.label.isEmpty())
            out.append(TagItem(tag.label, u'[' + tag.label + u']', category));
    return out;
}

QString TagItem::canonicalKey(QStringView text)
{
    const QString inner = tagTextWithoutBrackets(text);
    QString joined;
    joined.reserve(inner.size());
    qsizetype i = 0;
    const qsizetype size = inner.size();
    // Splits on runs of whitespace and joins the words with single spaces, dropping leading and
    // trailing space. Example: inner text "  Slows \t Down " gives "Slows Down", then "slows down"
    // after folding and lowercasing.
    while (i < size) {
        while (i < size && inner.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < size && !inner.at(i).isSpace())
            ++i;
        if (i > start) {
            if (!joined.isEmpty())
                joined.append(u' ');
            joined.append(QStringView(inner).sliced(start, i - start));
        }
    }
    return lowercased(foldedCaseAndDiacritics(joined));
}

std::optional<TagCategory> TagItem::canonicalCategory(QStringView text)
{
    const CanonicalMap &map = canonicalMap();
    const auto it = map.constFind(canonicalKey(text));
    if (it == map.constEnd())
        return std::nullopt;
    return it.value();
}

const TagItem::CanonicalMap &TagItem::canonicalMap()
{
    // Read once; a resource that fails to load leaves the fallback map in use for the life of the
    // process.
    static const CanonicalMap map = loadCanonicalMap(canonicalTagResourceURL());
    return map;
}

const TagItem::CanonicalMap &TagItem::fallbackCanonicalMap()
{
    using C = TagCategory;
    static const CanonicalMap map{
        {QStringLiteral("whispers"), C::Vocal},
        {QStringLiteral("sighs"), C::Vocal},
        {QStringLiteral("laughs"), C::Vocal},
        {QStringLiteral("crying"), C::Vocal},
        {QStringLiteral("shouting"), C::Vocal},
        {QStringLiteral("excited"), C::Emotion},
        {QStringLiteral("sad"), C::Emotion},
        {QStringLiteral("angry"), C::Emotion},
        {QStringLiteral("warm"), C::Emotion},
        {QStringLiteral("fearful"), C::Emotion},
        {QStringLiteral("confident"), C::Emotion},
        {QStringLiteral("pause"), C::Pacing},
        {QStringLiteral("breathes"), C::Pacing},
        {QStringLiteral("slows down"), C::Pacing},
        {QStringLiteral("rushed"), C::Pacing},
        {QStringLiteral("sarcastically"), C::Character},
        {QStringLiteral("deadpan"), C::Character},
        {QStringLiteral("accent"), C::Character},
    };
    return map;
}

std::optional<QString> TagItem::canonicalTagResourceURL()
{
    // The comma expression registers the resources on the first call only, before QFile::exists
    // looks for the path.
    static const bool registered = (initialiseTagResources(), true);
    Q_UNUSED(registered);
    const QString path = QStringLiteral(":/tags/canonical-tags.json");
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
}

TagItem::CanonicalMap TagItem::loadCanonicalMap(const std::optional<QString> &path)
{
    // Any failure returns the whole fallback map; a partly decoded map is never used.
    if (!path)
        return fallbackCanonicalMap();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return fallbackCanonicalMap();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fallbackCanonicalMap();
    auto payload = CanonicalTagPayload::decode(bytes);
    // A payload that decodes but carries another version is rejected too.
    if (!payload || payload->version != 1)
        return fallbackCanonicalMap();
    return std::move(payload->entries);
}

Result<TagItem::CanonicalTagPayload, JsonDecodeError> TagItem::CanonicalTagPayload::decode(QByteArrayView data)
{
    auto json = parseJson(data);
    if (!json)
        return failure(json.error());
    JsonDecoder decoder;
    JsonObjectReader root = decoder.object(*json);
    CanonicalTagPayload payload;
    // Failures in these reads are recorded in decoder and returned by the final check, even when
    // the loop never runs.
    payload.version = root.integer(u"version");
    JsonObjectReader entries = root.object(u"entries");
    const QJsonObject &raw = entries.raw();
    payload.entries.reserve(raw.size());
    // Stops at the first failure: a value that is not a string, or a string that is not a category
    // name.
    for (auto it = raw.constBegin(); it != raw.constEnd() && !decoder.failed(); ++it) {
        const QString key = it.key();
        const QString value = entries.string(key);
        if (decoder.failed())
            break;
        const std::optional<TagCategory> category = parseTagCategory(value);
        if (!category) {
            entries.fail(key, JsonDecodeError::Kind::DataCorrupted,
                         QStringLiteral("Cannot initialize TagCategory from invalid String value %1").arg(value));
            break;
        }
        // Keys are stored as written, not passed through canonicalKey, so canonicalCategory finds
        // only keys already in canonical form.
        payload.entries.insert(key, *category);
    }
    if (decoder.failed())
        return failure(*decoder.error());
    return payload;
}

} // namespace quillora
