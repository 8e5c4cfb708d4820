/*
 * Builds, once per process, four speech clients against a local loopback server, each left in its
 * own account state: never connected, refused, connected, and still connecting. The shared
 * keychain and the speech service's base URL preference are set before any client is made, so
 * every client is made after both point where they should. `connect` runs until its callback
 * fires; `runUntil` bounds each wait.
 */
#include "AccountSamples.h"

#include "platform/system/Keychain.h"
#include "platform/system/Preferences.h"
#include "platform/testing/FakeKeychain.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <functional>

namespace quillora::screens {

const QString sampleKey = QStringLiteral("sk_7c2e9a41f0b38d65e1a4c9f27b0d3e58a6c1f94d2b7e0a35");

namespace {

void runUntil(const std::function<bool()> &done)
{
    // Each wait gives up after 10 000 ms even when `done` is still false, so a reply that never
    // comes ends the wait instead of hanging the constructor.
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

AccountSamples::AccountSamples()
{
    Keychain::setShared(std::make_shared<FakeKeychain>());
    server.listen();
    server.setAcceptedKeys({sampleKey});
    server.setCharacterCount(27431);
    Preferences::shared().setString(PreferenceKey::speechServiceBaseURL, server.baseURL());
    const auto make = [] { return std::make_unique<ElevenLabsService>(false); };
    // `done` lives on this stack frame and the callback captures it by reference, so the loop must
    // finish before the lambda returns.
    const auto connect = [](ElevenLabsService &service, const QString &key) {
        bool done = false;
        service.setApiKey(key);
        service.connect(true, [&] { done = true; });
        runUntil([&] { return done; });
    };
    signedOut = make();
    failed = make();
    // Only `sampleKey` is in the server's accepted keys, so this key is refused and the client
    // ends in its failed state.
    connect(*failed, QStringLiteral("sk_expired"));
    connected = make();
    connect(*connected, sampleKey);
    // Held for the rest of the tour.
    connecting = make();
    // The hold is set before this client connects, and the wait ends once the server reports a
    // held request, so the client is left mid-request when the constructor returns.
    server.setHolding(QStringLiteral("/v1/user"), true);
    connecting->setApiKey(sampleKey);
    connecting->connect(true);
    runUntil([&] { return server.heldCount(QStringLiteral("/v1/user")) > 0; });
}

AccountSamples &AccountSamples::shared()
{
    static auto *samples = new AccountSamples;
    return *samples;
}

} // namespace quillora::screens
