// Whether a reply that must be audio is audio, and what it said when not.
//
// Raw PCM has no header, and any bytes of an even count are some signal, so
// a body said to be PCM is refused only for what it certainly is instead:
// text, as the whole of it reads, or a document, or a container by that
// container's own header. Nothing here looks at a sample of the body's
// start or asks a demuxer how sure it is: real audio (speech over mains hum
// that reads as words for its first few thousand bytes, a tone that a
// demuxer scores as some stream) must never be refused for looking like
// something. And no reading of the body holds up for real audio, however
// quiet or loud: its samples pass near zero, where every reading meets a
// control character (NUL, and 0xff bytes or U+FFFF), and a loud signal
// scatters its bytes over values that are no well-formed text.

#include "service/AudioReply.h"

#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/JsonReader.h"
#include "service/ElevenLabsService.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace quillora {

namespace {

// The least raw PCM the service sends for any text: 10 ms at 44.1 kHz.
// Even one character is spoken over far longer, so anything shorter is a
// message or a fragment, however the reply declares it.
constexpr qsizetype shortestPCMBytes = 882;

// What a refused reply said is shown up to this many characters, read from
// at most this many of its first bytes.
constexpr qsizetype longestWords = 300;
constexpr qsizetype wordsReadBytes = 64 * 1024;

bool isAsciiSpace(uchar c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

QByteArrayView withoutByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xef\xbb\xbf") ? bytes.sliced(3) : bytes;
}

// Whether the reply's head declares audio ("audio/pcm", "audio/mpeg", ...).
bool declaresAudio(QByteArrayView contentType)
{
    const qsizetype parameters = contentType.indexOf(';');
    const QByteArrayView type = (parameters < 0 ? contentType : contentType.first(parameters)).trimmed();
    return type.size() > 6 && type.first(6).compare("audio/", Qt::CaseInsensitive) == 0;
}

// The codings the reply's Content-Encoding names, for the user, when they
// are anything but identity (the client asks for its bodies as they are
// made, so a coded body is no audio of ours until decoded); none when the
// body is as it was made.
std::optional<QString> codingsOtherThanIdentity(QByteArrayView contentEncoding)
{
    bool coded = false;
    for (QByteArrayView rest = contentEncoding; !rest.isEmpty();) {
        const qsizetype comma = rest.indexOf(',');
        const QByteArrayView coding = (comma < 0 ? rest : rest.first(comma)).trimmed();
        rest = comma < 0 ? QByteArrayView() : rest.sliced(comma + 1);
        if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0)
            coded = true;
    }
    if (!coded)
        return std::nullopt;
    QString shown;
    for (const char c : contentEncoding.first(std::min<qsizetype>(contentEncoding.size(), 64)))
        shown.append(c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : QChar(u' '));
    return shown.simplified();
}

// --- Text, as the whole body reads

// A character a message is written with: printable (letters, marks,
// numbers, punctuation, symbols, spaces), a format character (a zero-width
// space or joiner, a byte order mark) or white space; never a control,
// a private-use or unassigned code point, or a noncharacter.
bool isTextCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= 0x20 && c < 0x7f) || isAsciiSpace(uchar(c));
    return QChar::isPrint(c) || QChar::category(c) == QChar::Other_Format;
}

// A text character that shows: neither white space nor a format character.
bool isVisible(char32_t c)
{
    if (c < 0x80)
        return c > 0x20;
    return !QChar::isSpace(c) && QChar::category(c) != QChar::Other_Format;
}

// Whether the whole of `bytes` is well-formed UTF-8 of text characters, at
// least one of them visible. Stops at the first byte that does not fit.
bool isUtf8Text(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *const end = p + bytes.size();
    bool visible = false;
    while (p < end) {
        const uchar lead = *p;
        if (lead < 0x80) {
            if (lead > 0x20 && lead < 0x7f)
                visible = true;
            else if (!isAsciiSpace(lead))
                return false;
            ++p;
            continue;
        }
        int length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2, c = lead & 0x1f, least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, c = lead & 0x0f, least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3f);
        }
        if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || !isTextCharacter(c))
            return false;
        visible = visible || isVisible(c);
        p += length;
    }
    return visible;
}

