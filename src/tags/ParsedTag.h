#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace quillora {

// One voice-direction tag as it stands in a line's text: a "[" followed by
// one or more characters other than "]" and line breaks, then "]".
struct ParsedTag {
    QString tagText;       // the inner text, trimmed of white space and line breaks
    qsizetype start = 0;   // where the "[" is, in UTF-16 units
    qsizetype length = 0;  // the whole tag, both brackets included
    QString normalizedKey; // TagItem::canonicalKey of the inner text

    qsizetype end() const { return start + length; }
    friend bool operator==(const ParsedTag &, const ParsedTag &) = default;
};

// Every tag of the text, in text order. A bracketed text that is blank
// inside ("[ ]") is no tag. Pure; any thread.
QList<ParsedTag> parseTags(QStringView text);

} // namespace quillora
