#include "document/SentenceSplitter.h"

#include "platform/formats/Graphemes.h"
#include "platform/formats/SentenceTokenizer.h"

#include <QSet>

#include <unicode/uchar.h>

#include <optional>

namespace quillora {

namespace {

const QSet<QString> &sentenceAbbreviations()
{
    static const QSet<QString> words{
        QStringLiteral("mr"),  QStringLiteral("mrs"), QStringLiteral("ms"),  QStringLiteral("dr"),
        QStringLiteral("prof"), QStringLiteral("sr"), QStringLiteral("jr"),  QStringLiteral("st"),
        QStringLiteral("mt"),  QStringLiteral("ft"),  QStringLiteral("vs"),  QStringLiteral("etc"),
        QStringLiteral("eg"),  QStringLiteral("ie"),  QStringLiteral("ca"),  QStringLiteral("approx")};
    return words;
}

bool isTerminator(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

// The code point starting at `i` and its length in UTF-16 units.
char32_t codePointStartingAt(QStringView text, qsizetype i, qsizetype *length = nullptr)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        if (length)
            *length = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    if (length)
        *length = 1;
    return c.unicode();
}

// The code point ending right before `end`, and its length.
char32_t codePointEndingAt(QStringView text, qsizetype end, qsizetype *length)
{
    const QChar c = text.at(end - 1);
    if (c.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text.at(end - 2), c);
    }
    *length = 1;
    return c.unicode();
}

// Unicode white space, line breaks included.
bool isWhitespace(char32_t c)
{
    return u_isUWhiteSpace(UChar32(c));
}

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    qsizetype length = 0;
    while (start < end && isWhitespace(codePointStartingAt(text, start, &length)))
        start += length;
    while (end > start && isWhitespace(codePointEndingAt(text, end, &length)))
        end -= length;
    return text.sliced(start, end - start);
}

void appendTrimmed(QStringList &pieces, QStringView piece)
{
    const QStringView kept = trimmed(piece);
    if (!kept.isEmpty())
        pieces.append(kept.toString());
}

// Letters, with the marks that combine with them.
bool isWordCharacter(char32_t c)
{
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC))
        return true;
    const int8_t type = u_charType(UChar32(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool isEllipsisPeriod(qsizetype at, QStringView text)
{
    return (at > 0 && text.at(at - 1) == u'.') || (at + 1 < text.size() && text.at(at + 1) == u'.');
}

// The run of letters and periods that ends right before the period at `at`.
QStringView wordBeforePeriod(qsizetype at, QStringView text)
{
    qsizetype start = at;
    qsizetype length = 0;
    while (start > 0) {
        const char32_t c = codePointEndingAt(text, start, &length);
        if (c != U'.' && !isWordCharacter(c))
            break;
        start -= length;
    }
    return text.sliced(start, at - start);
}

// A period that ends no sentence: part of an ellipsis, or the end of an
// abbreviation, an initial or an acronym.
bool isNonTerminalPeriod(qsizetype at, QStringView text)
{
    if (isEllipsisPeriod(at, text))
        return true;
    const QStringView word = wordBeforePeriod(at, text);
    QString letters = word.toString();
    letters.remove(u'.');
    const QString lower = lowercased(letters);
    if (sentenceAbbreviations().contains(lower))
        return true;
    if (letters.isEmpty())
        return false;
    const bool allUpper = uppercased(letters) == letters && lower != letters;
    if (allUpper && graphemeCount(letters) == 1)
        return true;
    return allUpper && word.contains(u'.');
}

// Where the next sentence starts when the terminator at `at` ends one; none
// when it ends none.
std::optional<qsizetype> nextSentenceStart(qsizetype afterTerminatorAt, QStringView text)
{
    const qsizetype at = afterTerminatorAt;
    if (text.at(at) == u'.' && isNonTerminalPeriod(at, text))
        return std::nullopt;
    qsizetype next = at + 1;
    qsizetype length = 0;
    if (next >= text.size() || !isWhitespace(codePointStartingAt(text, next, &length)))
        return std::nullopt;
    while (next < text.size() && isWhitespace(codePointStartingAt(text, next, &length)))
        next += length;
    if (next >= text.size() || isTerminator(text.at(next)))
        return std::nullopt;
    return next;
}

// Closes the paragraph gathered so far.
void flushParagraph(QStringList &lines, QStringList &paragraphs)
{
    if (lines.isEmpty())
        return;
    const QString paragraph = lines.join(u' ').simplified();
    if (!paragraph.isEmpty())
        paragraphs.append(paragraph);
    lines.clear();
}

// Whether a tokenizer's cut at `boundary` leaves the preceding sentence open:
// the cut falls inside a bracketed tag, or right after a period that ends no
// sentence ("Dr. Smith", "Wait... What?"). The rule pass would never cut
// there, so neither does the tokenizer.
bool continuesSentence(QStringView paragraph, qsizetype boundary)
{
    int depth = 0;
    for (qsizetype i = 0; i < boundary; ++i) {
        if (paragraph.at(i) == u'[')
            ++depth;
        else if (paragraph.at(i) == u']')
            depth = std::max(0, depth - 1);
    }
    if (depth > 0)
        return true;
    qsizetype last = boundary;
    qsizetype length = 0;
    while (last > 0 && isWhitespace(codePointEndingAt(paragraph, last, &length)))
        last -= length;
    return last > 0 && paragraph.at(last - 1) == u'.' && isNonTerminalPeriod(last - 1, paragraph);
}

} // namespace

QStringList splitIntoParagraphs(QStringView text)
{
    QString unified = text.toString();
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(u'\r', u'\n');

    QStringList paragraphs;
    QStringList gathered;
    for (QStringView line : QStringView(unified).split(u'\n')) {
        const QStringView kept = trimmed(line);
        if (kept.isEmpty())
            flushParagraph(gathered, paragraphs);
        else
            gathered.append(kept.toString());
    }
    flushParagraph(gathered, paragraphs);
    return paragraphs;
}

QStringList splitAtTerminators(QStringView text)
{
    QStringList pieces;
    qsizetype start = 0;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            depth = std::max(0, depth - 1); // an unmatched "]" is a plain character
        } else if (depth == 0 && isTerminator(c)) {
            if (const auto next = nextSentenceStart(i, text)) {
                appendTrimmed(pieces, text.sliced(start, i + 1 - start));
                start = *next;
                i = *next - 1;
            }
        }
    }
    appendTrimmed(pieces, text.sliced(start));
    return pieces;
}

QStringList splitIntoSentences(QStringView text)
{
    QStringList result;
    for (const QString &paragraph : splitIntoParagraphs(text)) {
        QStringList pieces;
        qsizetype start = 0;
        for (const SentenceToken &token : sentenceTokens(paragraph)) {
            const qsizetype end = token.start + token.length;
            if (end < paragraph.size() && continuesSentence(paragraph, end))
                continue;
            const QStringView sentence = trimmed(QStringView(paragraph).sliced(start, end - start));
            start = end;
            if (!sentence.isEmpty())
                pieces.append(splitAtTerminators(sentence));
        }
        if (pieces.isEmpty())
            pieces = splitAtTerminators(paragraph);
        result.append(pieces);
    }
    return result;
}

} // namespace quillora
