#pragma once

#include "platform/languagemodel/LanguageModel.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>

namespace quillora {

// An on-device language model whose answers a test gives. Requests wait
// until the test answers them (replyTo), so a test can hold several in
// flight, destroy their owners meanwhile, or answer them out of order.
class ScriptedLanguageModel final : public LanguageModelSystem {
public:
    struct Request {
        QString prompt;
        LanguageModelChoice choice;
        bool includeSchemaInPrompt = false;
        LanguageModelOptions options;
    };
    struct Session {
        LanguageModelUseCase useCase = LanguageModelUseCase::General;
        QString instructions;
        int prewarmCount = 0;
    };

    ScriptedLanguageModel();
    ~ScriptedLanguageModel() override;

    // --- LanguageModelSystem
    bool requiresNewerOperatingSystem() const override;
    LanguageModelAvailability availability(LanguageModelUseCase useCase) const override;
    bool isAvailabilityKnown() const override { return availabilityKnown_; }
    std::shared_ptr<LanguageModelSession> makeSession(LanguageModelUseCase useCase,
                                                      const QString &instructions) override;
    void onAvailabilityChange(QObject *context, std::function<void()> changed) override;
    QString serverAddress() const override { return serverAddress_; }
    QString modelName() const override { return modelName_; }

    // --- Script
    void setServerAddress(const QString &address) { serverAddress_ = address; }
    void setModelName(const QString &name) { modelName_ = name; }
    // False: availability() is what is assumed before a first look.
    void setAvailabilityKnown(bool known) { availabilityKnown_ = known; }
    void setRequiresNewerOperatingSystem(bool required);
    // For every use case, or for one.
    void setAvailability(LanguageModelAvailability availability);
    void setAvailability(LanguageModelUseCase useCase, LanguageModelAvailability availability);
    // Tells whoever listens that the availability changed, as a model that
    // learns its state in the background does (setAvailability alone tells
    // no one).
    void announceAvailabilityChange();
    // When on, a request made while another is waiting is answered (on the
    // next event-loop turn) with a ConcurrentRequests failure, as a model
    // that serves one request at a time does.
    void setRejectsOverlappingRequests(bool rejects);

    // Answers the waiting request at `index` (0 = the oldest) now; false when
    // there is none. The reply is dropped when its context is gone.
    bool replyTo(qsizetype index, const Result<QString, LanguageModelError> &result);
    bool replyToOldest(const Result<QString, LanguageModelError> &result) { return replyTo(0, result); }

    // --- Record
    qsizetype pendingCount() const;
    QList<Request> requests() const;          // every request, in order
    QList<Session> sessions() const;          // every session made, in order
    int availabilityReads(LanguageModelUseCase useCase) const;

private:
    QString serverAddress_;
    QString modelName_;
    bool availabilityKnown_ = true;
    class ScriptedSession;
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quillora
