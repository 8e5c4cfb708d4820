/*
 * Wraps ICU to count graphemes, measure the first grapheme, map case and test for lowercase on Qt
 * string views. Each thread reuses one character break iterator, which characterIterator points at
 * the given text. Counting and first-length walk that iterator's boundaries and fall back to
 * UTF-16 units when ICU fails. Case mapping writes into a buffer the size of the input and retries
 * once at the length ICU reports.
 */
#include "platform/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <memory>

namespace quillora {

namespace {
// Deleter so the unique_ptr closes the iterator with ubrk_close when the thread's copy is
// destroyed.
struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;
} // namespace

namespace {
// A character break iterator over `text`, or null when ICU fails. Opening an
// iterator loads rules, so each thread keeps one.
UBreakIterator *characterIterator(QStringView text)
{
    // Built once per thread on first use; a failed open leaves it null for that thread's lifetime,
    // so every later call returns null without retrying.
    thread_local BreakIterator iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        BreakIterator it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        return U_SUCCESS(status) ? std::move(it) : BreakIterator();
    }();
    if (!iterator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator refers to the caller's buffer, so the returned pointer is usable only while
    // `text` lives and until this thread's next call.
    ubrk_setText(iterator.get(), reinterpret_cast<const UChar *>(text.utf16()),
                 int32_t(text.size()), &status);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

using CaseMapping = int32_t (*)(UChar *, int32_t, const UChar *, int32_t, const char *, UErrorCode *);

// Uses the root locale (empty string). If ICU reports overflow, for example when uppercasing "ß"
// gives "SS" and one unit becomes two, it resizes to the reported length and maps again; any other
// failure returns the input unchanged.
QString mapCase(QStringView text, CaseMapping map)
{
    if (text.isEmpty())
        return {};
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    QString out(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), source,
                         int32_t(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), source,
                     int32_t(text.size()), "", &status);
    }
    if (U_FAILURE(status))
        return text.toString();
    // The result may be shorter than the buffer, so the buffer is trimmed to what ICU wrote.
    out.resize(length);
    return out;
}
} // namespace

// Counts boundaries after the start: "ab" has boundaries 1 and 2, giving 2. Without ICU it counts
// UTF-16 units, so a surrogate pair counts as two.
qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    UBreakIterator *iterator = characterIterator(text);
    if (!iterator)
        return text.size();
    qsizetype count = 0;
    ubrk_first(iterator);
    while (ubrk_next(iterator) != UBRK_DONE)
        ++count;
    return count;
}

qsizetype firstGraphemeLength(QStringView text)
{
    if (text.isEmpty())
        return 0;
    UBreakIterator *iterator = characterIterator(text);
    // The fallback keeps only a surrogate pair together; a combining mark stays split from its
    // base.
    if (!iterator)
        return text.first().isHighSurrogate() && text.size() > 1 ? 2 : 1;
    ubrk_first(iterator);
    const int32_t end = ubrk_next(iterator);
    // UBRK_DONE is treated as the whole text being one grapheme.
    return end == UBRK_DONE ? text.size() : end;
}

QString uppercased(QStringView text)
{
    return mapCase(text, u_strToUpper);
}

QString lowercased(QStringView text)
{
    return mapCase(text, u_strToLower);
}

// True when a single code point has ICU's Lowercase property. Otherwise lowercasing must leave the
// text unchanged and the text must be cased. Example: "1" is unchanged by both mappings and lacks
// Cased, so the result is false.
bool isLowercaseCharacter(QStringView character)
{
    if (character.isEmpty())
        return false;
    const char32_t first = character.first().isHighSurrogate() && character.size() > 1
        ? QChar::surrogateToUcs4(character[0], character[1])
        : character[0].unicode();
    // `single` means the view is exactly one code point: one unit below U+10000, two for a
    // surrogate pair. The property lookups apply only then.
    const bool single = character.size() == (first > 0xffff ? 2 : 1);
    if (single && u_hasBinaryProperty(UChar32(first), UCHAR_LOWERCASE))
        return true;
    const bool isLowercased = lowercased(character) == character;
    const bool isCased = (single && u_hasBinaryProperty(UChar32(first), UCHAR_CASED))
        || uppercased(character) != character || !isLowercased;
    return isLowercased && isCased;
}

} // namespace quillora
