#include "platform/languagemodel/LanguageModel.h"

#include "platform/languagemodel/LocalServerLanguageModel.h"
#include "platform/system/Preferences.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>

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

namespace {

SharedInstance<LanguageModelSystem> &languageModelInstance()
{
    static SharedInstance<LanguageModelSystem> instance;
    return instance;
}

} // namespace

LanguageModelSystem &LanguageModelSystem::shared()
{
    return languageModelInstance().get([] {
        // The local server's network access manager, its timers and the
        // replies under way are objects of the application's thread: they
        // go as the application object goes (its post routines run inside
        // main), not in static destruction, when the network stack's own
        // statics may already be gone. Whoever holds the model must be gone
        // by then too (the application's tag classifier goes just before).
        static std::once_flag once;
        std::call_once(once, [] { qAddPostRoutine([] { languageModelInstance().release(); }); });
        return std::make_shared<LocalServerLanguageModel>(Preferences::shared());
    });
}

void LanguageModelSystem::onAvailabilityChange(QObject *, std::function<void()>) {}

void LanguageModelSystem::setShared(std::shared_ptr<LanguageModelSystem> system)
{
    languageModelInstance().set(std::move(system));
}

} // namespace quillora
