/*
 * Maps between a script's source text and a QTextDocument in which each tag shows as a pill: one
 * object replacement character whose format carries a TagPillAttachment. insert writes a
 * TagDisplayPlan's plain segments and pills at a cursor, turning each break character into a new
 * block and recording that break in the block's user state. walk replays the document as runs of
 * plain text, block breaks and pills. The index, text and tag functions add up along such a walk,
 * counting one display position per pill but the pill's represented text on the source side.
 * pillAt finds a pill directly by position.
 */
#include "editor/TagDisplayDocument.h"

#include "tags/TagItem.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace quillora::TagDisplayDocument {

// Besides LF, CR and the paragraph separator U+2029, the code points U+FDD0 and U+FDD1 also count
// as breaks, and each of them starts a new block on insert.
bool isBlockBreak(QChar character)
{
    const char16_t code = character.unicode();
    return code == u'\n' || code == u'\r' || code == 0x2029 || code == 0xFDD0 || code == 0xFDD1;
}

namespace {

// A block remembers (as its user state) the break that began it, so that
// the text comes back exactly as it was written; a block the user makes with
// Enter begins with a line feed.

QString blockBreakBefore(const QTextBlock &block)
{
    // Blocks never given a state report -1, and LF is stored as -1, so both come back as "\n"; a
    // block begun by CR stores 13 and gives back "\r".
    const int code = block.userState();
    return code > 0 && code != u'\n' && isBlockBreak(QChar(char16_t(code))) ? QString(QChar(char16_t(code)))
                                                                           : QStringLiteral("\n");
}

void insertPlain(QTextCursor &cursor, QStringView text, const QTextCharFormat &format)
{
    qsizetype start = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!isBlockBreak(text[at]))
            continue;
        if (at > start)
            cursor.insertText(text.sliced(start, at - start).toString(), format);
        // The break character itself is not inserted; the block boundary takes its single display
        // position, which matches walk counting one per break.
        cursor.insertBlock(QTextBlockFormat(), format);
        cursor.block().setUserState(text[at] == u'\n' ? -1 : int(text[at].unicode()));
        start = at + 1;
    }
    if (text.size() > start)
        cursor.insertText(text.sliced(start).toString(), format);
}

} // namespace

void insert(QTextCursor &cursor, QStringView source, const TagDisplayPlan &plan, const QTextCharFormat &plainFormat,
            const PillMaker &makePill, const std::function<void(const PlannedPill &)> &onPill)
{
    const QString objectCharacter(QChar::ObjectReplacementCharacter);
    auto pill = plan.pills.cbegin();
    for (qsizetype index = 0; index < plan.segments.size(); ++index) {
        const DisplaySegment &segment = plan.segments.at(index);
        if (!segment.isAttachment) {
            insertPlain(cursor, source.sliced(segment.sourceRange.location, segment.sourceRange.length), plainFormat);
            continue;
        }
        // Pills are planned in segment order.
        while (pill != plan.pills.cend() && pill->segment < index)
            ++pill;
        // An attachment segment without a planned pill is dropped and takes no display position.
        if (pill == plan.pills.cend() || pill->segment != index)
            continue;
        cursor.insertText(objectCharacter, makePill(*pill).charFormat());
        if (onPill)
            onPill(*pill);
    }
    // The cursor's format is reset so that text typed after the insertion is not in a pill's
    // format.
    cursor.setCharFormat(plainFormat);
}