char32_t unit16(const uchar *p, bool bigEndian)
{
    return bigEndian ? (char32_t(p[0]) << 8) | p[1] : (char32_t(p[1]) << 8) | p[0];
}

// Whether the whole of `bytes` is well-formed UTF-16 in that byte order of
// text characters, at least one of them visible (a byte order mark is a
// format character: the other order's reads as a noncharacter).
bool isUtf16Text(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *const end = p + bytes.size();
    bool visible = false;
    while (p < end) {
        char32_t c = unit16(p, bigEndian);
        p += 2;
        if (c >= 0xd800 && c <= 0xdfff) {
            if (c >= 0xdc00 || p == end)
                return false;
            const char32_t low = unit16(p, bigEndian);
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            p += 2;
        }
        if (!isTextCharacter(c))
            return false;
        visible = visible || isVisible(c);
    }
    return visible;
}

// The same for UTF-32.
bool isUtf32Text(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 4 != 0)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *const end = p + bytes.size();
    bool visible = false;
    for (; p < end; p += 4) {
        const char32_t c = bigEndian
            ? (char32_t(p[0]) << 24) | (char32_t(p[1]) << 16) | (char32_t(p[2]) << 8) | p[3]
            : (char32_t(p[3]) << 24) | (char32_t(p[2]) << 16) | (char32_t(p[1]) << 8) | p[0];
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || !isTextCharacter(c))
            return false;
        visible = visible || isVisible(c);
    }
    return visible;
}

// --- Documents that need not be plain text throughout

// A JSON document (an object or an array), in UTF-8: the parser also takes
// raw control characters inside its strings.
bool isJsonDocument(QByteArrayView body)
{
    const QByteArrayView inner = withoutByteOrderMark(body).trimmed();
    if (inner.size() < 2 || !((inner.front() == '{' && inner.back() == '}') || (inner.front() == '[' && inner.back() == ']')))
        return false;
    return parseJson(body).has_value();
}

// A markup document in a single-byte character set (a proxy's page in
// Latin-1, which is no UTF-8): a tag at each end, and between them no
// control byte but white space. The low bytes of samples are spread over
// every value, so audio never goes long without one.
bool isMarkupDocument(QByteArrayView body)
{
    const QByteArrayView inner = withoutByteOrderMark(body).trimmed();
    if (inner.size() < 3 || inner.front() != '<' || inner.back() != '>')
        return false;
    const char second = inner[1];
    if (!((second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z') || second == '!' || second == '?'
          || second == '/'))
        return false;
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        const auto b = uchar(c);
        return (b >= 0x20 && b != 0x7f) || isAsciiSpace(b);
    });
}

// What a body is, read whole, when it is certainly no audio of any kind:
// text in an encoding, a JSON document (in UTF-8) or markup.
struct Reading {
    enum class Kind { NotText, Text, JsonDocument, MarkupDocument };
    Kind kind = Kind::NotText;
    QStringConverter::Encoding encoding = QStringConverter::Utf8; // of Text
};

constexpr QStringConverter::Encoding textEncodings[] = {QStringConverter::Utf8, QStringConverter::Utf16LE,
                                                        QStringConverter::Utf16BE, QStringConverter::Utf32LE,
                                                        QStringConverter::Utf32BE};

bool isText(QByteArrayView body, QStringConverter::Encoding encoding)
{
    switch (encoding) {
    case QStringConverter::Utf16LE: return isUtf16Text(body, false);
    case QStringConverter::Utf16BE: return isUtf16Text(body, true);
    case QStringConverter::Utf32LE: return isUtf32Text(body, false);
    case QStringConverter::Utf32BE: return isUtf32Text(body, true);
    default: return isUtf8Text(body);
    }
}

// The first reading that holds up: whether the body is certainly no audio.
Reading firstReadingOf(QByteArrayView body)
{
    using Kind = Reading::Kind;
    if (isUtf8Text(body))
        return {Kind::Text, QStringConverter::Utf8};
    if (isJsonDocument(body))
        return {Kind::JsonDocument};
    for (const QStringConverter::Encoding encoding : textEncodings)
        if (encoding != QStringConverter::Utf8 && isText(body, encoding))
            return {Kind::Text, encoding};
    if (isMarkupDocument(body))
        return {Kind::MarkupDocument};
    return {};
}

