#include "tags/TagText.h"

#include "platform/formats/Graphemes.h"

namespace quillora {

QString tagTextWithoutBrackets(QStringView text)
{
    // QStringView::trimmed() trims exactly the Unicode white space set
    // (spaces, tabs, line and paragraph separators, U+0085).
    const QStringView trimmed = text.trimmed();
    // Brackets count only as whole characters: "[" followed by a combining
    // mark is a different character and is kept.
    if (trimmed.startsWith(u'[') && trimmed.endsWith(u']') && firstGraphemeLength(trimmed) == 1
        && lastGraphemeLength(trimmed) == 1 && graphemeCount(trimmed) >= 3)
        return trimmed.sliced(1, trimmed.size() - 2).trimmed().toString();
    return trimmed.toString();
}

} // namespace quillora
