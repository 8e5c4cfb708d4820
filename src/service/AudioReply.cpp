// Whether a reply that must be audio is audio, and what it said when not.

#include "service/AudioReply.h"

#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/JsonReader.h"
#include "service/ElevenLabsService.h"

#include <QStringDecoder>

#include <algorithm>

namespace quillora {

namespace {

bool startsLikeMarkup(const QByteArray &body)
{
    const QByteArray start = body.left(64).trimmed().toLower();
    return start.startsWith("<!doctype") || start.startsWith("<html") || start.startsWith("<?xml");
}

// Whether the reply's head declares audio ("audio/pcm", "audio/mpeg", ...).
bool declaresAudio(const QByteArray &contentType)
{
    const qsizetype parameters = contentType.indexOf(';');
    const QByteArray type = (parameters < 0 ? contentType : contentType.first(parameters)).trimmed().toLower();
    return type.startsWith("audio/") && type.size() > 6;
}

// Characters that carry no words: controls other than white space, format
// characters (zero-width spaces, byte order marks, direction marks) and
// bytes that are no UTF-8 at all (decoded as U+FFFD).
bool isStray(QChar c)
{
    const char16_t code = c.unicode();
    if (code == 0xfffd || c.category() == QChar::Other_Format)
        return true;
    return c.category() == QChar::Other_Control && !(code >= 0x09 && code <= 0x0d);
}

// The bytes as text when they are plainly text: UTF-8 without a stray
// character.
std::optional<QString> plainText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError() || std::any_of(text.cbegin(), text.cend(), isStray))
        return std::nullopt;
    return text;
}

// The least raw PCM the service sends for any text: 10 ms at 44.1 kHz.
// Even one character is spoken over far longer, so anything shorter is a
// message or a fragment, however the reply declares it.
constexpr qsizetype shortestPCMBytes = 882;

// The first 4 KB of a body; a multi-byte character cut at their end is not
// held against them.
QByteArrayView startOf(const QByteArray &body)
{
    QByteArrayView start = QByteArrayView(body).first(std::min<qsizetype>(body.size(), 4096));
    for (int trailing = 0; trailing < 3 && start.size() < body.size() && (uchar(start.back()) & 0x80); ++trailing)
        start.chop(1);
    return start;
}

// The first 4 KB of a body as text, when they are plainly text.
std::optional<QString> textAtStart(const QByteArray &body)
{
    return plainText(startOf(body));
}

// The words `decoded` holds, stray characters left out, when it reads as
// words: letters, with strays no more than one for every eight of them.
std::optional<QString> wordsIn(const QString &decoded)
{
    QString words;
    words.reserve(decoded.size());
    qsizetype letters = 0;
    qsizetype strays = 0;
    for (const QChar c : decoded) {
        if (isStray(c)) {
            ++strays;
            continue;
        }
        if (c.isLetter())
            ++letters;
        words.append(c);
    }
    if (letters == 0 || strays * 8 > letters)
        return std::nullopt;
    return words;
}

// The first 4 KB of a body read as UTF-16: in the byte order its byte order
// mark says, or without one, both ways (little-endian first).
QList<QString> utf16ReadingsAtStart(const QByteArray &body)
{
    const QByteArrayView start = QByteArrayView(body).first(std::min<qsizetype>(body.size(), 4096) & ~qsizetype(1));
    const bool bigEndianMark = start.startsWith("\xfe\xff");
    const bool littleEndianMark = start.startsWith("\xff\xfe");
    QList<QString> readings;
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        const bool bigEndian = encoding == QStringConverter::Utf16BE;
        if ((bigEndianMark && !bigEndian) || (littleEndianMark && bigEndian))
            continue;
        QStringDecoder utf16(encoding, QStringConverter::Flag::Stateless);
        readings.append(utf16.decode(start));
    }
    return readings;
}

// The first 4 KB of a body read as UTF-16 text, little- or big-endian as
// its byte order mark says or, without one, as its words read: text of
// words has white space between them (at least one character in 24). Read
// as UTF-16, 16-bit samples give a character each, and at a moderate level
// most of them are letters of some script, hardly ever with a space between
// them (a sample of exactly 32 or 9 to 13). Read in the wrong byte order,
// alphabetic text turns into ideographs with spaces of other widths: of two
// readings the one with more characters of the alphabetic scripts (below
// U+0800) is the text.
std::optional<QString> utf16WordsAtStart(const QByteArray &body)
{
    std::optional<QString> best;
    qsizetype bestAlphabetic = -1;
    for (const QString &decoded : utf16ReadingsAtStart(body)) {
        const auto spaces = std::count_if(decoded.cbegin(), decoded.cend(), [](QChar c) { return c.isSpace(); });
        if (decoded.isEmpty() || spaces * 24 < decoded.size())
            continue;
        std::optional<QString> words = wordsIn(decoded);
        if (!words)
            continue;
        const qsizetype alphabetic =
            std::count_if(words->cbegin(), words->cend(), [](QChar c) { return c.unicode() < 0x800; });
        if (alphabetic > bestAlphabetic) {
            bestAlphabetic = alphabetic;
            best = std::move(words);
        }
    }
    return best;
}

