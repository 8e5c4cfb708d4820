/*
 * Converts between phoneme text and token lists and builds the plain-letter respelling for both
 * alphabets. Parsing splits text at blanks. ARPAbet pieces are checked against
 * CMUPhoneme::vowelCodes() to separate a stress digit, while IPA pieces are kept whole. The
 * respelling functions look up each code, with non-ASCII codes NFC-normalized, in hash tables
 * built once from the inventory. They then feed the sounds to a Syllables collector, which cuts at
 * vowels.
 */
#include "pronunciation/PhonemeToken.h"

#include "platform/formats/Graphemes.h"
#include "pronunciation/PhonemeInventory.h"

#include <QHash>
#include <QStringList>

namespace quillora {

namespace {

// Compared with normalized token codes in ipaSoundsLike. A mark written against a symbol in the
// same piece does not match.
const QString primaryStressMark = QStringLiteral("\u02C8");
const QString secondaryStressMark = QStringLiteral("\u02CC");

// The form a code is looked up by: canonically equivalent spellings of one
// symbol (a precomposed letter or its decomposition, the Kelvin sign and
// "K") are one code, as a reader sees them.
QString lookupKey(const QString &code)
{
    // ASCII-only codes, which include every ARPAbet code, are returned as they are without
    // normalizing.
    for (QChar c : code) {
        if (c.unicode() >= 0x80)
            return code.normalized(QString::NormalizationForm_C);
    }
    return code;
}

// Keys are the table's symbols as written. A repeated code would keep the later pair, but neither
// table has one.
QHash<QString, QString> respellingLookup(const QList<PhonemeRespelling> &pairs)
{
    QHash<QString, QString> lookup;
    lookup.reserve(pairs.size());
    for (const auto &[code, soundsLike] : pairs)
        lookup.insert(code, soundsLike);
    return lookup;
}

const QHash<QString, QString> &arpabetLookup()
{
    static const QHash<QString, QString> lookup = respellingLookup(CMUPhoneme::respellings());
    return lookup;
}

const QHash<QString, QString> &ipaLookup()
{
    static const QHash<QString, QString> lookup = respellingLookup(IPAPhoneme::respellings());
    return lookup;
}

// The pieces of phoneme text: trimmed, then cut at blanks only, so a tab or
// a line break inside the text stays part of its piece.
QList<QStringView> pieces(QStringView text)
{
    // SkipEmptyParts makes "AH0  L" two pieces rather than three. Empty or blank-only text gives
    // no pieces and so no tokens.
    return trimmedSpacesAndTabs(text).split(u' ', Qt::SkipEmptyParts);
}

// Syllables collected for a respelling: a closed syllable ends at its vowel;
// sounds after the last vowel join the last syllable.
class Syllables {
public:
    void append(const QString &sound) { current_ += sound; }
    void close(const QString &sound)
    {
        current_ += sound;
        closed_.append(current_);
        current_.clear();
    }
    // Leftover sounds join the last closed syllable, or become the only syllable if no vowel
    // closed one; no sounds at all give "". For example, closed ["kA"] with "t" left over gives
    // "kAt".
    QString joined()
    {
        if (!current_.isEmpty()) {
            if (closed_.isEmpty())
                closed_.append(current_);
            else
                closed_.last() += current_;
        }
        return closed_.join(u'-');
    }

private:
    QStringList closed_;
    QString current_;
};

} // namespace

QList<PhonemeToken> PhonemeToken::parseARPAbet(QStringView text)
{
    QList<PhonemeToken> tokens;
    for (QStringView piece : pieces(text))
        tokens.append(arpabetToken(piece));
    return tokens;
}

PhonemeToken PhonemeToken::arpabetToken(QStringView piece)
{
    const QSet<QString> &vowels = CMUPhoneme::vowelCodes();
    const qsizetype lastLength = lastGraphemeLength(piece);
    // At least two characters, the last one a numeral.
    if (lastLength < piece.size() && isNumberCharacter(piece.last(lastLength))) {
        const QString code = piece.chopped(lastLength).toString();
        if (vowels.contains(lookupKey(code))) {
            const QStringView digit = piece.last(lastLength);
            const bool asciiDigit = digit.size() == 1 && digit[0] >= u'0' && digit[0] <= u'9';
            return PhonemeToken(code, asciiDigit ? digit[0].unicode() - u'0' : 0);
        }
    }
    // Giving a bare vowel stress 0 means arpabetSoundsLike still ends a syllable at it.
    QString code = piece.toString();
    const bool vowel = vowels.contains(lookupKey(code));
    return PhonemeToken(std::move(code), vowel ? std::optional<int>(0) : std::nullopt);
}

QString PhonemeToken::arpabetString(const QList<PhonemeToken> &tokens)
{
    QStringList written;
    written.reserve(tokens.size());
    for (const PhonemeToken &token : tokens)
        written.append(token.stress ? token.code + QString::number(*token.stress) : token.code);
    return written.join(u' ');
}

QString PhonemeToken::arpabetSoundsLike(const QList<PhonemeToken> &tokens)
{
    const QHash<QString, QString> &lookup = arpabetLookup();
    Syllables syllables;
    for (const PhonemeToken &token : tokens) {
        const auto found = lookup.constFind(lookupKey(token.code));
        // An unknown code falls back to its lower-case spelling, so "XX" gives "xx".
        const QString sound = found != lookup.cend() ? *found : lowercased(token.code);
        // Any stress, 0 included, closes a syllable, and only 1 upper-cases it. Trace of "K AE1
        // T": k is appended, then "kA" closes, and t is left over, giving "kAt".
        if (!token.stress)
            syllables.append(sound);
        else
            syllables.close(*token.stress == 1 ? uppercased(sound) : sound);
    }
    return syllables.joined();
}

QList<PhonemeToken> PhonemeToken::parseIPA(QStringView text)
{
    QList<PhonemeToken> tokens;
    for (QStringView piece : pieces(text))
        tokens.append(PhonemeToken(piece.toString()));
    return tokens;
}

QString PhonemeToken::ipaString(const QList<PhonemeToken> &tokens, QStringView separator)
{
    QString out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            out += separator;
        out += tokens[i].code;
    }
    return out;
}

QString PhonemeToken::ipaSoundsLike(const QList<PhonemeToken> &tokens)
{
    const QHash<QString, QString> &lookup = ipaLookup();
    const QSet<QString> &vowels = IPAPhoneme::vowelSymbols();
    Syllables syllables;
    bool primaryStress = false;
    for (const PhonemeToken &token : tokens) {
        // Normalized once; the same key serves the mark checks, the lookup and the vowel test.
        const QString key = lookupKey(token.code);
        if (key == primaryStressMark) {
            // The flag carries past consonants to the next vowel: in "h ə ˈ l oʊ", the mark skips
            // over l and upper-cases oʊ.
            primaryStress = true;
            continue;
        }
        if (key == secondaryStressMark)
            continue;
        // An unknown symbol falls back to its code as written, not to the normalized key.
        const QString sound = lookup.value(key, token.code);
        if (vowels.contains(key)) {
            syllables.close(primaryStress ? uppercased(sound) : sound);
            // Reset so each primary mark upper-cases only one vowel.
            primaryStress = false;
        } else {
            syllables.append(sound);
        }
    }
    return syllables.joined();
}

} // namespace quillora
