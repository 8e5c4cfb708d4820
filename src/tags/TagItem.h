#pragma once

#include "model/CustomTag.h"
#include "model/TagCategory.h"
#include "platform/formats/JsonReader.h"
#include "platform/Result.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace quillora {

// One chip of the tag palette. Immutable; every construction draws a fresh
// id, so two chips are never the same chip even with the same text.
class TagItem {
public:
    TagItem(QString label, QString insertText, TagCategory category);

    const QUuid &id() const { return id_; }
    const QString &label() const { return label_; }
    // The text put into the script when the chip is used.
    const QString &insertText() const { return insertText_; }
    TagCategory category() const { return category_; }

    // The 19 built-in chips, made once per process (same ids on every read).
    static const QList<TagItem> &builtIn();

    // One palette section: the built-in chips of the category, then each
    // enabled custom tag with a non-empty label whose stored category is
    // exactly the category's raw value, in list order, as a new chip that
    // inserts "[" + label + "]".
    static QList<TagItem> items(TagCategory category, const QList<CustomTag> &customTags);

    // --- Tag keys: tags are compared by key only, never by their text.

    // The key of a tag text (with or without brackets): trimmed, one outer
    // bracket pair removed, words joined by single spaces, case and
    // diacritics folded, lower case. Empty means no tag. Pure; any thread.
    static QString canonicalKey(QStringView text);

    // The category the canonical map holds for the text's key, or none.
    static std::optional<TagCategory> canonicalCategory(QStringView text);

    using CanonicalMap = QHash<QString, TagCategory>;

    // The well-known tags: the bundled "canonical-tags.json" when it loads,
    // else the built-in table. Built once per process, on first use; safe to
    // read from any thread.
    static const CanonicalMap &canonicalMap();
    // The built-in table of 18 tags, keys in key form.
    static const CanonicalMap &fallbackCanonicalMap();
    // Where the bundled map is (a Qt resource path), if it is there.
    static std::optional<QString> canonicalTagResourceURL();
    // The map read from the file at `path`, or the built-in table when there
    // is no path or the file cannot be read or decoded or has another
    // version. Entries are taken as they are: keys not in key form never match.
    static CanonicalMap loadCanonicalMap(const std::optional<QString> &path);

    // The content of the map's file: {"version": 1, "entries": {key: raw value}}.
    struct CanonicalTagPayload {
        qint64 version = 0;
        CanonicalMap entries;
        // Both keys required; every value must be a category raw value.
        static Result<CanonicalTagPayload, JsonDecodeError> decode(QByteArrayView data);
    };

private:
    QUuid id_;
    QString label_;
    QString insertText_;
    TagCategory category_;
};

} // namespace quillora