// Whether the first 4 KB of a body read as a document in UTF-16, JSON or
// markup (little- or big-endian as its byte order mark says, else either
// way): after any white space it starts as one ('{' or '[' then a quote, a
// brace, a bracket, a number or white space; '<' then a name, '!', '?' or
// '/'), and it holds nothing but printable characters and white space. A
// document needs no space between its words (compact JSON has none), which
// the words rule asks for; samples read as UTF-16 never keep to printable
// characters for long: near silence they are controls, louder they fall
// among surrogates and private-use characters.
bool startsAsUtf16Document(const QByteArray &body)
{
    const auto isWhite = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    for (const QString &decoded : utf16ReadingsAtStart(body)) {
        QStringView text(decoded);
        // A pair of surrogates cut at the end of the 4 KB is not held against them.
        if (!text.isEmpty() && text.back().isHighSurrogate()
            && (std::min<qsizetype>(body.size(), 4096) & ~qsizetype(1)) < body.size())
            text.chop(1);
        if (text.startsWith(QChar(0xfeff)))
            text = text.sliced(1);
        while (!text.isEmpty() && isWhite(text.front()))
            text = text.sliced(1);
        if (text.size() < 2)
            continue;
        const QChar first = text[0];
        const QChar second = text[1];
        const bool json = (first == u'{' || first == u'[')
            && (QStringView(u"\"{}[]-").contains(second) || (second >= u'0' && second <= u'9') || isWhite(second));
        const bool markup = first == u'<' && (QStringView(u"!?/").contains(second) || second.isLetter());
        if (!json && !markup)
            continue;
        bool printable = true;
        for (qsizetype at = 0; printable && at < text.size(); ++at) {
            const QChar c = text[at];
            if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
                printable = QChar::isPrint(QChar::surrogateToUcs4(c, text[++at]));
            else
                printable = c.isPrint() || isWhite(c);
        }
        if (printable)
            return true;
    }
    return false;
}

// The words the first 4 KB of a body hold, stray characters left out, when
// they read as words (UTF-8, else UTF-16). A message keeps reading as one
// whatever stray byte it holds (a NUL, a zero-width space, a byte order
// mark). Samples read as UTF-8 text are mostly strays, whatever their level:
// near silence they are NULs and 0xff bytes, louder they are bytes that are
// no UTF-8; real speech gives far fewer letters than strays.
std::optional<QString> wordsAtStart(const QByteArray &body)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    if (std::optional<QString> words = wordsIn(utf8.decode(startOf(body))))
        return words;
    return utf16WordsAtStart(body);
}

// Whether a body reads as words rather than samples.
bool startsAsText(const QByteArray &body)
{
    return wordsAtStart(body).has_value();
}

// Raw 16-bit mono PCM has no header to check, so any bytes would pass for
// noise: it is taken only when the reply says it is audio and holds whole
// samples, at least as many as the shortest speech, and is none of what the
// service sends instead when something is wrong: an error document (in
// UTF-8 or UTF-16), a message in plain text, a web page, audio in a
// container, or the start of an MP3 stream.
bool isRawPCMReply(const ServiceReply &reply)
{
    const QByteArray &body = reply.body;
    if (!declaresAudio(reply.contentType) || body.size() < shortestPCMBytes || body.size() % 2 != 0
        || startsLikeMarkup(body))
        return false;
    if (parseJson(body) || startsAsMP3Stream(body) || startsAsText(body) || startsAsUtf16Document(body))
        return false;
    return !recognizedAudioContainer(body, true).has_value();
}

// MP3 to the end of its last frame: a body cut short part way through a
// frame is no take, even when the transfer seemed to end well (an HTTP/2
// stream the server resets with NO_ERROR part way, without a declared
// length, ends as a whole one would).
bool isMP3Reply(const QByteArray &body)
{
    return recognizedAudioContainer(body) == u"mp3" && isWholeMP3Stream(body);
}

// What a reply that is not audio said, for the user: the service's message
// when it sent its error form, else the text itself when it is a short
// piece of plain text; nothing for markup or bytes that are not text.
QString replyText(const ServiceReply &reply)
{
    if (const std::optional<QString> message = ElevenLabsService::serviceMessage(reply.body))
        return message->simplified().left(300);
    if (reply.contentType.trimmed().toLower().startsWith("text/html") || startsLikeMarkup(reply.body))
        return {};
    std::optional<QString> text = textAtStart(reply.body);
    if (!text)
        text = wordsAtStart(reply.body);
    return text ? text->simplified().left(300) : QString();
}

} // namespace

Outcome<ServiceError> checkAudioReply(const ServiceReply &kept, bool pcm)
{
    // A body kept in a file is read where it lies, never copied.
    const QByteArrayView view = kept.bodyView();
    const ServiceReply reply{QByteArray::fromRawData(view.data(), view.size()), kept.contentType, nullptr};
    if (pcm ? isRawPCMReply(reply) : isMP3Reply(reply.body))
        return {};
    return failure(ServiceError(ElevenLabsError::invalidResponse(replyText(reply))));
}

} // namespace quillora
