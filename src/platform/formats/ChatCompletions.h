#pragma once

#include "platform/languagemodel/LanguageModel.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace quillora {

// The wire form of the OpenAI-compatible API that local model servers
// (llama.cpp's llama-server, Ollama) answer on loopback: the model list and
// chat completions whose output is held to a JSON schema.

// Replies beyond this are not read: a tag's category is a few bytes, and a
// model list of a hundred models is a few kilobytes.
inline constexpr qsizetype maximumChatReplyBytes = 1024 * 1024;

// GET /v1/models: {"object": "list", "data": [{"id": "llama3.2", ...}, ...]}.
// The model names in the server's order; an empty list is a valid answer (a
// server without models).
Result<QStringList, QString> parseModelList(QByteArrayView body);

// The schema a guided answer is held to: an object whose one member "value"
// is one of the choice's values. (An object at the top, since not every
// server takes a bare string as the whole output.)
QByteArray choiceSchema(const LanguageModelChoice &choice);

// The body of POST /v1/chat/completions for one guided answer. The
// instructions are the system message, the prompt the user message as it
// is; with `includeSchemaInPrompt` the system message also shows the schema.
// Greedy sampling is temperature 0 unless the options name a temperature.
QByteArray chatCompletionRequest(const QString &model, const QString &instructions, const QString &prompt,
                                 const LanguageModelChoice &choice, bool includeSchemaInPrompt,
                                 const LanguageModelOptions &options);

// The body of the request that loads the model ahead of the first answer: the
// instructions alone, one token asked.
QByteArray prewarmRequest(const QString &model, const QString &instructions);

// The value the model chose: choices[0].message.content must be the schema's
// object with a "value" among the allowed values, exactly. A body that is not
// such a reply fails as `GenerationFailed`, a value outside the set as
// `DecodingFailure`.
Result<QString, LanguageModelError> parseChatCompletion(QByteArrayView body, const LanguageModelChoice &choice);

} // namespace quillora
