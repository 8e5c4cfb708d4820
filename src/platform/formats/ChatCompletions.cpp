/*
 * Builds request bodies for an OpenAI-style chat API whose output is held to a JSON schema, and
 * parses its replies. Requests are written through JsonWriter. The choice schema from
 * writeChoiceSchema goes into response_format and, when asked, is also shown in the system
 * message. Replies larger than maximumChatReplyBytes are refused before parsing. In a completion,
 * the message content is itself a second JSON document that must hold an allowed "value". A broken
 * reply fails as GenerationFailed, and an answer that misses the schema or the set fails as
 * DecodingFailure.
 */
#include "platform/formats/ChatCompletions.h"

#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillora {

namespace {

// Writes
// {"type":"object","properties":{"value":{"type":"string","enum":[...]}},"required":["value"],"additionalProperties":false}.
// With no allowed values the enum array is empty.
void writeChoiceSchema(JsonWriter &writer, const LanguageModelChoice &choice)
{
    writer.beginObject();
    writer.key("type").string(u"object");
    writer.key("properties").beginObject();
    writer.key("value").beginObject();
    writer.key("type").string(u"string");
    writer.key("enum").beginArray();
    for (const QString &value : choice.allowedValues)
        writer.string(value);
    writer.endArray();
    writer.endObject();
    writer.endObject();
    writer.key("required").beginArray();
    writer.string(u"value");
    writer.endArray();
    writer.key("additionalProperties").boolean(false);
    writer.endObject();
}

void writeMessage(JsonWriter &writer, QStringView role, QStringView content)
{
    writer.beginObject();
    writer.key("role").string(role);
    writer.key("content").string(content);
    writer.endObject();
}

// What a reply says went wrong, for traces and the error's detail.
QString serverMessage(const QJsonObject &reply)
{
    // The error member may be a bare string or an object with a message. Both are cut to 200
    // characters, and anything else yields an empty string.
    const QJsonValue error = reply.value(u"error");
    if (error.isString())
        return error.toString().left(200);
    return error.toObject().value(u"message").toString().left(200);
}

} // namespace

Result<QStringList, QString> parseModelList(QByteArrayView body)
{
    if (body.size() > maximumChatReplyBytes)
        return failure(QStringLiteral("the model list is too large"));
    const auto parsed = parseJson(body);
    if (!parsed || !parsed->isObject())
        return failure(QStringLiteral("the model list is not a JSON object"));
    const QJsonValue data = parsed->toObject().value(u"data");
    if (!data.isArray())
        return failure(QStringLiteral("the model list has no \"data\" array"));
    QStringList names;
    // One entry without a non-blank string id fails the whole list rather than being skipped, and
    // a non-object entry counts as having none.
    for (const QJsonValue &entry : data.toArray()) {
        const QJsonValue id = entry.toObject().value(u"id");
        if (!id.isString() || id.toString().trimmed().isEmpty())
            return failure(QStringLiteral("a model in the list has no name"));
        names.append(id.toString());
    }
    return names;
}

QByteArray choiceSchema(const LanguageModelChoice &choice)
{
    JsonWriter writer;
    writeChoiceSchema(writer, choice);
    return writer.take();
}

QByteArray chatCompletionRequest(const QString &model, const QString &instructions, const QString &prompt,
                                 const LanguageModelChoice &choice, bool includeSchemaInPrompt,
                                 const LanguageModelOptions &options)
{
    QString system = instructions;
    if (includeSchemaInPrompt)
        system += QStringLiteral("\n\nRespond with JSON that matches this schema: ")
                  + QString::fromUtf8(choiceSchema(choice));

    JsonWriter writer;
    writer.beginObject();
    writer.key("model").string(model);
    writer.key("messages").beginArray();
    writeMessage(writer, u"system", system);
    writeMessage(writer, u"user", prompt);
    writer.endArray();
    writer.key("stream").boolean(false);
    // An explicit temperature wins over the sampling mode. With neither, the key is left out
    // entirely.
    if (options.temperature)
        writer.key("temperature").number(*options.temperature);
    else if (options.sampling == LanguageModelOptions::Sampling::Greedy)
        writer.key("temperature").number(0.0);
    if (options.maximumResponseTokens)
        writer.key("max_tokens").integer(*options.maximumResponseTokens);
    writer.key("response_format").beginObject();
    writer.key("type").string(u"json_schema");
    writer.key("json_schema").beginObject();
    // An empty typeName falls back to "Choice" so the schema's name is never empty.
    writer.key("name").string(choice.typeName.isEmpty() ? QStringLiteral("Choice") : choice.typeName);
    writer.key("strict").boolean(true);
    writer.key("schema");
    writeChoiceSchema(writer, choice);
    writer.endObject();
    writer.endObject();
    writer.endObject();
    // A temperature that JSON cannot carry (NaN, infinity) leaves no request.
    return writer.failed() ? QByteArray() : writer.take();
}

QByteArray prewarmRequest(const QString &model, const QString &instructions)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("model").string(model);
    writer.key("messages").beginArray();
    writeMessage(writer, u"system", instructions);
    writer.endArray();
    writer.key("stream").boolean(false);
    writer.key("max_tokens").integer(1);
    writer.endObject();
    return writer.take();
}

Result<QString, LanguageModelError> parseChatCompletion(QByteArrayView body, const LanguageModelChoice &choice)
{
    const auto failed = [](const QString &detail) {
        return failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed, detail});
    };
    if (body.size() > maximumChatReplyBytes)
        return failed(QStringLiteral("the reply is too large"));
    const auto parsed = parseJson(body);
    if (!parsed || !parsed->isObject())
        return failed(QStringLiteral("the reply is not a JSON object"));
    const QJsonObject reply = parsed->toObject();
    const QJsonArray choices = reply.value(u"choices").toArray();
    // A missing or empty choices array takes the server's own error message as the detail when
    // there is one.
    if (choices.isEmpty()) {
        const QString message = serverMessage(reply);
        return failed(message.isEmpty() ? QStringLiteral("the reply has no choices") : message);
    }
    // Only the first choice is read. A missing message or a non-string content fails as
    // GenerationFailed.
    const QJsonValue content = choices.first().toObject().value(u"message").toObject().value(u"content");
    if (!content.isString())
        return failed(QStringLiteral("the reply has no message content"));
    // The content must parse as an object with a string "value". Anything else, including invalid
    // JSON, counts as a schema mismatch (DecodingFailure) rather than a broken reply.
    const auto answer = parseJson(content.toString().toUtf8());
    const QJsonValue value = answer && answer->isObject() ? answer->toObject().value(u"value") : QJsonValue();
    if (!value.isString())
        return failure(LanguageModelError{
            LanguageModelError::Kind::DecodingFailure,
            QStringLiteral("The answer does not match the schema of %1").arg(choice.typeName)});
    // Membership is exact and case-sensitive, and the quoted value in the detail is cut to 100
    // characters.
    if (!choice.allowedValues.contains(value.toString()))
        return failure(LanguageModelError{
            LanguageModelError::Kind::DecodingFailure,
            QStringLiteral("Unexpected value \"%1\" for %2").arg(value.toString().left(100), choice.typeName)});
    return value.toString();
}

} // namespace quillora
