#pragma once

#include "service/ElevenLabsService.h"
#include "support/LoopbackSpeechService.h"

#include <QString>

#include <memory>

namespace quillora::screens {

// The key the connected samples signed in with.
extern const QString sampleKey;

// The four states of the account: each its own client, connected (or not)
// to the stand-in once for the whole tour.
struct AccountSamples {
    test::LoopbackSpeechService server;
    std::unique_ptr<ElevenLabsService> signedOut;
    std::unique_ptr<ElevenLabsService> connecting;
    std::unique_ptr<ElevenLabsService> failed;
    std::unique_ptr<ElevenLabsService> connected;

    // Made on first use and kept to the end of the process: its clients
    // must not outlive the application object in a destructor at exit.
    static AccountSamples &shared();

private:
    AccountSamples();
};

} // namespace quillora::screens
