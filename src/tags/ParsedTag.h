#pragma once

#include "tags/TextSpan.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace quillora {

// One voice-direction tag written in a line's text: a label in square
// brackets ("Hello [whispers] there").
struct ParsedTag {
    // The text between the brackets with white space and line breaks trimmed
    // off its ends; never empty.
    QString tagText;
    // The whole tag in the text it was found in, both brackets included.
    TextSpan fullRange;
    // TagItem::canonicalKey of `tagText`: how categories, caches and
    // classification requests know the tag.
    QString normalizedKey;

    friend bool operator==(const ParsedTag &, const ParsedTag &) = default;
};

// The tags of a line's text, in text order. A tag is "[", then at least one
// character that is neither "]" nor a line feed, then "]"; the first such
// closing bracket ends it. So a tag never spans a line break, "[a [b]" is one
// tag with the text "a [b", and in "[[x]]" the tag is "[[x]" with the last
// bracket left as text. A tag whose inside is only white space ("[ ]") is no
// tag: its brackets stay ordinary text. Runs on every keystroke: one pass,
// no regular expression, linear in the text however the brackets fall.
QList<ParsedTag> parseTags(QStringView text);

} // namespace quillora
