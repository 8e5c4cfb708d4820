/*
 * Keeps every scripted setting and record in one State shared by the model and each session it
 * makes. respond() records the request and queues its reply in pending; replyTo takes one out and
 * calls it at once when its context still exists. Listeners hear of availability changes only when
 * the test announces one.
 */
#include "platform/testing/ScriptedLanguageModel.h"

#include <QMetaObject>

namespace quillora {

struct ScriptedLanguageModel::State {
    struct Pending {
        // Becomes null when the owner is destroyed, which is how replyTo knows to drop the reply.
        QPointer<QObject> context;
        LanguageModelSession::Reply reply;
    };

    bool requiresNewerOperatingSystem = false;
    // Both use cases start Available; a use case missing from the map also reads as Available.
    QHash<LanguageModelUseCase, LanguageModelAvailability> availability{
        {LanguageModelUseCase::General, LanguageModelAvailability::Available},
        {LanguageModelUseCase::ContentTagging, LanguageModelAvailability::Available}};
    bool rejectsOverlappingRequests = false;
    QList<Request> requests;
    QList<Session> sessions;
    QList<Pending> pending;
    QHash<LanguageModelUseCase, int> availabilityReads;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> availabilityListeners;
};

class ScriptedLanguageModel::ScriptedSession final : public LanguageModelSession {
public:
    // index_ is the session's place in sessions, which only grows, so it stays valid.
    ScriptedSession(std::shared_ptr<State> state, qsizetype index) : state_(std::move(state)), index_(index) {}

    void prewarm() override { ++state_->sessions[index_].prewarmCount; }

    void respond(const QString &prompt, const LanguageModelChoice &choice, bool includeSchemaInPrompt,
                 const LanguageModelOptions &options, QObject *context, Reply reply) override
    {
        // Recorded before the overlap check, so rejected requests appear in requests() too.
        state_->requests.append(Request{prompt, choice, includeSchemaInPrompt, options});
        // Any waiting reply, from any session, counts as an overlap.
        if (state_->rejectsOverlappingRequests && !state_->pending.isEmpty()) {
            // Queued so the failure arrives on a later event-loop turn, not inside respond(); the
            // rejected reply never enters pending.
            QMetaObject::invokeMethod(
                context,
                [reply = std::move(reply)] {
                    reply(failure(LanguageModelError{LanguageModelError::Kind::ConcurrentRequests,
                                                     QStringLiteral("a request is already running")}));
                },
                Qt::QueuedConnection);
            return;
        }
        state_->pending.append(State::Pending{context, std::move(reply)});
    }

private:
    std::shared_ptr<State> state_;
    qsizetype index_;
};

ScriptedLanguageModel::ScriptedLanguageModel() : state_(std::make_shared<State>()) {}
ScriptedLanguageModel::~ScriptedLanguageModel() = default;

bool ScriptedLanguageModel::requiresNewerOperatingSystem() const
{
    return state_->requiresNewerOperatingSystem;
}

LanguageModelAvailability ScriptedLanguageModel::availability(LanguageModelUseCase useCase) const
{
    // Counted on every call; the count lives in State behind the pointer, so this const method can
    // change it.
    ++state_->availabilityReads[useCase];
    return state_->availability.value(useCase, LanguageModelAvailability::Available);
}

std::shared_ptr<LanguageModelSession> ScriptedLanguageModel::makeSession(LanguageModelUseCase useCase,
                                                                         const QString &instructions)
{
    state_->sessions.append(Session{useCase, instructions, 0});
    return std::make_shared<ScriptedSession>(state_, state_->sessions.size() - 1);
}

void ScriptedLanguageModel::setRequiresNewerOperatingSystem(bool required)
{
    state_->requiresNewerOperatingSystem = required;
}

void ScriptedLanguageModel::setAvailability(LanguageModelAvailability availability)
{
    // Changes only use cases already in the map; both start there.
    for (auto it = state_->availability.begin(); it != state_->availability.end(); ++it)
        it.value() = availability;
}

void ScriptedLanguageModel::setAvailability(LanguageModelUseCase useCase, LanguageModelAvailability availability)
{
    state_->availability[useCase] = availability;
}

void ScriptedLanguageModel::onAvailabilityChange(QObject *context, std::function<void()> changed)
{
    state_->availabilityListeners.append({QPointer<QObject>(context), std::move(changed)});
}

void ScriptedLanguageModel::announceAvailabilityChange()
{
    // A listener may add another: the ones known now are told.
    const auto listeners = state_->availabilityListeners;
    // Listeners whose context is gone are skipped but stay in the list.
    for (const auto &[context, changed] : listeners)
        if (context)
            changed();
}

void ScriptedLanguageModel::setRejectsOverlappingRequests(bool rejects)
{
    state_->rejectsOverlappingRequests = rejects;
}

bool ScriptedLanguageModel::replyTo(qsizetype index, const Result<QString, LanguageModelError> &result)
{
    if (index < 0 || index >= state_->pending.size())
        return false;
    // Taken out before the call, so a reply that calls replyTo again sees the queue without it;
    // the indexes of later requests shift down by one.
    State::Pending pending = state_->pending.takeAt(index);
    if (pending.context)
        pending.reply(result);
    return true;
}

qsizetype ScriptedLanguageModel::pendingCount() const
{
    return state_->pending.size();
}

QList<ScriptedLanguageModel::Request> ScriptedLanguageModel::requests() const
{
    return state_->requests;
}

QList<ScriptedLanguageModel::Session> ScriptedLanguageModel::sessions() const
{
    return state_->sessions;
}

int ScriptedLanguageModel::availabilityReads(LanguageModelUseCase useCase) const
{
    return state_->availabilityReads.value(useCase);
}

} // namespace quillora
