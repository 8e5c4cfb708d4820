/*
 * Turns pronunciation entries into the text of a pronunciation lexicon document. build filters
 * each enabled entry's spelling and override, skips entries left empty, and has lexeme write one
 * element per entry. When the spelling starts lower-case, lexeme also writes a second element with
 * an upper-cased first grapheme. lexeme writes the grapheme and then an alias or a phoneme
 * according to the entry's mode, all through appendEscaped.
 */
#include "model/PLSLexicon.h"

#include "platform/formats/Graphemes.h"

namespace quillora {

namespace {

bool allowedInXml(char32_t c)
{
    // Mirrors the XML 1.0 Char production; the surrogate block, U+FFFE and U+FFFF fall outside it.
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

// The text without the characters XML 1.0 forbids.
QString xmlCharacters(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate survives only as a high half followed directly by a low half, and i skips
        // past the low half; any unpaired half matches neither branch and is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (!c.isSurrogate() && allowedInXml(c.unicode())) {
            out += c;
        }
    }
    return out;
}

void appendEscaped(QString &out, QStringView text)
{
    for (const QChar c : xmlCharacters(text)) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        // A parser would give a literal carriage return back as a line feed; the character
        // reference comes back unchanged.
        case u'\r': out += u"&#xD;"; break;
        default: out += c;
        }
    }
}

} // namespace

QString PLSLexicon::lexeme(const PronunciationEntry &entry, const std::optional<QString> &grapheme)
{
    QString out;
    out += u"\n  <lexeme>";
    out += u"\n    <grapheme>";
    appendEscaped(out, grapheme.value_or(entry.spelling));
    out += u"</grapheme>";
    if (entry.mode == PronunciationMode::Simple) {
        if (const auto alias = entry.aliasText()) {
            out += u"\n    <alias>";
            appendEscaped(out, *alias);
            out += u"</alias>";
        }
    } else if (const auto phonemes = entry.phonemeText()) {
        out += u"\n    <phoneme alphabet=\"";
        out += entry.alphabet == PhonemeAlphabet::Ipa ? u"ipa" : u"x-arpabet";
        out += u"\">";
        appendEscaped(out, *phonemes);
        out += u"</phoneme>";
    }
    out += u"\n  </lexeme>";
    return out;
}

QString PLSLexicon::build(const QList<PronunciationEntry> &entries, const QString &language)
{
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<lexicon version=\"1.0\""
        " xmlns=\"http://www.w3.org/2005/01/pronunciation-lexicon\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xsi:schemaLocation=\"http://www.w3.org/2005/01/pronunciation-lexicon"
        " http://www.w3.org/TR/2007/CR-pronunciation-lexicon-20071212/pls.xsd\""
        " alphabet=\"ipa\" xml:lang=\"");
    out += language;
    out += u"\">";
    for (const PronunciationEntry &original : entries) {
        if (!original.isEnabled)
            continue;
        // Decide on the texts as they will be written, so that an entry made
        // only of forbidden characters adds nothing.
        PronunciationEntry entry = original;
        entry.spelling = xmlCharacters(original.spelling);
        entry.phoneticOverride = xmlCharacters(original.phoneticOverride);
        // Both texts must be non-empty whatever the mode, so an entry with an empty override is
        // left out even in Simple mode.
        if (entry.spelling.isEmpty() || entry.phoneticOverride.isEmpty())
            continue;
        out += lexeme(entry);
        const QStringView spelling = entry.spelling;
        // For "ebook" the first grapheme "e" is lower-case, so a lexeme for "Ebook" follows; the
        // rest is sliced at the original grapheme's length.
        const QStringView first = spelling.first(firstGraphemeLength(spelling));
        if (isLowercaseCharacter(first)) {
            QString capitalised = uppercased(first);
            capitalised += spelling.sliced(first.size());
            out += lexeme(entry, capitalised);
        }
    }
    out += u"\n</lexicon>";
    return out;
}

} // namespace quillora
