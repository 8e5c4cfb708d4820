#pragma once

#include "model/TagCategory.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

namespace quillora {

// A tag's text as the user means it: surrounding white space (Unicode white
// space and line breaks) trimmed and one outer pair of square brackets taken
// off, then trimmed again. The brackets go only when the text holds at least
// three user-perceived characters, so "[]" stays as it is. Case and inner
// spacing are kept.
QString tagTextWithoutBrackets(QStringView text);

// One tag written in script text.
struct ParsedTag {
    QString tagText;       // between the brackets, trimmed
    qsizetype location = 0; // where "[" stands, in UTF-16 units
    qsizetype length = 0;   // up to and including "]"
    QString normalizedKey; // TagItem::canonicalKey of tagText

    friend bool operator==(const ParsedTag &, const ParsedTag &) = default;
};

// Every tag of a text, in text order: "[" then at least one character that
// is neither "]" nor a line feed, then "]"; tags with only white space
// inside are left out.
QList<ParsedTag> parseTags(QStringView text);

// A tag as a text view drew it: the line, the tag, and the category of its
// pill.
struct TagInstance {
    QUuid lineId;
    QString tagText;
    QString normalizedKey;
    TagCategory category = TagCategory::Emotion;
};

} // namespace quillora
