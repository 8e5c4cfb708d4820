/*
 * Formats language model errors and supplies a process-wide LanguageModelSystem that by default
 * offers no usable model. That default reports DeviceNotEligible for every use case, and its
 * sessions answer every request with an Unavailable failure. The system lives in a SharedInstance:
 * shared() passes a factory for the unavailable system, and setShared swaps in another.
 */
#include "platform/LanguageModel.h"

#include "platform/SharedInstance.h"

#include <QMetaObject>

#include <mutex>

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
    // GenerationFailed falls through to the generic message, which includes `detail` only when it
    // is non-empty.
    case Kind::GenerationFailed:
        break;
    }
    return detail.isEmpty() ? QStringLiteral("The language model could not answer.")
                            : QStringLiteral("The language model could not answer: %1").arg(detail);
}

namespace {

// Linux has no on-device language model: every model reports the device as
// not eligible, and a session (which nothing should reach) answers every
// request with a failure.
class UnavailableSession final : public LanguageModelSession {
public:
    void prewarm() override {}

    void respond(const QString &, const LanguageModelChoice &, bool, const LanguageModelOptions &,
                 QObject *context, Reply reply) override
    {
        // The failure is queued onto `context` rather than called inline, so a caller never
        // receives the reply before respond() returns.
        QMetaObject::invokeMethod(
            context,
            [reply = std::move(reply)] {
                reply(failure(LanguageModelError{LanguageModelError::Kind::Unavailable, {}}));
            },
            Qt::QueuedConnection);
    }
};

class UnavailableLanguageModelSystem final : public LanguageModelSystem {
public:
    bool requiresNewerOperatingSystem() const override { return false; }

    LanguageModelAvailability availability(LanguageModelUseCase) const override
    {
        return LanguageModelAvailability::DeviceNotEligible;
    }

    std::shared_ptr<LanguageModelSession> makeSession(LanguageModelUseCase, const QString &) override
    {
        return std::make_shared<UnavailableSession>();
    }
};

SharedInstance<LanguageModelSystem> &sharedInstance()
{
    static SharedInstance<LanguageModelSystem> instance;
    return instance;
}

} // namespace

LanguageModelSystem &LanguageModelSystem::shared()
{
    return sharedInstance().get([] { return std::make_shared<UnavailableLanguageModelSystem>(); });
}

void LanguageModelSystem::setShared(std::shared_ptr<LanguageModelSystem> system)
{
    sharedInstance().set(std::move(system));
}

} // namespace quillora
