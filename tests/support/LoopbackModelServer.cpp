/*
 * Serves two routes of an OpenAI-compatible chat API on top of LoopbackHttpServer. The constructor
 * registers a model list, built from models_ at each request, and a chat handler. chat() first
 * rejects a body that is not a JSON object or that lacks a JSON content type, then asks
 * shapeProblem() for the first rule the body breaks. Any problem is noted in problems() and
 * answered with 400 in the error form. A request that passes gets a completion whose content is
 * the compact JSON {"value": ...}, chosen by chooser_ or taken as the first enum value, or the
 * bare word OK when no enum is given.
 */
#include "support/LoopbackModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillora::test {

const QString LoopbackModelServer::modelsPath = QStringLiteral("/v1/models");
const QString LoopbackModelServer::chatPath = QStringLiteral("/v1/chat/completions");

LoopbackModelServer::LoopbackModelServer(QObject *parent) : LoopbackHttpServer(parent)
{
    // The list is rebuilt on every GET from models_, so setModels() after construction changes
    // what later requests see; an empty models_ gives an empty data array.
    setRoute("GET", modelsPath, [this](const RecordedRequest &) {
        QJsonArray data;
        for (const QString &model : std::as_const(models_))
            data.append(QJsonObject{{"id", model}, {"object", "model"}, {"created", 1733000000}, {"owned_by", "library"}});
        return ScriptedReply::json(200, QJsonObject{{"object", "list"}, {"data", data}});
    });
    // Both lambdas capture this, so the routes work only while this object lives; chat() reads
    // models_ and chooser_ anew at each request.
    setRoute("POST", chatPath, [this](const RecordedRequest &request) { return chat(request); });
}

// Only the content and the model name vary; the id, the created value, the fingerprint and the
// usage numbers are the same in every completion.
ScriptedReply LoopbackModelServer::completion(const QString &content, const QString &model)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return ScriptedReply::json(
        200, QJsonObject{{"id", "chatcmpl-42"},
                         {"object", "chat.completion"},
                         {"created", 1733000000},
                         {"model", model},
                         {"system_fingerprint", "fp_ollama"},
                         {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}},
                         {"usage", QJsonObject{{"prompt_tokens", 180}, {"completion_tokens", 6}, {"total_tokens", 186}}}});
}

ScriptedReply LoopbackModelServer::error(int status, const QString &message)
{
    return ScriptedReply::json(
        status, QJsonObject{{"error", QJsonObject{{"message", message}, {"type", "invalid_request_error"}}}});
}

QJsonObject LoopbackModelServer::body(const RecordedRequest &request)
{
    // fromJson yields a null document on invalid input, and its object() is empty, so a malformed
    // body gives {} rather than an error.
    return QJsonDocument::fromJson(request.body).object();
}

// The checks run in a fixed order and the first failure is returned, so a request with several
// faults reports only the earliest: model, messages, stream, temperature, max_tokens, then
// response_format.
QString LoopbackModelServer::shapeProblem(const QJsonObject &body) const
{
    // A model matches as named or with ":latest" appended. With the default list, "llama3.2" and
    // "llama3.2:latest" both pass, while "qwen2.5" fails because only "qwen2.5:0.5b" is listed.
    if (!models_.contains(body.value("model").toString())
        && !models_.contains(body.value("model").toString() + QStringLiteral(":latest")))
        return QStringLiteral("model \"%1\" not found").arg(body.value("model").toString());
    const QJsonArray messages = body.value("messages").toArray();
    if (messages.isEmpty())
        return QStringLiteral("no messages");
    // Every message must be a system or user turn with string content, so an assistant turn or
    // content given as an array fails.
    for (const QJsonValue &message : messages) {
        const QString role = message.toObject().value("role").toString();
        if ((role != u"system" && role != u"user") || !message.toObject().value("content").isString())
            return QStringLiteral("a message is not a system or user text");
    }
    // An absent stream or an explicit false passes; true, null or any other value fails.
    if (body.contains("stream") && body.value("stream") != QJsonValue(false))
        return QStringLiteral("streaming asked for");
    if (body.contains("temperature") && !body.value("temperature").isDouble())
        return QStringLiteral("temperature is not a number");
    // toInteger(-1) returns -1 for a non-integral value such as 2.5 or a string, so those fail
    // just as 0 and negative numbers do.
    if (body.contains("max_tokens") && body.value("max_tokens").toInteger(-1) < 1)
        return QStringLiteral("max_tokens is not a positive integer");
    // Without response_format the request is valid; chat() then finds no enum and answers "OK".
    if (!body.contains("response_format"))
        return {};
    const QJsonObject format = body.value("response_format").toObject();
    const QJsonObject schema = format.value("json_schema").toObject().value("schema").toObject();
    const QJsonObject value = schema.value("properties").toObject().value("value").toObject();
    // The type must be json_schema and required must be exactly ["value"]; ["value", "x"] or a
    // missing required fails.
    if (format.value("type").toString() != u"json_schema" || schema.value("type").toString() != u"object"
        || value.value("type").toString() != u"string" || schema.value("required").toArray() != QJsonArray{"value"})
        return QStringLiteral("the response format is not a JSON schema of an object with a \"value\" text");
    const QJsonArray allowed = value.value("enum").toArray();
    // An empty enum fails here, so every request with a schema reaches chat() with at least one
    // allowed value, which makes allowed.first() there sound.
    if (allowed.isEmpty() || !std::all_of(allowed.begin(), allowed.end(), [](const QJsonValue &v) { return v.isString(); }))
        return QStringLiteral("\"value\" is not an enum of texts");
    return {};
}

ScriptedReply LoopbackModelServer::chat(const RecordedRequest &request)
{
    // The content-type test uses startsWith, so "application/json; charset=utf-8" passes. The
    // nested conditional checks the object, then the content type, then the shape.
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const std::optional<QByteArray> type = request.header("Content-Type");
    QString problem = !document.isObject() ? QStringLiteral("the body is not a JSON object")
                      : !type || !type->startsWith("application/json")
                          ? QStringLiteral("the content type is not application/json")
                          : shapeProblem(document.object());
    if (!problem.isEmpty()) {
        noteProblem(request, problem);
        return error(400, problem);
    }
    const QJsonObject body = document.object();
    QString prompt;
    // With several user messages the last one's content becomes the prompt; with none, the prompt
    // stays empty.
    for (const QJsonValue &message : body.value("messages").toArray())
        if (message.toObject().value("role").toString() == u"user")
            prompt = message.toObject().value("content").toString();
    QStringList allowed;
    // Indexing a missing member yields an undefined value, so this chain gives an empty array when
    // there is no schema; shapeProblem() has already made sure that any enum holds only strings.
    const QJsonArray values = body.value("response_format")["json_schema"]["schema"]["properties"]["value"]["enum"].toArray();
    for (const QJsonValue &value : values)
        allowed.append(value.toString());
    // The reply echoes the request's model name as sent, without any ":latest" that may have made
    // it match.
    if (allowed.isEmpty()) // a request without a schema (a prewarm) gets a word
        return completion(QStringLiteral("OK"), body.value("model").toString());
    // A chooser may return any string, including one outside allowed, and it is sent as returned.
    const QString chosen = chooser_ ? chooser_(prompt, allowed) : allowed.first();
    // The content is JSON inside a string, e.g. {"value":"yes"} for a chosen "yes", which the
    // client must parse out of the message text.
    return completion(QString::fromUtf8(QJsonDocument(QJsonObject{{"value", chosen}}).toJson(QJsonDocument::Compact)),
                      body.value("model").toString());
}

} // namespace quillora::test
