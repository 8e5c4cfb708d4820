// The stand-in's speech endpoints: text to speech, speech to speech and the
// pronunciation-dictionary upload, each checked against the service's API
// description (the request forms the client must keep to) and answered with
// real audio.

#include "support/AudioFixtures.h"
#include "support/LoopbackSpeechService.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace quillora::test {

namespace {

// Prefix routes take any path that starts with these, so the voice id is whatever follows, and
// checkVoiceAndFormat() strips the prefix and checks the rest.
const QString textToSpeechPrefix = QStringLiteral("/v1/text-to-speech/");
const QString speechToSpeechPrefix = QStringLiteral("/v1/speech-to-speech/");
const QString addDictionaryPath = QStringLiteral("/v1/pronunciation-dictionaries/add-from-file");

// The values of "output_format" the service takes.
const QSet<QString> outputFormats{
    "mp3_22050_32", "mp3_44100_32", "mp3_44100_64", "mp3_44100_96", "mp3_44100_128", "mp3_44100_192",
    "pcm_8000", "pcm_16000", "pcm_22050", "pcm_24000", "pcm_44100", "pcm_48000", "ulaw_8000", "alaw_8000",
    "opus_48000_32", "opus_48000_64", "opus_48000_96", "opus_48000_128", "opus_48000_192"};
// Query parameters of both generation endpoints.
const QSet<QString> generationQueryKeys{"output_format", "enable_logging", "optimize_streaming_latency"};
// Members of the text-to-speech body.
const QSet<QString> textToSpeechKeys{
    "text", "model_id", "language_code", "voice_settings", "pronunciation_dictionary_locators", "seed",
    "previous_text", "next_text", "previous_request_ids", "next_request_ids", "use_pvc_as_ivc",
    "apply_text_normalization", "apply_language_text_normalization"};
// use_speaker_boost takes a boolean and the other members take numbers; any of them may be null.
const QSet<QString> voiceSettingsKeys{"stability", "use_speaker_boost", "similarity_boost", "style", "speed"};
// Fields of the speech-to-speech form.
const QSet<QString> speechToSpeechFields{"audio", "model_id", "voice_settings", "seed", "remove_background_noise",
                                         "file_format"};
// Fields of the dictionary upload: the API description's, and "description",
// which the service takes although the description does not list it.
const QSet<QString> dictionaryFields{"name", "file", "workspace_access", "description"};

// JSON has one number type, so isDouble() is true for integers too: 1 and 0.5 both pass.
bool isNumberOrNull(const QJsonValue &value)
{
    return value.isDouble() || value.isNull();
}

// Why a voice-settings object does not fit the service's model; empty if it does.
QString voiceSettingsProblem(const QJsonValue &value)
{
    // An absent or null voice_settings is allowed, so the client may leave the member out or send
    // null.
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isObject())
        return QStringLiteral("voice_settings is not an object");
    const QJsonObject settings = value.toObject();
    // The first unknown or mistyped member is reported; an empty object passes.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        if (!voiceSettingsKeys.contains(it.key()))
            return QStringLiteral("voice_settings has the unknown member %1").arg(it.key());
        const bool fits = it.key() == u"use_speaker_boost" ? (it.value().isBool() || it.value().isNull())
                                                           : isNumberOrNull(it.value());
        if (!fits)
            return QStringLiteral("voice_settings.%1 has the wrong type").arg(it.key());
    }
    return {};
}

