/*
 * Grapheme-aware measuring, cutting and case handling on ICU. Character break iterators come from
 * threadBreakIterator. When none is available, each function falls back to UTF-16 units, mostly
 * keeping surrogate pairs together. Lengths and positions are always in UTF-16 units. The case
 * mappings share `transformed`, which retries once with the length ICU reports.
 */
#include "platform/formats/Graphemes.h"

#include "platform/formats/IcuBreakIterator.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/ustring.h>

namespace quillora {

namespace {
UBreakIterator *characterIterator(QStringView text)
{
    return threadBreakIterator(UBRK_CHARACTER, text);
}

// Runs one ICU string transformation `map(dest, capacity, source, length,
// status)`, giving it the room it asks for when the first try overflows (case
// mapping and normalisation can lengthen a text: "ß" becomes "SS"). On an ICU
// failure the text comes back unchanged.
template <typename Map>
QString transformed(QStringView text, Map map)
{
    if (text.isEmpty())
        return {};
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    QString out(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), source,
                         int32_t(text.size()), &status);
    // The first try uses the input's length. On overflow ICU has returned the full length it
    // needs, so one resized second call is enough.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), source,
                     int32_t(text.size()), &status);
    }
    if (U_FAILURE(status))
        return text.toString();
    out.resize(length);
    return out;
}
} // namespace

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    UBreakIterator *iterator = characterIterator(text);
    // Here every UTF-16 unit counts as one, so a surrogate pair counts as two.
    if (!iterator)
        return text.size();
    qsizetype count = 0;
    ubrk_first(iterator);
    while (ubrk_next(iterator) != UBRK_DONE)
        ++count;
    return count;
}

namespace {
// Walks the character boundaries of `text` from its start and returns the
// last boundary `keep(boundary, index)` accepts (index counts the characters
// up to that boundary). Without ICU every UTF-16 unit counts as a character,
// surrogate pairs kept together.
template <typename Keep>
qsizetype lastAcceptedBoundary(QStringView text, Keep keep)
{
    qsizetype accepted = 0;
    qsizetype index = 0;
    if (UBreakIterator *iterator = characterIterator(text)) {
        ubrk_first(iterator);
        for (int32_t end = ubrk_next(iterator); end != UBRK_DONE; end = ubrk_next(iterator)) {
            // index is raised before keep is asked, so it counts the character that ends at `end`.
            // The first refusal stops the walk, and later boundaries are never tried.
            if (!keep(qsizetype(end), ++index))
                break;
            accepted = end;
        }
        return accepted;
    }
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = at + (text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1);
        if (!keep(end, ++index))
            break;
        accepted = at = end;
    }
    return accepted;
}

// UTF-8 bytes of UTF-16 text (an unpaired surrogate becomes U+FFFD: 3 bytes).
qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Bytes per unit as UTF-8 needs them: one below U+0080, two below U+0800, and four for a
        // valid pair. For example, "é😀" is 2 + 4 = 6.
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}
} // namespace

qsizetype graphemePrefixLength(QStringView text, qsizetype count)
{
    if (count <= 0 || text.isEmpty())
        return 0;
    // For example, count 2 on "abc" refuses the third boundary and answers 2 units.
    return lastAcceptedBoundary(text, [count](qsizetype, qsizetype index) { return index <= count; });
}

qsizetype graphemePrefixLengthWithinUtf8(QStringView text, qsizetype maxBytes)
{
    if (maxBytes <= 0 || text.isEmpty())
        return 0;
    qsizetype previous = 0;
    qsizetype bytes = 0;
    return lastAcceptedBoundary(text, [&](qsizetype boundary, qsizetype) {
        // Bytes are added one whole character at a time, so a character that would pass maxBytes
        // is left out entirely. For example, "aé" with maxBytes 2 gives 1: "a" is 1 byte, and "é"
        // would bring it to 3.
        bytes += utf8Size(text.sliced(previous, boundary - previous));
        previous = boundary;
        return bytes <= maxBytes;
    });
}

