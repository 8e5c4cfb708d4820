#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>

namespace quillora::test {

// A loopback stand-in of a local model server speaking the OpenAI-compatible
// API as llama-server and Ollama do: GET /v1/models lists models(), POST
// /v1/chat/completions answers a chat completion whose content is the JSON
// object {"value": ...} that the request's schema asks for. Every chat
// request is checked for its shape (a known model, system and user messages,
// no streaming, a JSON-schema response format whose "value" is an enum of
// texts); one that breaks it is answered with 400 and noted in problems().
class LoopbackModelServer : public LoopbackHttpServer {
    Q_OBJECT

public:
    // What the model answers: the value for a prompt among the allowed
    // values (the first one unless set).
    using Chooser = std::function<QString(const QString &prompt, const QStringList &allowedValues)>;

    explicit LoopbackModelServer(QObject *parent = nullptr);

    void setModels(const QStringList &models) { models_ = models; }
    QStringList models() const { return models_; }
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    // A chat completion as the servers send it, with `content` as the
    // assistant's message.
    static ScriptedReply completion(const QString &content, const QString &model = QStringLiteral("llama3.2"));
    // The OpenAI error form: {"error": {"message": ..., "type": ...}}.
    static ScriptedReply error(int status, const QString &message);

    // The parsed body of a recorded request (empty when it is not JSON).
    static QJsonObject body(const RecordedRequest &request);

    static const QString modelsPath;
    static const QString chatPath;

private:
    ScriptedReply chat(const RecordedRequest &request);
    // What breaks the request's shape; empty when nothing does.
    QString shapeProblem(const QJsonObject &body) const;

    QStringList models_{QStringLiteral("llama3.2:latest"), QStringLiteral("qwen2.5:0.5b")};
    Chooser chooser_;
};

} // namespace quillora::test