// Why a text-to-speech body does not fit; empty if it does.
QString textToSpeechBodyProblem(const QByteArray &body)
{
    // Checks stop at the first fault: parse, unknown members, text, the optional strings, voice
    // settings, then dictionary locators.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("the body is not a JSON object");
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!textToSpeechKeys.contains(it.key()))
            return QStringLiteral("the body has the unknown member %1").arg(it.key());
    // text must be a string but may be empty; "" passes here.
    if (!object.value(u"text").isString())
        return QStringLiteral("text is missing or not a string");
    // Each of these may be absent, a string or null; a number or an object fails.
    for (const char *key : {"model_id", "previous_text", "next_text", "language_code"})
        if (object.contains(QLatin1StringView(key)) && !object.value(QLatin1StringView(key)).isString()
            && !object.value(QLatin1StringView(key)).isNull())
            return QStringLiteral("%1 is not a string").arg(QLatin1StringView(key));
    if (QString problem = voiceSettingsProblem(object.value(u"voice_settings")); !problem.isEmpty())
        return problem;
    const QJsonValue locators = object.value(u"pronunciation_dictionary_locators");
    // Each entry must be an object with a string pronunciation_dictionary_id and a version_id that
    // is a string, null or absent, with at most two members.
    if (!locators.isUndefined() && !locators.isNull()) {
        if (!locators.isArray())
            return QStringLiteral("pronunciation_dictionary_locators is not an array");
        for (const QJsonValue &locator : locators.toArray()) {
            const QJsonObject entry = locator.toObject();
            // toObject() of a non-object is empty, so reading entry before the isObject test still
            // leaves such an entry failing.
            if (!locator.isObject() || !entry.value(u"pronunciation_dictionary_id").isString()
                || !(entry.value(u"version_id").isString() || entry.value(u"version_id").isNull()
                     || entry.value(u"version_id").isUndefined())
                || entry.size() > 2)
                return QStringLiteral("a pronunciation dictionary locator does not fit the model");
        }
    }
    return {};
}

bool tierHasPCMAccess(const QString &tier)
{
    // The test is a case-insensitive substring match, so "pro", "Professional" and "scale_2" grant
    // PCM, while "creator", "starter" and "free" do not.
    const QString lower = tier.toLower();
    return lower.contains(u"pro") || lower.contains(u"scale") || lower.contains(u"business")
        || lower.contains(u"enterprise");
}

ScriptedReply audioReply(const QString &outputFormat)
{
    ScriptedReply reply;
    // An empty fixture means no audio could be made, and the reply becomes a 500 naming the format
    // and the fixture's problem.
    reply.body = AudioFixtures::shared().serviceAudio(outputFormat);
    // Every non-PCM format is labelled audio/mpeg; only mp3_ and pcm_ formats get past
    // checkVoiceAndFormat().
    reply.contentType = outputFormat.startsWith(u"pcm_") ? "audio/pcm" : "audio/mpeg";
    if (reply.body.isEmpty())
        return ScriptedReply::serverError(QStringLiteral("no audio fixture for %1: %2")
                                              .arg(outputFormat, AudioFixtures::shared().problem()));
    return reply;
}

} // namespace

std::optional<QByteArray> LoopbackSpeechService::multipartBoundary(const QByteArray &contentType)
{
    // The whole type must match exactly, with a 1 to 70 character boundary from a fixed set. A
    // quoted boundary, an extra parameter, another letter case or a missing space after the
    // semicolon all fail. The pattern is static, so it is compiled only once.
    static const QRegularExpression pattern(QStringLiteral("^multipart/form-data; boundary=([0-9A-Za-z'()+_,./:=?-]{1,70})$"));
    // fromLatin1 maps each byte to one character, so the captured boundary turns back into the
    // same bytes.
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(contentType));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLatin1();
}

