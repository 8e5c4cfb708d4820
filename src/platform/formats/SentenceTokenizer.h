#pragma once

#include <QList>
#include <QStringView>

namespace quillora {

// One sentence as the tokenizer cut it: a range of UTF-16 units, trailing
// white space included.
struct SentenceToken {
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const SentenceToken &, const SentenceToken &) = default;
};

// The sentences of a text by ICU's sentence break rules (Unicode text
// segmentation, no language set), in order; together they cover the text.
// Empty for an empty text; the whole text as one sentence when ICU fails.
QList<SentenceToken> sentenceTokens(QStringView text);

} // namespace quillora
