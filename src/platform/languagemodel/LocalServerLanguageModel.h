#pragma once

#include "platform/system/Clock.h"
#include "platform/languagemodel/LanguageModel.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace quillora {

class Preferences;

// The on-device language model on Linux: a local model server (llama.cpp's
// llama-server, Ollama, ...) answering the OpenAI-compatible API at the
// preference "languageModelServerURL" (default "http://127.0.0.1:11434"),
// with the model of the preference "languageModelName" (empty: the server's
// first listed model). Only loopback addresses are used, so no text ever
// leaves the machine.
//
// availability() never waits: it answers what the last look at the server
// found and, when that is `availabilityLifetime` old, looks again in the
// background (GET /v1/models); listeners hear when the answer changes.
// Nothing answering is `DeviceNotEligible`, a server without a usable model
// `ModelNotReady` (also until the first look is done).
//
// A session asks one request at a time (POST /v1/chat/completions with the
// choice's JSON schema); later ones wait their turn. A request whose context
// is destroyed is dropped or aborted; a time-out, a dropped connection or a
// reply that is not one of the allowed values answers with a failure.
class LocalServerLanguageModel final : public LanguageModelSystem {
public:
    // `preferences` and `clock` must outlive the model and its sessions.
    explicit LocalServerLanguageModel(Preferences &preferences, Clock &clock = Clock::system());
    ~LocalServerLanguageModel() override;

    bool requiresNewerOperatingSystem() const override { return false; }
    LanguageModelAvailability availability(LanguageModelUseCase useCase) const override;
    bool isAvailabilityKnown() const override;
    std::shared_ptr<LanguageModelSession> makeSession(LanguageModelUseCase useCase,
                                                      const QString &instructions) override;
    void onAvailabilityChange(QObject *context, std::function<void()> changed) override;
    QString serverAddress() const override;
    QString modelName() const override;

    static constexpr std::chrono::milliseconds availabilityLifetime{5000};
    static constexpr std::chrono::milliseconds probeTimeout{5000};
    // A first answer may wait for the server to load the model.
    static constexpr std::chrono::milliseconds requestTimeout{60000};

    class Server;

private:
    std::shared_ptr<Server> server_;
};

} // namespace quillora
