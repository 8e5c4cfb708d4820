// The replies of a local model server: whatever a reply holds, a model list
// that reads names only named models, and an answer that reads is exactly
// one of the allowed values.

#include "FuzzSupport.h"

#include "platform/formats/ChatCompletions.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bytesOf(data, size);

    if (const auto models = parseModelList(body)) {
        require(body.size() <= maximumChatReplyBytes, "a list beyond the cap is refused");
        for (const QString &name : *models)
            require(!name.trimmed().isEmpty(), "every listed model has a name");
    }

    const LanguageModelChoice choice{QStringLiteral("ClassifiedTagCategory"),
                                     {QStringLiteral("emotion"), QStringLiteral("vocal"), QStringLiteral("pacing"),
                                      QStringLiteral("character")}};
    const auto answer = parseChatCompletion(body, choice);
    if (answer)
        require(choice.allowedValues.contains(*answer), "an answer is one of the allowed values");
    else
        require(answer.error().kind == LanguageModelError::Kind::GenerationFailed
                    || answer.error().kind == LanguageModelError::Kind::DecodingFailure,
                "a reply that does not read is a failed or undecodable answer");
    return 0;
}
