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
        // The inner text runs to the first "]" or line break; a line break
        // (or the end) first means no tag starts at this bracket.
        qsizetype close = open + 1;
        while (close < size && text[close] != u']' && text[close] != u'\n')
            ++close;
        if (close >= size || text[close] != u']' || close == open + 1) {
            at = open + 1;
            continue;
        }
        const QStringView inner = text.sliced(open + 1, close - open - 1).trimmed();
        if (!inner.isEmpty())
            tags.append(ParsedTag{inner.toString(), open, close + 1 - open, TagItem::canonicalKey(inner)});
        at = close + 1;
    }
    return tags;
}

} // namespace quillora