// Parts come back in body order; any malformed part makes the whole result nullopt, never a
// partial list.
std::optional<QList<FormPart>> LoopbackSpeechService::parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary;
    // The body must begin with the delimiter and a CRLF, and end with a CRLF, the delimiter, "--"
    // and a CRLF; a preamble, an epilogue or a missing final CRLF fails.
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith("\r\n" + delimiter + "--\r\n"))
        return std::nullopt;
    QList<FormPart> parts;
    // With boundary "b", the body "--b\r\nX\r\n--b--\r\n" has size 15. Then at is 5, where X
    // begins, and end is 15 - 7 = 8, the start of the closing "--b--".
    qsizetype at = delimiter.size() + 2;
    const qsizetype end = body.size() - (delimiter.size() + 4);
    static const QRegularExpression disposition(
        QStringLiteral("^form-data; name=\"([^\"]*)\"(?:; filename=\"([^\"]*)\")?$"));
    // The opening line followed at once by the closing delimiter, e.g. "--b\r\n--b--\r\n" (size
    // 12, at 5, end 5), skips the loop and yields an empty list, not nullopt.
    while (at < end) {
        // A part ends only at a delimiter with a CRLF on both sides, so boundary text inside a
        // part's data without them does not split it.
        qsizetype next = body.indexOf("\r\n" + delimiter + "\r\n", at);
        // In the example above, next becomes 6, so the last part is body[5, 6), the single X,
        // stopping before the CRLF that precedes the closing delimiter.
        if (next < 0 || next > end)
            next = end - 2; // the last part ends at the closing delimiter
        const QByteArray part = body.mid(at, next - at);
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        FormPart form;
        // Lines are split on LF and trimmed, which drops the CR of each CRLF. An empty header
        // block still gives one empty line, which has no colon and fails, so each part needs at
        // least one header.
        for (const QByteArray &line : part.left(headEnd).split('\n')) {
            const QByteArray header = line.trimmed();
            const qsizetype colon = header.indexOf(':');
            // A line without a colon, or one that begins with it, invalidates the whole form.
            if (colon <= 0)
                return std::nullopt;
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            // Header names compare case-insensitively; any header other than these two rejects the
            // form, and a repeated one overwrites the earlier value.
            if (name == "content-disposition") {
                // The disposition must be form-data with a quoted name, then an optional quoted
                // filename. For example, name="audio"; filename="a.wav" gives the name audio and
                // the file name a.wav, while unquoted values or extra parameters fail.
                const QRegularExpressionMatch match = disposition.match(QString::fromUtf8(value));
                if (!match.hasMatch())
                    return std::nullopt;
                form.name = match.captured(1);
                // capturedStart is -1 only when the filename group did not take part, so
                // filename="" still gives a present, empty file name.
                if (match.capturedStart(2) >= 0)
                    form.fileName = match.captured(2);
            } else if (name == "content-type") {
                form.contentType = value;
            } else {
                return std::nullopt;
            }
        }
        // The part's body is everything after the blank line, up to the CRLF before the next
        // delimiter.
        form.body = part.mid(headEnd + 4);
        parts.append(form);
        // Skips that CRLF, the delimiter and its own CRLF to reach the next part's headers; after
        // the last part, next is end - 2, so at moves past end and the loop stops.
        at = next + 2 + delimiter.size() + 2;
    }
    return parts;
}

ScriptedReply LoopbackSpeechService::rejected(const RecordedRequest &request, const QString &problem)
{
    // Each broken request is both recorded and answered 422, so a test can check either.
    noteProblem(request, problem);
    return ScriptedReply::validationError(problem);
}