namespace {

// Walks the document's characters in runs: a run of plain text (the text of
// one fragment, or a block break) or one pill. `visit(displayStart, text,
// pill)` gets either the plain text or the pill; it returns false to stop.
template <typename Visit>
void walk(const QTextDocument &document, Visit &&visit)
{
    qsizetype display = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Each block after the first is preceded by its break, visited as a one-character run.
        if (block != document.begin()) {
            const QString blockBreak = blockBreakBefore(block);
            if (!visit(display, QStringView(blockBreak), static_cast<const TagPillAttachment *>(nullptr)))
                return;
            ++display;
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QString text = fragment.text();
            const std::optional<TagPillAttachment> pill = TagPillAttachment::fromFormat(fragment.charFormat());
            if (pill) {
                // Equal pills side by side share one fragment: one run each.
                for (qsizetype at = 0; at < text.size(); ++at) {
                    if (!visit(display, QStringView(), &*pill))
                        return;
                    ++display;
                }
            } else {
                if (!visit(display, QStringView(text), static_cast<const TagPillAttachment *>(nullptr)))
                    return;
                display += text.size();
            }
        }
    }
}

qsizetype displayLength(const QTextDocument &document)
{
    // characterCount() counts the last block's closing separator too.
    return std::max(0, document.characterCount() - 1);
}

} // namespace

qsizetype sourceIndexForDisplayIndex(const QTextDocument &document, qsizetype displayIndex)
{
    // With "a", a pill standing for "[sigh]" and then "b", display index 2 maps to source index 1
    // + 6 = 7; an index on a pill maps to the pill's source start.
    const qsizetype target = std::clamp<qsizetype>(displayIndex, 0, displayLength(document));
    qsizetype source = 0;
    walk(document, [&](qsizetype start, QStringView text, const TagPillAttachment *pill) {
        if (start >= target)
            return false;
        const qsizetype length = pill ? 1 : text.size();
        if (target < start + length) {
            source += pill ? pill->representedText().size() : target - start;
            return false;
        }
        source += pill ? pill->representedText().size() : text.size();
        return true;
    });
    return source;
}

QString sourceText(const QTextDocument &document, qsizetype from, qsizetype to)
{
    const qsizetype length = displayLength(document);
    const qsizetype start = std::clamp<qsizetype>(from, 0, length);
    // A negative `to` means the end of the document.
    const qsizetype end = to < 0 ? length : std::clamp<qsizetype>(to, start, length);
    QString out;
    out.reserve(end - start);
    walk(document, [&](qsizetype runStart, QStringView text, const TagPillAttachment *pill) {
        if (runStart >= end)
            return false;
        if (pill) {
            // A pill takes one display position, so it is either wholly inside the range, and
            // copied whole, or left out.
            if (runStart >= start)
                out += pill->representedText();
            return true;
        }
        const qsizetype runEnd = runStart + text.size();
        // Only the part of a plain run that overlaps [start, end) is copied.
        if (runEnd > start) {
            const qsizetype first = std::max(start, runStart);
            out += text.sliced(first - runStart, std::min(end, runEnd) - first);
        }
        return true;
    });
    return out;
}

QList<RenderedAttachmentTag> renderedAttachmentTags(const QTextDocument &document,
                                                    const std::function<void(const TagPillAttachment &)> &onPill)
{
    QList<RenderedAttachmentTag> tags;
    qsizetype source = 0;
    walk(document, [&](qsizetype, QStringView text, const TagPillAttachment *pill) {
        if (!pill) {
            source += text.size();
            return true;
        }
        const qsizetype length = pill->representedText().size();
        // The range is in source units, and the key is the tag's canonical form.
        tags.append(RenderedAttachmentTag{{source, length}, TagItem::canonicalKey(pill->tagText())});
        if (onPill)
            onPill(*pill);
        source += length;
        return true;
    });
    return tags;
}

std::optional<TagPillAttachment> pillAt(const QTextDocument &document, qsizetype displayIndex)
{
    if (displayIndex < 0 || displayIndex >= displayLength(document))
        return std::nullopt;
    // Fragment positions are document positions, which equal display indices because each block
    // break takes one position.
    const QTextBlock block = document.findBlock(int(displayIndex));
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (displayIndex >= fragment.position() && displayIndex < fragment.position() + fragment.length())
            return TagPillAttachment::fromFormat(fragment.charFormat());
    }
    return std::nullopt;
}

} // namespace quillora::TagDisplayDocument
