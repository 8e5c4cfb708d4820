#pragma once

#include "model/PronunciationEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillora {

// The project's pronunciation entries as a W3C Pronunciation Lexicon (PLS
// 1.0) document, for upload to the speech service. Pure functions.
//
// Entry texts may hold anything a user typed or pasted. Characters that XML
// 1.0 does not allow (most C0 controls, unpaired surrogates, U+FFFE, U+FFFF)
// are dropped from them, and a carriage return is written as "&#xD;" so that
// a parser gives it back unchanged; everything else is written as it is,
// with "&", "<", ">" and '"' escaped.
class PLSLexicon {
public:
    PLSLexicon() = delete;

    // The document: the XML declaration, the lexicon start tag with
    // `language` in "xml:lang" (written unchanged; callers pass "en-US"),
    // one lexeme per enabled entry with a spelling and an override, a second
    // one with the first character upper-cased when the spelling starts with
    // a lower-case character, and "\n</lexicon>".
    static QString build(const QList<PronunciationEntry> &entries, const QString &language);

    // One lexeme of `entry`, for `grapheme` or, without one, the entry's
    // spelling.
    static QString lexeme(const PronunciationEntry &entry, const std::optional<QString> &grapheme = std::nullopt);
};

} // namespace quillora