// --- Containers, by their own headers

// Whether the body begins with an MPEG audio layer III frame header and
// then goes on as a chain of such frames (each header where the last frame
// ends), as far as the start of a file is looked at.
bool startsAsMP3Frames(QByteArrayView body)
{
    if (body.size() < 4)
        return false;
    const auto *b = reinterpret_cast<const uchar *>(body.data());
    const bool header = b[0] == 0xff && (b[1] & 0xe0) == 0xe0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) == 1
        && (b[2] >> 4) != 0 && (b[2] >> 4) != 15 && ((b[2] >> 2) & 3) != 3;
    return header && startsAsMP3Stream(QByteArray::fromRawData(body.data(), body.size()));
}

// Audio in a container, known by the container's own header: never what a
// request for raw samples is answered with.
bool startsAsContainer(QByteArrayView body)
{
    const auto holds = [&](qsizetype offset, QByteArrayView magic) {
        return body.size() >= offset + magic.size() && body.sliced(offset, magic.size()) == magic;
    };
    const auto *b = reinterpret_cast<const uchar *>(body.data());
    const bool riff = (holds(0, "RIFF") || holds(0, "RIFX") || holds(0, "RF64") || holds(0, "BW64")) && holds(8, "WAVE");
    const bool aiff = holds(0, "FORM") && (holds(8, "AIFF") || holds(8, "AIFC"));
    const bool id3 = holds(0, "ID3") && body.size() >= 10 && b[3] >= 2 && b[3] <= 4 && b[4] != 0xff
        && ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0;
    return riff || aiff || id3 || holds(0, "fLaC") || holds(0, QByteArrayView("OggS\0", 5)) || holds(4, "ftyp")
        || holds(0, "caff") || holds(0, ".snd") || holds(0, "\x1a\x45\xdf\xa3") || holds(0, "#!AMR")
        || startsAsMP3Frames(body);
}

// --- What a refused reply said

// Text for the user: printable characters and white space only, runs of
// white space made one space, at most `longestWords` characters (never half
// of a pair of surrogates).
QString shownWords(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            if (QChar::isPrint(QChar::surrogateToUcs4(c, text[at + 1])))
                kept.append(c).append(text[at + 1]);
            ++at;
        } else if (c.isPrint() || c.isSpace()) {
            kept.append(c);
        }
    }
    QString words = kept.simplified().left(longestWords);
    if (!words.isEmpty() && words.back().isHighSurrogate())
        words.chop(1);
    return words;
}

// The first bytes of a body, as many as its words are read from, ending
// where a character of `encoding` ends.
QByteArrayView startOf(QByteArrayView body, QStringConverter::Encoding encoding)
{
    qsizetype end = std::min(body.size(), wordsReadBytes); // a multiple of 4
    if (end == body.size())
        return body;
    const auto *b = reinterpret_cast<const uchar *>(body.data());
    if (encoding == QStringConverter::Utf8) {
        for (int back = 0; back < 3 && end > 0 && (b[end] & 0xc0) == 0x80; ++back)
            --end;
    } else if (encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE) {
        const char32_t last = unit16(b + end - 2, encoding == QStringConverter::Utf16BE);
        if (last >= 0xd800 && last <= 0xdbff)
            end -= 2;
    }
    return body.first(end);
}

