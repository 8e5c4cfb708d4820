/*
 * Cuts text at the boundaries of an ICU sentence break iterator over it. Starting from ubrk_first,
 * each boundary from ubrk_next closes the token that began at the previous one, so tokens are
 * adjacent and in order.
 */
#include "platform/formats/SentenceTokenizer.h"

#include "platform/formats/IcuBreakIterator.h"

namespace quillora {

QList<SentenceToken> sentenceTokens(QStringView text)
{
    if (text.isEmpty())
        return {};
    UBreakIterator *iterator = threadBreakIterator(UBRK_SENTENCE, text);
    if (!iterator)
        return {SentenceToken{0, text.size()}};
    QList<SentenceToken> tokens;
    int32_t start = ubrk_first(iterator);
    for (int32_t end = ubrk_next(iterator); end != UBRK_DONE; end = ubrk_next(iterator)) {
        tokens.append(SentenceToken{start, end - start});
        start = end;
    }
    return tokens;
}

} // namespace quillora