// Returns the reply that ends the request, or nothing when it may go on; the voice is checked
// first, then the query, then the format and the tier.
std::optional<ScriptedReply> LoopbackSpeechService::checkVoiceAndFormat(const RecordedRequest &request,
                                                                        const QString &prefix)
{
    // A path that ends at the prefix, or one with a further segment such as
    // /v1/text-to-speech/abc/stream, is rejected here.
    const QString segment = request.path.mid(prefix.size());
    if (segment.isEmpty() || segment.contains(u'/'))
        return rejected(request, QStringLiteral("the voice id is not one path segment"));
    // Percent escapes are decoded before the comparison, so a percent-encoded id still matches its
    // voice.
    const QString voiceId = QUrl::fromPercentEncoding(segment.toUtf8());
    bool known = false;
    for (const QJsonValue &voice : voices_)
        known = known || voice.toObject().value(u"voice_id").toString() == voiceId;
    // An unknown voice gets a 404 in the service's error form and is not noted in problems().
    if (!known)
        return ScriptedReply::serviceError(404, QStringLiteral("voice_not_found"),
                                           QStringLiteral("A voice with the voice_id %1 was not found.").arg(voiceId));

    QSet<QString> seen;
    // Each key must be one of the three known ones and appear only once; a repeated output_format
    // fails even when both values agree.
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded)) {
        if (!generationQueryKeys.contains(key) || seen.contains(key))
            return rejected(request, QStringLiteral("unexpected query parameter %1").arg(key));
        seen.insert(key);
    }
    const QString format = request.query.queryItemValue(QStringLiteral("output_format"));
    // An absent output_format reads as an empty string, which is not in the set, so the format is
    // required.
    if (!outputFormats.contains(format))
        return rejected(request, QStringLiteral("output_format is missing or unknown"));
    // Formats the service accepts but this server cannot produce, such as opus or ulaw, get a 500
    // rather than a 422 and are not noted in problems().
    if (!format.startsWith(u"mp3_") && !format.startsWith(u"pcm_"))
        return ScriptedReply::serverError(QStringLiteral("the stand-in makes MP3 and PCM only"));
    const QString tier = user_.value(u"subscription").toObject().value(u"tier").toString();
    // The tier is read at request time. Tier "creator" is refused pcm_16000 with 403 but is
    // allowed mp3_44100_192.
    if (format.startsWith(u"pcm_") && !tierHasPCMAccess(tier))
        return ScriptedReply::serviceError(403, QStringLiteral("output_format_not_allowed"),
                                           QStringLiteral("PCM output requires the Pro tier or above."));
    // Whole lowercased names are compared, so only "free" and "starter" are refused the 192 kbps
    // MP3.
    if (format == u"mp3_44100_192" && (tier.toLower() == u"free" || tier.toLower() == u"starter"))
        return ScriptedReply::serviceError(403, QStringLiteral("output_format_not_allowed"),
                                           QStringLiteral("MP3 at 192 kbps requires the Creator tier or above."));
    return std::nullopt;
}

ScriptedReply LoopbackSpeechService::textToSpeech(const RecordedRequest &request)
{
    // The type must equal application/json exactly, so a charset parameter or a missing header is
    // rejected. This check comes before the voice check, so a wrong type with an unknown voice
    // gives 422, not 404.
    if (request.header("Content-Type") != QByteArray("application/json"))
        return rejected(request, QStringLiteral("the content type is not application/json"));
    if (auto refused = checkVoiceAndFormat(request, textToSpeechPrefix))
        return *refused;
    if (const QString problem = textToSpeechBodyProblem(request.body); !problem.isEmpty())
        return rejected(request, problem);
    return audioReply(request.query.queryItemValue(QStringLiteral("output_format")));
}

ScriptedReply LoopbackSpeechService::speechToSpeech(const RecordedRequest &request)
{
    // A missing header becomes an empty type, which the boundary pattern rejects.
    const auto boundary = multipartBoundary(request.header("Content-Type").value_or(QByteArray()));
    if (!boundary)
        return rejected(request, QStringLiteral("the content type is not a multipart form"));
    // The voice and format are checked before the form is parsed, so an unknown voice gives 404
    // even when the body is broken.
    if (auto refused = checkVoiceAndFormat(request, speechToSpeechPrefix))
        return *refused;
    const auto parts = parseMultipart(request.body, *boundary);
    if (!parts)
        return rejected(request, QStringLiteral("the body is not a multipart form"));
    bool audio = false;
    // Fields are checked in body order and the first fault wins; a repeated field is not refused,
    // and each voice_settings part is checked.
    for (const FormPart &part : *parts) {
        if (!speechToSpeechFields.contains(part.name))
            return rejected(request, QStringLiteral("unknown form field %1").arg(part.name));
        if (part.name == u"audio") {
            // audio must carry a filename and a non-empty body; any other field that carries a
            // filename fails.
            if (!part.fileName || part.body.isEmpty())
                return rejected(request, QStringLiteral("audio is not a file"));
            audio = true;
        } else if (part.fileName) {
            return rejected(request, QStringLiteral("%1 is a file").arg(part.name));
        }
        if (part.name == u"voice_settings") {
            QJsonParseError error{};
            const QJsonDocument settings = QJsonDocument::fromJson(part.body, &error);
            if (error.error != QJsonParseError::NoError || !settings.isObject())
                return rejected(request, QStringLiteral("voice_settings is not a JSON object"));
            if (const QString problem = voiceSettingsProblem(settings.object()); !problem.isEmpty())
                return rejected(request, problem);
        }
    }
    // Only the audio part is required; every other field is optional.
    if (!audio)
        return rejected(request, QStringLiteral("the audio file is missing"));
    return audioReply(request.query.queryItemValue(QStringLiteral("output_format")));
}

