#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// Whether the system's on-device language model can be used, and if not, why.
enum class LanguageModelAvailability {
    Available,
    DeviceNotEligible,
    AppleIntelligenceNotEnabled,
    ModelNotReady,
    OtherReason, // unavailable for a reason the model does not name above
};

// What a model is tuned for. `General` is the system's default model.
enum class LanguageModelUseCase { General, ContentTagging };

// A failed request. The model's own errors keep their kinds so that callers
// can tell an overlapping request from an answer that did not fit.
struct LanguageModelError {
    enum class Kind {
        Unavailable,        // there is no model to answer
        ConcurrentRequests, // the session is still answering another request
        DecodingFailure,    // the answer is not one of the allowed values
        GenerationFailed,   // any other failure of the model
    };
    Kind kind = Kind::GenerationFailed;
    QString detail;
    QString description() const;
    friend bool operator==(const LanguageModelError &, const LanguageModelError &) = default;
};

// A guided answer: the model must produce exactly one of `allowedValues`,
// the choices of the generable type `typeName`.
struct LanguageModelChoice {
    QString typeName;
    QStringList allowedValues;
    friend bool operator==(const LanguageModelChoice &, const LanguageModelChoice &) = default;
};

struct LanguageModelOptions {
    enum class Sampling { Default, Greedy };
    Sampling sampling = Sampling::Default;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
    friend bool operator==(const LanguageModelOptions &, const LanguageModelOptions &) = default;
};

// A conversation with the model under fixed instructions. It can be asked
// repeatedly; requests may overlap, and a model that cannot serve them side
// by side answers the later one with `ConcurrentRequests`.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;

    // Loads the model ahead of the first request. Returns at once and never
    // reports anything.
    virtual void prewarm() = 0;

    using Reply = std::function<void(Result<QString, LanguageModelError>)>;
    // Asks for one of the choice's values. `reply` runs later on the
    // context's thread, never before respond() returns, and not at all when
    // the context is destroyed first.
    virtual void respond(const QString &prompt, const LanguageModelChoice &choice,
                         bool includeSchemaInPrompt, const LanguageModelOptions &options,
                         QObject *context, Reply reply) = 0;
};

// The system's on-device language model.
class LanguageModelSystem {
public:
    virtual ~LanguageModelSystem() = default;

    // True when the operating system is too old to carry the model at all
    // (the model is then not asked for its availability).
    virtual bool requiresNewerOperatingSystem() const = 0;
    // The model's own answer for the model made for `useCase` with the
    // default guardrails.
    virtual LanguageModelAvailability availability(LanguageModelUseCase useCase) const = 0;
    // A session on the model made for `useCase`, with no tools.
    virtual std::shared_ptr<LanguageModelSession> makeSession(LanguageModelUseCase useCase,
                                                              const QString &instructions) = 0;

    // Whether availability() answers what the model said of itself, rather
    // than what is assumed until a model that learns its state in the
    // background has looked for the first time (it then tells, below).
    virtual bool isAvailabilityKnown() const { return true; }
    // Calls `changed` on the context's thread, until the context is
    // destroyed, whenever availability() may answer differently. A model
    // that knows its state the moment it is asked never calls it.
    virtual void onAvailabilityChange(QObject *context, std::function<void()> changed);
    // Where the model runs and which model answers, for the settings; empty
    // when the system names neither.
    virtual QString serverAddress() const { return {}; }
    virtual QString modelName() const { return {}; }

    // The process-wide model; setShared() replaces it (tests), nullptr
    // restores the system's own.
    static LanguageModelSystem &shared();
    static void setShared(std::shared_ptr<LanguageModelSystem> system);
};

} // namespace quillora