qsizetype firstGraphemeLength(QStringView text)
{
    if (text.isEmpty())
        return 0;
    UBreakIterator *iterator = characterIterator(text);
    if (!iterator)
        return text.first().isHighSurrogate() && text.size() > 1 ? 2 : 1;
    ubrk_first(iterator);
    const int32_t end = ubrk_next(iterator);
    return end == UBRK_DONE ? text.size() : end;
}

qsizetype lastGraphemeLength(QStringView text)
{
    if (text.isEmpty())
        return 0;
    UBreakIterator *iterator = characterIterator(text);
    if (!iterator)
        return text.last().isLowSurrogate() && text.size() > 1 ? 2 : 1;
    // ubrk_preceding finds the last boundary before the end, and the answer is the distance from
    // it to the end.
    const int32_t start = ubrk_preceding(iterator, int32_t(text.size()));
    return start == UBRK_DONE ? text.size() : text.size() - start;
}

bool isGraphemeBoundary(QStringView text, qsizetype position)
{
    if (position < 0 || position > text.size())
        return false;
    if (position == 0 || position == text.size())
        return true;
    UBreakIterator *iterator = characterIterator(text);
    // Without ICU, only the middle of a surrogate pair is refused.
    if (!iterator)
        return !(text.at(position).isLowSurrogate() && text.at(position - 1).isHighSurrogate());
    return ubrk_isBoundary(iterator, int32_t(position)) != 0;
}

bool isNumberCharacter(QStringView character)
{
    if (character.isEmpty())
        return false;
    const auto *units = reinterpret_cast<const UChar *>(character.utf16());
    UChar32 first = 0;
    int32_t index = 0;
    U16_NEXT(units, index, int32_t(character.size()), first);
    // Only the first code point is looked at. Any numeric type counts (decimal, digit, or other
    // numerics such as fractions).
    return u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    // Every space separator lies in the Basic Multilingual Plane, so code
    // units can be tested one by one.
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QString uppercased(QStringView text)
{
    return transformed(text, [](UChar *dest, int32_t capacity, const UChar *source, int32_t length,
                                UErrorCode *status) {
        // The empty locale selects ICU's root mapping, not any language-specific rules.
        return u_strToUpper(dest, capacity, source, length, "", status);
    });
}

QString lowercased(QStringView text)
{
    return transformed(text, [](UChar *dest, int32_t capacity, const UChar *source, int32_t length,
                                UErrorCode *status) {
        return u_strToLower(dest, capacity, source, length, "", status);
    });
}

QString foldedCaseAndDiacritics(QStringView text)
{
    const QString folded = transformed(text, [](UChar *dest, int32_t capacity, const UChar *source,
                                                int32_t length, UErrorCode *status) {
        return u_strFoldCase(dest, capacity, source, length, U_FOLD_CASE_DEFAULT, status);
    });
    UErrorCode instanceStatus = U_ZERO_ERROR;
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&instanceStatus);
    if (U_FAILURE(instanceStatus))
        return folded;
    const QString decomposed = transformed(folded, [nfd](UChar *dest, int32_t capacity, const UChar *source,
                                                         int32_t length, UErrorCode *status) {
        return unorm2_normalize(nfd, source, length, dest, capacity, status);
    });

    QString out;
    out.reserve(decomposed.size());
    const auto *units = reinterpret_cast<const UChar *>(decomposed.utf16());
    const int32_t size = int32_t(decomposed.size());
    for (int32_t i = 0; i < size;) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(units, i, size, c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            out.append(QStringView(decomposed).sliced(start, i - start));
    }
    return out;
}

bool isLowercaseCharacter(QStringView character)
{
    if (character.isEmpty())
        return false;
    // The first code point decides the quick path, and `single` tells whether the text is exactly
    // that code point.
    const char32_t first = character.first().isHighSurrogate() && character.size() > 1
        ? QChar::surrogateToUcs4(character[0], character[1])
        : character[0].unicode();
    const bool single = character.size() == (first > 0xffff ? 2 : 1);
    if (single && u_hasBinaryProperty(UChar32(first), UCHAR_LOWERCASE))
        return true;
    const bool isLowercased = lowercased(character) == character;
    const bool isCased = (single && u_hasBinaryProperty(UChar32(first), UCHAR_CASED))
        || uppercased(character) != character || !isLowercased;
    return isLowercased && isCased;
}

} // namespace quillora