ScriptedReply LoopbackSpeechService::addDictionary(const RecordedRequest &request)
{
    const auto boundary = multipartBoundary(request.header("Content-Type").value_or(QByteArray()));
    if (!boundary)
        return rejected(request, QStringLiteral("the content type is not a multipart form"));
    // Unlike the generation endpoints, this one refuses any query item at all.
    if (!request.query.isEmpty())
        return rejected(request, QStringLiteral("the upload takes no query"));
    const auto parts = parseMultipart(request.body, *boundary);
    if (!parts)
        return rejected(request, QStringLiteral("the body is not a multipart form"));
    std::optional<QString> name;
    QByteArray lexicon;
    for (const FormPart &part : *parts) {
        if (!dictionaryFields.contains(part.name))
            return rejected(request, QStringLiteral("unknown form field %1").arg(part.name));
        // The file field must carry a filename and every other field must not, so a name part sent
        // with a filename, or a file part sent without one, fails.
        if ((part.name == u"file") != part.fileName.has_value())
            return rejected(request, QStringLiteral("only the file field is a file"));
        // A repeated name or file part overwrites the earlier one; the file part itself is
        // optional, and without it the lexicon stays empty.
        if (part.name == u"name")
            name = QString::fromUtf8(part.body);
        if (part.name == u"file")
            lexicon = part.body;
    }
    if (!name)
        return rejected(request, QStringLiteral("name is missing"));
    // The counter only grows, so each accepted upload gets new ids. The first is
    // dict0000000000000001 and ver00000000000000001, the count padded with zeros to 16 and 17
    // digits.
    ++dictionaryCount_;
    const QString id = QStringLiteral("dict%1").arg(dictionaryCount_, 16, 10, QLatin1Char('0'));
    // version_rules_num counts occurrences of "<lexeme" in the file bytes, so a lexicon with three
    // lexeme elements gives 3; the creator and creation time are fixed.
    return ScriptedReply::json(200, QJsonObject{
                                        {"id", id},
                                        {"name", *name},
                                        {"created_by", "ar6633Es2kUjFXBdR1iVc9ztsXl1"},
                                        {"creation_time_unix", 1714156800},
                                        {"version_id", QStringLiteral("ver%1").arg(dictionaryCount_, 17, 10, QLatin1Char('0'))},
                                        {"version_rules_num", int(lexicon.count("<lexeme"))},
                                        {"permission_on_resource", "admin"},
                                    });
}

void LoopbackSpeechService::addGenerationRoutes()
{
    // Any POST under these prefixes without a route of its own reaches these handlers, which
    // reject extra path segments themselves.
    setRoutePrefix("POST", textToSpeechPrefix, [this](const RecordedRequest &request) { return textToSpeech(request); });
    setRoutePrefix("POST", speechToSpeechPrefix, [this](const RecordedRequest &request) { return speechToSpeech(request); });
    setRoute("POST", addDictionaryPath, [this](const RecordedRequest &request) { return addDictionary(request); });
}

} // namespace quillora::test
