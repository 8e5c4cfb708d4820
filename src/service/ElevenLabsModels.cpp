/*
 * Decodes the speech service's JSON replies (voice lists, the user's account, a dictionary
 * upload's answer) into plain structs and writes the JSON bodies of requests. Each decoder first
 * turns the body into a top-level object through parseObject, then reads fields through a
 * JsonDecoder and checks its failure state only after all the reads. Each writer fills a
 * JsonWriter, and finish turns the writer's state into either its error or its bytes. A voice list
 * reads each voice with a decoder of its own, so a bad entry is dropped without failing the reply.
 */
#include "service/ElevenLabsModels.h"


namespace quillora {

namespace {

// The top-level object of a reply body, or why there is none.
Result<QJsonObject, JsonDecodeError> parseObject(const QByteArray &json)
{
    auto value = parseJson(json);
    // A parse failure is passed on unchanged.
    if (!value)
        return failure(value.error());
    // A well-formed document whose top level is an array or a scalar becomes a TypeMismatch, with
    // the second field left empty.
    if (!value->isObject())
        return failure(JsonDecodeError{JsonDecodeError::Kind::TypeMismatch, {},
                                       QStringLiteral("Expected an object")});
    return value->toObject();
}

Result<QByteArray, JsonEncodeError> finish(JsonWriter &writer)
{
    // The failure is checked before take(), so a partly written buffer is never returned.
    if (writer.failed())
        return failure(*writer.error());
    return writer.take();
}

} // namespace

Voice Voice::decode(JsonObjectReader &reader)
{
    // Reads do not return failures here: they are recorded in the reader's decoder, which the
    // caller checks after this returns.
    Voice voice;
    voice.voiceId = reader.string(u"voice_id");
    voice.name = reader.string(u"name");
    voice.category = reader.optionalString(u"category");
    // labels stays unset when the key is absent and becomes an empty map when the object is empty.
    if (auto labels = reader.optionalObject(u"labels")) {
        QMap<QString, QString> map;
        const QJsonObject raw = labels->raw();
        for (auto it = raw.constBegin(); it != raw.constEnd(); ++it)
            map.insert(it.key(), labels->value(it.key()).toString());
        voice.labels = map;
    }
    voice.previewUrl = reader.optionalString(u"preview_url");
    voice.description = reader.optionalString(u"description");
    voice.highQualityBaseModelIds =
        reader.optionalArray(u"high_quality_base_model_ids", [](JsonValueReader &item) { return item.toString(); });
    return voice;
}

Result<VoicesResponse, JsonDecodeError> VoicesResponse::decode(const QByteArray &json)
{
    const auto object = parseObject(json);
    if (!object)
        return failure(object.error());
    JsonDecoder decoder;
    JsonObjectReader reader = decoder.object(*object);
    VoicesResponse response;
    const QJsonArray items = reader.value(u"voices").toArray();
    // Only the reads on the reply's own object decide failure here; the entries of voices are
    // judged one by one below.
    response.hasMore = reader.optionalBoolean(u"has_more");
    // A failed top-level read ends the decode before any voice is read.
    if (decoder.failed())
        return failure(*decoder.error());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Each entry gets a fresh decoder, labelled "voices[i]" for its errors, so it fails alone.
        // With three entries where the second lacks voice_id, the response holds the first and
        // third.
        JsonDecoder voiceDecoder;
        JsonObjectReader voiceReader =
            voiceDecoder.object(items.at(i), QStringLiteral("voices[%1]").arg(i));
        Voice voice = Voice::decode(voiceReader);
        if (!voiceDecoder.failed())
            response.voices.append(std::move(voice));
    }
    return response;
}

Result<ElevenLabsUser, JsonDecodeError> ElevenLabsUser::decode(const QByteArray &json)
{
    const auto object = parseObject(json);
    if (!object)
        return failure(object.error());
    JsonDecoder decoder;
    JsonObjectReader reader = decoder.object(*object);
    ElevenLabsUser user;
    user.userId = reader.string(u"user_id");
    user.firstName = reader.optionalString(u"first_name");
    // The subscription reader shares the decoder, so a missing or mistyped subscription field
    // fails the whole user.
    JsonObjectReader subscription = reader.object(u"subscription");
    user.subscription.tier = subscription.string(u"tier");
    user.subscription.characterCount = subscription.integer(u"character_count");
    user.subscription.characterLimit = subscription.integer(u"character_limit");
    user.subscription.status = subscription.string(u"status");
    if (decoder.failed())
        return failure(*decoder.error());
    return user;
}

void VoiceSettings::write(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("stability").number(stability);
    writer.key("similarity_boost").number(similarityBoost);
    writer.key("style").number(style);
    writer.key("speed").number(speed);
    writer.endObject();
}

Result<QByteArray, JsonEncodeError> VoiceSettings::toJson() const
{
    JsonWriter writer;
    write(writer);
    return finish(writer);
}

// The same object as VoiceSettings::write, but with no speed key.
void V3VoiceSettings::write(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("stability").number(stability);
    writer.key("similarity_boost").number(similarityBoost);
    writer.key("style").number(style);
    writer.endObject();
}

void PronunciationDictionaryLocator::write(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("pronunciation_dictionary_id").string(pronunciationDictionaryId);
    writer.key("version_id").string(versionId);
    writer.endObject();
}

// Any unreadable or incomplete reply gives nullopt, with no error detail. Both id and version_id
// must be strings.
std::optional<PronunciationDictionaryLocator> PronunciationDictionaryLocator::decodeUploadReply(const QByteArray &json)
{
    const auto object = parseObject(json);
    if (!object)
        return std::nullopt;
    const QJsonValue id = object->value(QLatin1StringView("id"));
    const QJsonValue versionId = object->value(QLatin1StringView("version_id"));
    if (!id.isString() || !versionId.isString())
        return std::nullopt;
    return PronunciationDictionaryLocator{id.toString(), versionId.toString()};
}

Result<QByteArray, JsonEncodeError> TTSRequest::toJson() const
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("text").string(text);
    writer.key("model_id").string(modelId);
    if (previousText)
        writer.key("previous_text").string(*previousText);
    // An empty list still writes "pronunciation_dictionary_locators": []; only nullopt leaves the
    // key out.
    if (pronunciationDictionaryLocators) {
        writer.key("pronunciation_dictionary_locators").beginArray();
        for (const PronunciationDictionaryLocator &locator : *pronunciationDictionaryLocators)
            locator.write(writer);
        writer.endArray();
    }
    // When both settings are set, only the v3 settings are written, so voice_settings appears at
    // most once.
    if (v3VoiceSettings) {
        writer.key("voice_settings");
        v3VoiceSettings->write(writer);
    } else if (voiceSettings) {
        writer.key("voice_settings");
        voiceSettings->write(writer);
    }
    writer.endObject();
    return finish(writer);
}

std::optional<QList<PronunciationDictionaryLocator>>
makePronunciationDictionaryLocators(const std::optional<QString> &dictionaryId,
                                    const std::optional<QString> &versionId)
{
    // Only the dictionary id is checked for emptiness: ("d1", "") gives one locator with an empty
    // version_id.
    if (!dictionaryId || !versionId || dictionaryId->isEmpty())
        return std::nullopt;
    return QList<PronunciationDictionaryLocator>{{*dictionaryId, *versionId}};
}

} // namespace quillora