QString decoded(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// The start of a body that is text (or a document) as its words read: of
// the readings of its start, the one with the most letters and digits of
// the alphabetic scripts (below U+0800). ASCII text reads in UTF-16 as
// ideographs and punctuation, alphabetic text in UTF-16 read in the wrong
// byte order as ideographs too, and text in UTF-8 with a stray control
// character (which then reads as text in UTF-16 only) reads best as UTF-8,
// the control left out. The reading the body holds up in comes first.
QString wordsStart(QByteArrayView body, const Reading &reading)
{
    const auto letters = [](const QString &text) {
        return std::count_if(text.cbegin(), text.cend(),
                             [](QChar c) { return c.unicode() < 0x800 && c.isLetterOrNumber(); });
    };
    QString best = decoded(startOf(body, reading.encoding), reading.encoding);
    if (reading.encoding == QStringConverter::Utf8)
        return best;
    qsizetype bestLetters = letters(best);
    const auto consider = [&](QString text) {
        if (const qsizetype count = letters(text); count > bestLetters)
            best = std::move(text), bestLetters = count;
    };
    for (const QStringConverter::Encoding encoding : textEncodings) {
        const QByteArrayView start = startOf(body, encoding);
        if (encoding != reading.encoding && encoding != QStringConverter::Utf8 && isText(start, encoding))
            consider(decoded(start, encoding));
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    if (QString text = utf8.decode(startOf(body, QStringConverter::Utf8)); !utf8.hasError())
        consider(std::move(text));
    return best;
}

bool startsAsMarkup(const QString &words)
{
    return words.size() >= 2 && words[0] == u'<'
        && (words[1].isLetter() || words[1] == u'!' || words[1] == u'?' || words[1] == u'/');
}

// What a refused reply said, for the user: the service's message when it
// sent its error form, else the text itself, cut short; nothing for a web
// page or other markup, and nothing at all for bytes that are not text:
// samples read as characters are no words.
QString wordsOf(QByteArrayView body, QByteArrayView contentType, const Reading &reading)
{
    using Kind = Reading::Kind;
    if (reading.kind != Kind::Text && reading.kind != Kind::JsonDocument)
        return {};
    const QString text = wordsStart(body, reading);
    // The error form is small: a larger document shows its start.
    std::optional<QString> message;
    if (body.size() <= wordsReadBytes && text.trimmed().startsWith(u'{'))
        message = ElevenLabsService::serviceMessage(reading.encoding == QStringConverter::Utf8
                                                        ? QByteArray::fromRawData(body.data(), body.size())
                                                        : text.toUtf8());
    if (message)
        return shownWords(*message);
    const QString words = shownWords(text);
    const qsizetype parameters = contentType.indexOf(';');
    const QByteArrayView type = (parameters < 0 ? contentType : contentType.first(parameters)).trimmed();
    if (type.compare("text/html", Qt::CaseInsensitive) == 0 || startsAsMarkup(words))
        return {};
    return words;
}

Outcome<ServiceError> refused(const QString &words)
{
    return failure(ServiceError(ElevenLabsError::invalidResponse(words)));
}

} // namespace

Outcome<ServiceError> checkAudioBody(QByteArrayView body, QByteArrayView contentType,
                                     QByteArrayView contentEncoding, bool pcm)
{
    if (const std::optional<QString> codings = codingsOtherThanIdentity(contentEncoding))
        return refused(codings->isEmpty()
                           ? QStringLiteral("The reply came compressed.")
                           : QStringLiteral("The reply came compressed (%1).").arg(*codings));
    if (!pcm) {
        // MP3 to the end of its last frame, known by its frames, whatever a
        // demuxer's probe would guess (a steady tone's frames at 48 kHz are
        // 192 bytes each, as a transport stream's packets are): a body cut
        // short part way through a frame is no take, even when the transfer
        // seemed to end well (an HTTP/2 stream the server resets with
        // NO_ERROR part way, without a declared length, ends as a whole one
        // would).
        if (isWholeMP3Stream(QByteArray::fromRawData(body.data(), body.size())))
            return {};
        return refused(wordsOf(body, contentType, firstReadingOf(body)));
    }
    // Raw samples are taken only when the reply says they are audio, they
    // are whole 16-bit samples, at least as many as the shortest speech,
    // and they are none of what the service or a proxy sends instead.
    if (!declaresAudio(contentType) || body.size() < shortestPCMBytes || body.size() % 2 != 0)
        return refused(wordsOf(body, contentType, firstReadingOf(body)));
    if (startsAsContainer(body))
        return refused({});
    if (const Reading reading = firstReadingOf(body); reading.kind != Reading::Kind::NotText)
        return refused(wordsOf(body, contentType, reading));
    return {};
}

Outcome<ServiceError> checkAudioReply(const ServiceReply &reply, bool pcm)
{
    // A body kept in a file is read where it lies, never copied.
    return checkAudioBody(reply.bodyView(), reply.contentType, reply.contentEncoding, pcm);
}

} // namespace quillora
