/*
 * Keeps one ICU break iterator per thread for each of the two kinds in `kinds`, opened the first
 * time this thread calls. Each call finds the iterator for the requested kind and points it at the
 * caller's text. The result is null for a kind not in the table, for a failed open, or for a
 * failed setText.
 */
#include "platform/formats/IcuBreakIterator.h"

#include <array>
#include <memory>

namespace quillora {

namespace {
struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// The kinds in use: characters and sentences.
constexpr std::array<UBreakIteratorType, 2> kinds{UBRK_CHARACTER, UBRK_SENTENCE};
} // namespace

UBreakIterator *threadBreakIterator(UBreakIteratorType type, QStringView text)
{
    thread_local std::array<BreakIterator, kinds.size()> iterators = [] {
        std::array<BreakIterator, kinds.size()> opened;
        for (size_t i = 0; i < kinds.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            opened[i].reset(ubrk_open(kinds[i], "", nullptr, 0, &status));
            // A failed open leaves that slot empty, so every later call for that kind on this
            // thread returns null rather than an unusable iterator.
            if (U_FAILURE(status))
                opened[i].reset();
        }
        return opened;
    }();
    UBreakIterator *iterator = nullptr;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == type)
            iterator = iterators[i].get();
    }
    if (!iterator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the length as a 32-bit count of UTF-16 units.
    ubrk_setText(iterator, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    return U_SUCCESS(status) ? iterator : nullptr;
}

} // namespace quillora
