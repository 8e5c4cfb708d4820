#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <utility>

namespace quillora {

// One phoneme of a phoneme string as the pronunciation editor edits it, and
// the pure functions between phoneme text (ARPAbet or IPA), tokens and the
// plain-letter respelling of the editor's "Sounds like:" line.
//
// Codes are compared as Unicode text (canonically equivalent spellings are
// the same code) and case-sensitively: "aa1" is no vowel. None of the
// functions fails: unknown symbols pass through as their own codes.
struct PhonemeToken {
    QUuid id = QUuid::createUuid(); // a new one for every token made
    QString code;                   // ARPAbet code without stress digit ("AH"), or an IPA symbol ("ɑ", "ˈ")
    std::optional<int> stress;      // ARPAbet vowels: the digit as written (0, 1, 2, ...); else none

    PhonemeToken() = default;
    explicit PhonemeToken(QString tokenCode, std::optional<int> tokenStress = std::nullopt)
        : code(std::move(tokenCode)), stress(tokenStress)
    {
    }

    // Tokens are equal only with the same id, so two tokens read from the
    // same text differ.
    friend bool operator==(const PhonemeToken &, const PhonemeToken &) = default;

    // ARPAbet text to tokens: the text trimmed of tabs and spaces at both
    // ends, split at blanks (several in a row count as one), one token per
    // piece. "HH AH0 L OW1" gives HH, AH stress 0, L, OW stress 1.
    static QList<PhonemeToken> parseARPAbet(QStringView text);
    // One piece of ARPAbet text (no blank in it). A vowel code followed by
    // one numeric character takes it as its stress (an ASCII digit's value,
    // 0 for any other numeral); a bare vowel code has stress 0; anything
    // else is a code as written, without stress ("K1", "aa1").
    static PhonemeToken arpabetToken(QStringView piece);
    // Codes with their stress digits, joined by one blank.
    static QString arpabetString(const QList<PhonemeToken> &tokens);
    // The respelling of ARPAbet tokens: each stressed token ends a syllable
    // (its sound upper case for primary stress), trailing sounds join the
    // last syllable, syllables joined by "-". "HH AH0 L OW1" gives "huh-lOH".
    static QString arpabetSoundsLike(const QList<PhonemeToken> &tokens);

    // IPA text to tokens, split as ARPAbet text is; every piece is a code
    // without stress, and a stress mark written against a symbol stays part
    // of that symbol's code.
    static QList<PhonemeToken> parseIPA(QStringView text);
    // The codes joined by `separator` (the editor uses " " and "").
    static QString ipaString(const QList<PhonemeToken> &tokens, QStringView separator);
    // The respelling of IPA tokens: each vowel ends a syllable, a primary
    // stress mark puts the next vowel's sound in upper case, a secondary mark
    // is dropped. "h ə ˈ l oʊ" gives "huh-lOH".
    static QString ipaSoundsLike(const QList<PhonemeToken> &tokens);
};

} // namespace quillora
