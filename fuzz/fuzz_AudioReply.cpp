// A reply that must be audio. The first byte picks whether raw PCM or MP3
// was asked for, the type and the coding the reply declares, and whether
// the rest is the body as it is or text that the harness writes out as a
// server might: in UTF-8, UTF-16 or UTF-32, either byte order, with or
// without a byte order mark (the second byte picks which).
//
// Nothing that is not audio of the kind asked for becomes a take: no body
// in a coding other than identity, no well-formed printable text in any of
// those encodings and no JSON document is taken for samples. A refusal has
// words of bounded length, and holds words only when the body is text or a
// document as read whole: never characters a decoder made of samples.

#include "FuzzSupport.h"

#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/JsonReader.h"
#include "service/AudioReply.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

using namespace quillora;
using namespace quillora::fuzz;

namespace {

constexpr QStringConverter::Encoding encodings[] = {QStringConverter::Utf8, QStringConverter::Utf16LE,
                                                    QStringConverter::Utf16BE, QStringConverter::Utf32LE,
                                                    QStringConverter::Utf32BE};

// As a server writes a message: printable characters, format characters
// (a zero-width space, a byte order mark) and white space.
bool isTextCharacter(char32_t c)
{
    return QChar::isPrint(c) || QChar::category(c) == QChar::Other_Format || c == U' '
        || (c >= U'\t' && c <= U'\r');
}

bool isVisible(char32_t c)
{
    return QChar::isPrint(c) && !QChar::isSpace(c);
}

// Whether `text` is made of text characters only, one of them visible.
bool isMessage(const QString &text)
{
    if (!text.isValidUtf16())
        return false;
    const QList<uint> characters = text.toUcs4();
    return std::all_of(characters.cbegin(), characters.cend(), [](uint c) { return isTextCharacter(char32_t(c)); })
        && std::any_of(characters.cbegin(), characters.cend(), [](uint c) { return isVisible(char32_t(c)); });
}

// Whether the whole body decodes, in one of the encodings, as a message:
// read here by Qt's own decoders, apart from the check's reading.
bool readsAsText(const QByteArray &body)
{
    return std::any_of(std::begin(encodings), std::end(encodings), [&](QStringConverter::Encoding encoding) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(body);
        return !decoder.hasError() && isMessage(text);
    });
}

// The input as text a server may send: what of it reads as UTF-8 text
// characters, in the encoding the second byte picks.
QByteArray writtenAsText(const uint8_t *data, size_t size, bool byteOrderMark)
{
    if (size == 0)
        return {};
    QString text;
    for (const uint c : QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).toUcs4())
        if (isTextCharacter(char32_t(c)) && c != 0xfeff)
            text.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
    QStringEncoder encoder(encodings[data[0] % std::size(encodings)],
                           byteOrderMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr const char *types[] = {"audio/pcm",        "audio/mpeg", "audio/pcm; rate=44100", "",
                                            "application/json", "text/html",  "AUDIO/PCM",             "audio/"};
    static constexpr const char *codings[] = {"", "identity", "gzip", "Identity, br"};
    const bool pcm = data[0] & 1;
    const QByteArray contentType = types[(data[0] >> 1) % std::size(types)];
    const QByteArray contentEncoding = codings[(data[0] >> 4) % std::size(codings)];
    const bool asText = data[0] & 0x40;
    const QByteArray body = asText ? writtenAsText(data + 1, size - 1, data[0] & 0x80) : bytesOf(data + 1, size - 1);
    if (asText && !readsAsText(body))
        return 0; // nothing of the input was text
    const bool coded = contentEncoding == "gzip" || contentEncoding == "Identity, br";
    const bool text = readsAsText(body);
    const bool document = parseJson(body).has_value();

    const auto checked = checkAudioReply(ServiceReply{body, contentType, contentEncoding, {}}, pcm);
    if (!checked) {
        const QString words = checked.error().description();
        const QString plain = QStringLiteral("Invalid response from server");
        require(words.startsWith(plain), "a refused reply says so");
        require(words.size() <= plain.size() + 2 + 300, "what a refused reply said is cut short");
        if (coded)
            require(words.startsWith(plain + QStringLiteral(": The reply came compressed")),
                    "a coded reply is refused for its coding");
        else
            require(words == plain || text || document, "only text or a document is shown as words");
        return 0;
    }
    require(!coded, "a body in a coding other than identity is never taken");
    if (pcm) {
        require(body.size() % 2 == 0, "raw PCM holds whole 16-bit samples");
        require(body.size() >= 882, "raw PCM holds at least 10 ms of samples");
        require(contentType.trimmed().toLower().startsWith("audio/") && contentType.trimmed().size() > 6,
                "raw PCM is taken only when the reply says it is audio");
        require(!text, "well-formed printable text in UTF-8, UTF-16 or UTF-32 is never taken for samples");
        require(!document, "a JSON document is never taken for samples");
        const bool container = (body.startsWith("RIFF") && body.mid(8, 4) == "WAVE") || body.startsWith("fLaC")
            || body.startsWith(QByteArrayView("OggS\0", 5)) || body.startsWith("caff") || body.mid(4, 4) == "ftyp";
        require(!container, "audio in a container is not raw PCM");
    } else {
        require(isWholeMP3Stream(body), "an MP3 take is a whole MP3 stream");
    }
    return 0;
}
