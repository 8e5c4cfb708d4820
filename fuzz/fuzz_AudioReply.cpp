// A reply that must be audio: the first byte picks whether raw PCM or MP3
// was asked for and the type the reply declares, the rest is the body.
// Nothing that is not audio of the kind asked for becomes a take, and a
// refusal always has words for the user, of bounded length.

#include "FuzzSupport.h"

#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/JsonReader.h"
#include "service/AudioReply.h"

#include <QStringDecoder>

#include <algorithm>
#include <iterator>

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr const char *types[] = {"audio/pcm",        "audio/mpeg", "audio/pcm; rate=44100", "",
                                            "application/json", "text/html",  "AUDIO/PCM",             "audio/"};
    const bool pcm = data[0] & 1;
    ServiceReply reply{bytesOf(data + 1, size - 1), types[(data[0] >> 1) % std::size(types)]};
    const auto checked = checkAudioReply(reply, pcm);
    if (!checked) {
        const QString words = checked.error().description();
        require(!words.isEmpty(), "a refused reply has words for the user");
        require(words.size() < 1000, "what a refused reply said is cut short");
        return 0;
    }
    if (pcm) {
        require(reply.body.size() % 2 == 0, "raw PCM holds whole 16-bit samples");
        require(reply.contentType.trimmed().toLower().startsWith("audio/") && reply.contentType.trimmed().size() > 6,
                "raw PCM is taken only when the reply says it is audio");
        require(!parseJson(reply.body), "a JSON document is never taken for samples");
        // As a server sends one: well-formed UTF-16 of printable characters
        // and white space (the parser would also take raw controls inside
        // its strings, and lone surrogates once made UTF-8).
        const auto printable = [](const QString &text) {
            if (!text.isValidUtf16())
                return false;
            const QList<uint> characters = text.toUcs4();
            return std::all_of(characters.cbegin(), characters.cend(), [](uint c) {
                return QChar::isPrint(char32_t(c)) || c == ' ' || (c >= '\t' && c <= '\r');
            });
        };
        for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
            QStringDecoder utf16(encoding, QStringConverter::Flag::Stateless);
            const QString text = utf16.decode(reply.body);
            require(!printable(text) || !parseJson(text.toUtf8()), "a JSON document in UTF-16 is never taken for samples");
        }
        require(!recognizedAudioContainer(reply.body, true), "audio in a container is not raw PCM");
    } else {
        require(recognizedAudioContainer(reply.body) == QStringLiteral("mp3") && isWholeMP3Stream(reply.body),
                "an MP3 take is a whole MP3 stream");
    }
    return 0;
}
