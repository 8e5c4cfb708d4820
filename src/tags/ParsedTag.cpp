#include "tags/ParsedTag.h"

#include "tags/TagItem.h"

namespace quillora {

QList<ParsedTag> parseTags(QStringView text)
{
    QList<ParsedTag> tags;
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        const qsizetype open = text.indexOf(u'[', at);
        if (open < 0)
            break;
        // The first "]" or line feed after the opening bracket decides.
        qsizetype close = open + 1;
        while (close < size && text[close] != u']' && text[close] != u'\n')
            ++close;
        if (close == size || text[close] == u'\n') {
            // No opening bracket before this line feed (or the end) can close
            // either: they would all stop at the same place.
            at = close + 1;
            continue;
        }
        // "[]" is no tag; "[ ]" is found but holds no text, so it is none
        // either. Both leave their brackets as text.
        const QStringView inside = text.sliced(open + 1, close - open - 1).trimmed();
        if (!inside.isEmpty()) {
            const QString tagText = inside.toString();
            tags.append(ParsedTag{tagText, TextSpan{open, close - open + 1}, TagItem::canonicalKey(tagText)});
        }
        at = close + 1;
    }
    return tags;
}

} // namespace quillora
