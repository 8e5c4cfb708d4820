/*
 * Turns each language model error into a sentence. The detail is added for decoding failures, and
 * for other generation failures when there is one. onAvailabilityChange gets a default that stores
 * nothing and never calls back.
 */
#include "platform/languagemodel/LanguageModel.h"

namespace quillora {

QString LanguageModelError::description() const
{
    switch (kind) {
    case Kind::Unavailable:
        return QStringLiteral("The on-device language model is not available.");
    case Kind::ConcurrentRequests:
        return QStringLiteral("The language model is still answering an earlier request.");
    case Kind::DecodingFailure:
        return QStringLiteral("The language model's answer could not be read: %1").arg(detail);
    case Kind::GenerationFailed:
        break;
    }
    return detail.isEmpty() ? QStringLiteral("The language model could not answer.")
                            : QStringLiteral("The language model could not answer: %1").arg(detail);
}

void LanguageModelSystem::onAvailabilityChange(QObject *, std::function<void()>) {}

} // namespace quillora
