// The API key and the connection of the account: loading the stored key,
// connecting, signing out, and what superseded attempts may not change.

#include "ServiceTestFixture.h"

#include "platform/testing/CapturingTraceSink.h"
#include "support/OutputCapture.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// A keychain call on the API key's item, as FakeKeychain records it.
QString keyCall(const char *operation)
{
    // Gives the text FakeKeychain records for an operation on the key's item, so call lists can be
    // compared in order, e.g. save then delete.
    return QStringLiteral("%1 com.quillora.elevenlabs elevenlabs_api_key").arg(QLatin1StringView(operation));
}

// QVERIFY in a helper returns only from the helper on failure; the calling test is marked failed
// but carries on.
void connectAndWait(ElevenLabsService &client, bool userInitiated = true)
{
    bool done = false;
    client.connect(userInitiated, [&] { done = true; });
    QVERIFY(waitUntil([&] { return done; }));
}

// Breadcrumb messages in the order Breadcrumbs::recent gives them, for comparison with an expected
// list.
QStringList breadcrumbMessages()
{
    QStringList out;
    for (const Breadcrumb &crumb : Breadcrumbs::recent())
        out.append(crumb.message);
    return out;
}

} // namespace

class TestElevenLabsServiceConnection : public QObject {
    Q_OBJECT

private slots:
    // While the attempt runs it is loading, at epoch 1, unauthenticated and with no voice ids. On
    // success it has the account, two voices and the Rachel voice selected with palette colour 0,
    // and it has stored the key. isLoadingChanged fires twice, on and off.
    void aSuccessfulAttemptPublishesTheAccountAndStoresTheKey()
    {
        ServiceTestFixture f;
        auto client = f.makeService();
        QSignalSpy loading(client.get(), &ElevenLabsService::isLoadingChanged);
        client->setApiKey(validKey);
        bool done = false;
        client->connect(true, [&] { done = true; });
        QVERIFY(client->isLoading());
        QCOMPARE(client->errorMessage(), std::nullopt);
        QCOMPARE(client->sessionEpoch(), 1);
        QVERIFY(!client->isAuthenticated());
        QCOMPARE(client->availableVoiceIds(), std::nullopt);
        QUILLORA_WAIT_FOR(done);

        QVERIFY(client->isAuthenticated());
        QVERIFY(!client->isLoading());
        QCOMPARE(loading.size(), 2);
        QCOMPARE(client->errorMessage(), std::nullopt);
        QCOMPARE(client->user()->userId, QStringLiteral("1234567890"));
        QCOMPARE(client->user()->firstName, QStringLiteral("John"));
        QCOMPARE(client->user()->subscription.characterCount, 17231);
        QCOMPARE(client->voices().size(), 2);
        QCOMPARE(client->selectedVoiceId(), QStringLiteral("21m00Tcm4TlvDq8ikWAM"));
        QCOMPARE(client->selectedVoiceName(), QStringLiteral("Rachel"));
        QCOMPARE(client->selectedVoiceColor(), ElevenLabsService::voiceColorPalette().at(0));
        QCOMPARE(client->availableVoiceIds(),
                 (QSet<QString>{QStringLiteral("21m00Tcm4TlvDq8ikWAM"), QStringLiteral("AZnzlk1XvdvUeBnXmlld")}));
        QCOMPARE(f.storedKey(), validKey.toUtf8());

        // Order matters: the account is read before the voices.
        const auto requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].target, QByteArray("/v1/user"));
        QCOMPARE(requests[1].target, QByteArray("/v1/voices"));
        QCOMPARE(requests[1].header("xi-api-key"), validKey.toUtf8());
    }

    // An empty key completes connect before it returns. The epoch stays at 1 from the failed
    // attempt, the earlier error stays, and no request goes out within 100 ms.
    void anEmptyKeyChangesNothing()
    {
        ServiceTestFixture f;
        auto client = f.makeService();
        client->setApiKey(QStringLiteral("sk_wrong"));
        connectAndWait(*client);
        QCOMPARE(client->errorMessage(), QStringLiteral("Invalid API key"));
        f.server.clearRequests();

        client->setApiKey(QString());
        bool done = false;
        client->connect(true, [&] { done = true; });
        QVERIFY(done);
        QCOMPARE(client->sessionEpoch(), 1);
        QVERIFY(!client->isLoading());
        QCOMPARE(client->errorMessage(), QStringLiteral("Invalid API key"));
        QVERIFY(!waitUntil([&] { return !f.server.requests().isEmpty(); }, 100));
    }

    // The server accepts only the trimmed key, yet the key is stored with its spaces. The edit
    // made while the account read is held does not reach the running attempt: the voices request
    // still carries the first key.
    void aKeyIsUsedAsTypedAndCapturedAtTheStart()
    {
        ServiceTestFixture f;
        // HTTP drops the spaces around a header value; the client sends and
        // stores the key as typed.
        f.server.setAcceptedKeys({QStringLiteral("sk_padded")});
        f.server.setHolding(QStringLiteral("/v1/user"), true);
        auto client = f.makeService();
        client->setApiKey(QStringLiteral(" sk_padded "));
        bool done = false;
        client->connect(true, [&] { done = true; });
        QUILLORA_WAIT_FOR(f.server.heldCount(QStringLiteral("/v1/user")) == 1);
        client->setApiKey(QStringLiteral("sk_edited")); // an edit does not reach the running attempt
        f.server.releaseHeld(QStringLiteral("/v1/user"));
        QUILLORA_WAIT_FOR(done);
        QVERIFY(client->isAuthenticated());
        QCOMPARE(f.server.requests(QStringLiteral("/v1/voices")).value(0).header("xi-api-key"),
                 QByteArray("sk_padded"));
        QCOMPARE(f.storedKey(), QByteArray(" sk_padded "));
    }

    void aFailedAttemptClearsTheAccountButKeepsTheKey_data()
    {
        QTest::addColumn<bool>("voicesFail");
        QTest::addColumn<QString>("message");
        QTest::newRow("key rejected") << false << QStringLiteral("Invalid API key");
        QTest::newRow("voice list fails") << true
                                          << QStringLiteral("ElevenLabs had a problem and couldn't answer. Please try "
                                                            "again later. (HTTP error 500: database unavailable)");
    }

    // The service stops taking the connected account's key (revoked, say):
    // the first request that hears so, whatever it was for, signs the
    // account out with the key kept and says to enter a valid one. A refusal
    // of a key that is not the account's changes nothing.
    void aKeyRefusedInUseSignsTheAccountOut()
    {
        ServiceTestFixture f;
        auto client = f.makeService();
        client->setApiKey(validKey);
        connectAndWait(*client);
        QVERIFY(client->isAuthenticated());

        Arrival<ElevenLabsService::DataResult> other;
        client->get(QStringLiteral("/v1/user"), QStringLiteral("sk_someone_else"), other.setter());
        QUILLORA_WAIT_FOR(other.arrived());
        QVERIFY(client->isAuthenticated());
        QVERIFY(!client->isKeyRefused());

        // Accepting no keys turns the next request with the account's own key into a refusal.
        f.server.setAcceptedKeys({});
        Arrival<ElevenLabsService::DataResult> refused;
        client->get(QStringLiteral("/v1/voices"), validKey, refused.setter());
        QUILLORA_WAIT_FOR(refused.arrived());
        QCOMPARE(refused.value->error().description(), QStringLiteral("Invalid API key"));
        QVERIFY(!client->isAuthenticated());
        QCOMPARE(client->user(), std::nullopt);
        QVERIFY(client->isKeyRefused());
        QCOMPARE(client->apiKey(), validKey);
        QCOMPARE(client->errorMessage(),
                 QStringLiteral("ElevenLabs no longer accepts this API key. Paste a valid key above and connect again."));
        // A refusal schedules no reconnect, unlike an unanswered attempt.
        QVERIFY(!client->isReconnectScheduled());

        // A new attempt starts afresh.
        f.server.setAcceptedKeys({validKey});
        connectAndWait(*client);
        QVERIFY(client->isAuthenticated());
        QVERIFY(!client->isKeyRefused());
        QCOMPARE(client->errorMessage(), std::nullopt);
    }

    // After a good connection, a second attempt that fails clears the account and voices but keeps
    // the key in memory and in the keychain. userChanged fires once, for the cleared account.
    void aFailedAttemptClearsTheAccountButKeepsTheKey()
    {
        QFETCH(bool, voicesFail);
        QFETCH(QString, message);
        ServiceTestFixture f;
        auto client = f.makeService();
        client->setApiKey(validKey);
        connectAndWait(*client);
        QVERIFY(client->isAuthenticated());

        if (voicesFail)
            f.server.enqueueReply("GET", QStringLiteral("/v1/voices"),
                                  ScriptedReply::serverError(QStringLiteral("database unavailable")));
        else
            f.server.setAcceptedKeys({});
        QSignalSpy userChanged(client.get(), &ElevenLabsService::userChanged);
        connectAndWait(*client);
        QCOMPARE(client->errorMessage(), message);
        QVERIFY(!client->isAuthenticated());
        QVERIFY(!client->isLoading());
        QCOMPARE(client->user(), std::nullopt);
        QVERIFY(client->voices().isEmpty());
        QCOMPARE(client->apiKey(), validKey);
        QCOMPARE(f.storedKey(), validKey.toUtf8());
        QCOMPARE(userChanged.size(), 1);
    }

    void onlyTheLatestAttemptIsPublished_data()
    {
        QTest::addColumn<bool>("firstKeyValid");
        QTest::addColumn<bool>("secondKeyValid");
        QTest::addColumn<bool>("secondAnsweredFirst");
        QTest::newRow("earlier succeeds late") << true << false << true;
        QTest::newRow("earlier succeeds early") << true << false << false;
        QTest::newRow("earlier fails late") << false << true << true;
        QTest::newRow("earlier fails early") << false << true << false;
    }

    // Both attempts are held at the account read. releaseHeld's index picks which reply goes
    // first, 1 being the later attempt. The superseded attempt still calls its completion, so
    // finished reaches 2, but only the later attempt sets loading, account, message and the stored
    // key.
    void onlyTheLatestAttemptIsPublished()
    {
        QFETCH(bool, firstKeyValid);
        QFETCH(bool, secondKeyValid);
        QFETCH(bool, secondAnsweredFirst);
        ServiceTestFixture f;
        f.server.setHolding(QStringLiteral("/v1/user"), true);
        auto client = f.makeService();
        const QString wrong = QStringLiteral("sk_wrong");
        int finished = 0;
        client->setApiKey(firstKeyValid ? validKey : wrong);
        client->connect(true, [&] { ++finished; });
        client->setApiKey(secondKeyValid ? validKey : wrong);
        client->connect(true, [&] { ++finished; });
        QUILLORA_WAIT_FOR(f.server.heldCount(QStringLiteral("/v1/user")) == 2);

        f.server.releaseHeld(QStringLiteral("/v1/user"), secondAnsweredFirst ? 1 : 0);
        // The wait ends when an attempt completes or a released valid later attempt has moved on
        // to the voices.
        QUILLORA_WAIT_FOR(finished == 1 || f.server.requestCount(QStringLiteral("/v1/voices")) > 0);
        if (secondAnsweredFirst) {
            QUILLORA_WAIT_FOR(finished == 1);
            QVERIFY(!client->isLoading());
        } else {
            QUILLORA_WAIT_FOR(finished == 1);
            QVERIFY(client->isLoading()); // the later attempt still runs
            QCOMPARE(client->errorMessage(), std::nullopt);
            QCOMPARE(client->user(), std::nullopt);
        }
        f.server.releaseHeld(QStringLiteral("/v1/user"), 0);
        QUILLORA_WAIT_FOR(finished == 2);

        QVERIFY(!client->isLoading());
        QCOMPARE(client->isAuthenticated(), secondKeyValid);
        QCOMPARE(client->user().has_value(), secondKeyValid);
        QCOMPARE(client->errorMessage(),
                 secondKeyValid ? std::nullopt : std::optional(QStringLiteral("Invalid API key")));
        // The superseded attempt never went on to the voices.
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/voices")), secondKeyValid ? 1 : 0);
        QCOMPARE(f.storedKey().has_value(), secondKeyValid);
    }

    void signingOutDuringAnAttemptDropsItsResults_data()
    {
        QTest::addColumn<bool>("attemptFails");
        QTest::newRow("late success") << false;
        QTest::newRow("late failure") << true;
    }

    // With the voices read held, clearAPIKey empties the key, ends loading and moves the epoch to
    // 2 at once. The released reply, success or 401, completes the attempt but publishes nothing,
    // and no save reaches the keychain within 50 ms.
    void signingOutDuringAnAttemptDropsItsResults()
    {
        QFETCH(bool, attemptFails);
        ServiceTestFixture f;
        f.server.setHolding(QStringLiteral("/v1/voices"), true);
        if (attemptFails)
            f.server.enqueueReply("GET", QStringLiteral("/v1/voices"), ScriptedReply::unauthorized());
        auto client = f.makeService();
        client->setApiKey(validKey);
        bool done = false;
        client->connect(true, [&] { done = true; });
        QUILLORA_WAIT_FOR(f.server.heldCount(QStringLiteral("/v1/voices")) == 1);

        client->clearAPIKey();
        QCOMPARE(client->apiKey(), QString());
        QVERIFY(!client->isLoading());
        QVERIFY(!client->isAuthenticated());
        QCOMPARE(client->sessionEpoch(), 2);

        f.server.releaseHeld(QStringLiteral("/v1/voices"));
        QUILLORA_WAIT_FOR(done);
        QVERIFY(!waitUntil([&] { return f.keychain->calls().contains(keyCall("save")); }, 50));
        QCOMPARE(client->user(), std::nullopt);
        QVERIFY(client->voices().isEmpty());
        QCOMPARE(client->errorMessage(), std::nullopt);
        QVERIFY(!client->isAuthenticated());
        QCOMPARE(f.storedKey(), std::nullopt);
    }

    // The save is held in the keychain when clearAPIKey runs. The recorded calls show the delete
    // queued after it, so the key does not stay stored, and connect still completes without a
    // message.
    void aSignOutRightAfterConnectingLeavesNoStoredKey()
    {
        ServiceTestFixture f;
        f.keychain->setHoldingCompletions(true);
        auto client = f.makeService();
        client->setApiKey(validKey);
        bool done = false;
        client->connect(true, [&] { done = true; });
        QUILLORA_WAIT_FOR(f.keychain->calls().size() == 1); // the save is on its way
        client->clearAPIKey();
        f.keychain->setHoldingCompletions(false);
        f.keychain->releaseCompletions();
        QUILLORA_WAIT_FOR(done);
        QCOMPARE(f.keychain->calls(), (QStringList{keyCall("save"),
                                                   keyCall("delete")}));
        QCOMPARE(f.storedKey(), std::nullopt);
        QVERIFY(!client->isLoading());
        QCOMPARE(client->errorMessage(), std::nullopt);
    }

    // Signing out cancels and drops the usage task, clears the deadline and the selected id, but
    // keeps the voice name and colour. A new connection selects the default id again.
    void signingOutKeepsTheVoiceNameAndColour()
    {
        ServiceTestFixture f;
        auto client = f.makeService();
        client->setApiKey(validKey);
        connectAndWait(*client);
        client->recordUsage(QStringLiteral("text-to-speech"), 10, false);
        QVERIFY(client->optimisticUsageReconciliationDeadline().has_value());
        UsageRefreshTask *task = client->usageRefreshTask();

        client->clearAPIKey();
        QVERIFY(task->isCancelled());
        QCOMPARE(client->usageRefreshTask(), nullptr);
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), std::nullopt);
        QCOMPARE(client->selectedVoiceId(), std::nullopt);
        QCOMPARE(client->selectedVoiceName(), QStringLiteral("Rachel"));
        QCOMPARE(client->selectedVoiceColor(), ElevenLabsService::voiceColorPalette().at(0));
        QCOMPARE(client->user(), std::nullopt);
        QVERIFY(client->voices().isEmpty());
        processPendingEvents();
        QCOMPARE(f.storedKey(), std::nullopt);
        QCOMPARE(client->errorMessage(), std::nullopt);

        client->setApiKey(validKey);
        connectAndWait(*client);
        QCOMPARE(client->selectedVoiceId(), QStringLiteral("21m00Tcm4TlvDq8ikWAM"));
    }

    // An empty voice list still authenticates, with an empty id set. The earlier id and name are
    // kept, shown here with palette colour 1.
    void anEmptyVoiceListKeepsTheSelection()
    {
        ServiceTestFixture f;
        f.server.setVoices({});
        auto client = f.makeService();
        client->setSelectedVoiceId(QStringLiteral("kept"));
        client->setSelectedVoiceName(QStringLiteral("Narrator"));
        client->setApiKey(validKey);
        connectAndWait(*client);
        QVERIFY(client->isAuthenticated());
        QCOMPARE(client->availableVoiceIds(), QSet<QString>());
        QCOMPARE(client->selectedVoiceId(), QStringLiteral("kept"));
        QCOMPARE(client->selectedVoiceName(), QStringLiteral("Narrator"));
        QCOMPARE(client->selectedVoiceColor(), ElevenLabsService::voiceColorPalette().at(1));
    }

    void aKeyThatCannotBeSavedStaysConnected_data()
    {
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<bool>("itemExists");
        QTest::addColumn<QString>("failed"); // the keychain error's description
        QTest::newRow("user, add fails") << true << false << QStringLiteral("Keychain save.add failed with OSStatus -25299");
        QTest::newRow("user, update fails") << true << true << QStringLiteral("Keychain save.update failed with OSStatus -25291");
        QTest::newRow("launch, add fails") << false << false << QStringLiteral("Keychain save.add failed with OSStatus -25299");
    }

    // A failed save leaves the client connected. Only a user-initiated attempt shows a message,
    // but every row logs one Error entry with the keychain error's text and leaves one breadcrumb
    // naming the operation. A stored item sends the save down the update path.
    void aKeyThatCannotBeSavedStaysConnected()
    {
        QFETCH(bool, userInitiated);
        QFETCH(bool, itemExists);
        QFETCH(QString, failed);
        ServiceTestFixture f;
        ScopedTraceCapture capture;
        if (itemExists) {
            f.storeKey("sk_old");
            f.keychain->setFailure(FakeKeychain::Operation::Update, KeychainStatus::notAvailable);
        } else {
            f.keychain->setFailure(FakeKeychain::Operation::Add, KeychainStatus::duplicateItem);
        }
        auto client = f.makeService();
        client->setApiKey(validKey);
        connectAndWait(*client, userInitiated);
        QVERIFY(client->isAuthenticated());
        QVERIFY(!client->isLoading());
        QCOMPARE(client->errorMessage(),
                 userInitiated ? std::optional(QStringLiteral("Couldn't save your API key to the keyring. Please try again."))
                               : std::nullopt);
        const auto logged = capture->entriesInCategory(QStringLiteral("elevenlabs.credentials"));
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].level, LogLevel::Error);
        QCOMPARE(logged[0].message, QStringLiteral("Failed to save ElevenLabs API key to Keychain: ") + failed);

        const QList<Breadcrumb> crumbs = Breadcrumbs::recent();
        QCOMPARE(crumbs.size(), 1);
        const QString operation = itemExists ? QStringLiteral("save.update") : QStringLiteral("save.add");
        QCOMPARE(crumbs[0].message, QStringLiteral("Keychain %1 failed").arg(operation));
        QCOMPARE(crumbs[0].data.value(QStringLiteral("operation")).toString(), operation);
    }

    // makeService(true) reads the stored key; the key stays empty until the read answers. The
    // launch attempt then saves it again, so the calls are read, then save.
    void theStoredKeyConnectsAtConstruction()
    {
        ServiceTestFixture f;
        f.storeKey(validKey.toUtf8());
        auto client = f.makeService(true);
        QCOMPARE(client->apiKey(), QString()); // the keychain answers later
        QUILLORA_WAIT_FOR(client->isAuthenticated() && !client->isLoading());
        QCOMPARE(client->apiKey(), validKey);
        // Saved again after the launch attempt.
        QCOMPARE(f.keychain->calls(), (QStringList{keyCall("read"),
                                                   keyCall("save")}));
    }

    // A stored key the service rejects stays in memory and in the keychain.
    void aRejectedStoredKeyStaysStored()
    {
        ServiceTestFixture f;
        f.storeKey("sk_revoked");
        auto client = f.makeService(true);
        QUILLORA_WAIT_FOR(client->errorMessage().has_value());
        QCOMPARE(client->errorMessage(), QStringLiteral("Invalid API key"));
        QCOMPARE(client->apiKey(), QStringLiteral("sk_revoked"));
        QVERIFY(!client->isAuthenticated());
        QCOMPARE(f.storedKey(), QByteArray("sk_revoked"));
    }

    // Which failures mean that the service could not be reached (tried
    // again by itself) rather than that it refused.
    void unreachableMeansNoAnswer_data()
    {
        QTest::addColumn<int>("kind"); // 0 transport, 1 service status, 2 cancelled
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("connection refused") << 0 << int(HttpFailure::ConnectionRefused) << true;
        QTest::newRow("connection dropped") << 0 << int(HttpFailure::ClosedBeforeAnswer) << true;
        QTest::newRow("host not found") << 0 << int(HttpFailure::HostNotFound) << true;
        QTest::newRow("no answer in time") << 0 << int(HttpFailure::TimedOut) << true;
        QTest::newRow("cancelled by us") << 2 << 0 << false;
        QTest::newRow("a failing gateway") << 1 << 502 << true;
        QTest::newRow("the service down") << 1 << 503 << true;
        QTest::newRow("a refused key") << 1 << 401 << false;
        QTest::newRow("a bad request") << 1 << 400 << false;
    }

    void unreachableMeansNoAnswer()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(bool, unreachable);
        // kind 0 builds a transport failure with that code, 2 a cancellation, and 1 a service
        // status, with 401 mapped to an unauthorized error.
        const ServiceError error =
            kind == 0   ? ServiceError(ServiceError::Transport{HttpFailure(code), QString()})
            : kind == 2 ? ServiceError::cancelled()
            : code == 401 ? ServiceError(ElevenLabsError::unauthorized())
                          : ServiceError(ElevenLabsError::httpError(code, QString()));
        QCOMPARE(ElevenLabsService::isUnreachable(error), unreachable);
    }

    // Launched while the service cannot be reached: the stored key is tried
    // again after 5 s, 10 s, 20 s ... at most 5 min apart, until the service
    // answers; then the account and the voices are there.
    void anUnreachableServiceIsTriedAgainWithLongerWaits()
    {
        ServiceTestFixture f;
        f.storeKey(validKey.toUtf8());
        const QString user = QStringLiteral("/v1/user");
        // Seconds between retries: doubling from 5 and capped at 300.
        const QList<int> waits{5, 10, 20, 40, 80, 160, 300, 300};
        // Nine 502 replies: one for the launch attempt and one for each of the eight retries; the
        // retry after them gets a normal answer.
        for (int each = 0; each <= waits.size(); ++each)
            f.server.enqueueReply("GET", user, ScriptedReply::htmlError(502));
        auto client = f.makeService(true);
        // The launch attempt has failed and the first retry is waiting.
        QUILLORA_WAIT_FOR(client->errorMessage().has_value() && !client->isLoading());
        QVERIFY(!client->isAuthenticated());
        QCOMPARE(client->apiKey(), validKey);
        for (int attempt = 0; attempt < waits.size(); ++attempt) {
            QVERIFY(client->isReconnectScheduled());
            const int before = f.server.requestCount(user);
            // One millisecond short of the wait, no retry has been sent.
            f.clock.advance(std::chrono::seconds(waits.at(attempt)) - 1ms);
            QCOMPARE(f.server.requestCount(user), before);
            f.clock.advance(1ms);
            QVERIFY(client->isLoading());
            QUILLORA_WAIT_FOR(!client->isLoading());
            QCOMPARE(f.server.requestCount(user), before + 1);
        }
        // The service answers at last.
        f.clock.advance(300s);
        QUILLORA_WAIT_FOR(client->isAuthenticated() && !client->isLoading());
        QCOMPARE(client->errorMessage(), std::nullopt);
        QCOMPARE(client->voices().size(), 2);
        QVERIFY(!client->isReconnectScheduled());
        // A later failure starts again from the shortest wait.
        f.server.enqueueReply("GET", user, ScriptedReply::htmlError(503));
        connectAndWait(*client, false);
        QVERIFY(client->isReconnectScheduled());
        f.clock.advance(5s);
        QUILLORA_WAIT_FOR(client->isAuthenticated() && !client->isLoading());
    }

    // A refusal is not tried again, and a sign-out or a new attempt ends the
    // waiting.
    void onlyAnUnansweredAttemptIsTriedAgain()
    {
        ServiceTestFixture f;
        auto client = f.makeService();
        client->setApiKey(QStringLiteral("sk_revoked"));
        connectAndWait(*client);
        QCOMPARE(client->errorMessage(), QStringLiteral("Invalid API key"));
        // A refusal schedules nothing.
        QVERIFY(!client->isReconnectScheduled());

        client->setApiKey(validKey);
        f.server.enqueueReply("GET", QStringLiteral("/v1/user"), ScriptedReply::htmlError(502));
        connectAndWait(*client);
        QVERIFY(client->isReconnectScheduled());
        // Signing out drops the waiting retry: ten minutes later no request has been made.
        client->clearAPIKey();
        QVERIFY(!client->isReconnectScheduled());
        const int requests = int(f.server.requests().size());
        f.clock.advance(10min);
        QCoreApplication::processEvents();
        QCOMPARE(f.server.requests().size(), requests);
        QVERIFY(!client->isLoading());
    }

    void unusableStoredKeysAreIgnored_data()
    {
        // The "(none)" sentinel row stores no item at all.
        QTest::addColumn<QByteArray>("stored"); // "(none)" = no item
        QTest::addColumn<int>("readStatus");
        QTest::addColumn<QStringList>("breadcrumbs");
        QTest::newRow("no item") << QByteArray("(none)") << 0 << QStringList();
        QTest::newRow("not UTF-8") << QByteArray("sk_\xff\xfe") << 0 << QStringList();
        QTest::newRow("empty") << QByteArray("") << 0 << QStringList();
        QTest::newRow("read fails") << QByteArray("sk_fine") << int(KeychainStatus::authFailed)
                                    << QStringList{QStringLiteral("Keychain read failed")};
    }

    // A missing, non-UTF-8, empty or unreadable stored key leaves the key empty and the epoch at
    // 0, with no request or loading within 100 ms. Only a failed read leaves a breadcrumb, at
    // Error level with the status and account name.
    void unusableStoredKeysAreIgnored()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, readStatus);
        QFETCH(QStringList, breadcrumbs);
        ServiceTestFixture f;
        if (stored != "(none)")
            f.storeKey(stored);
        if (readStatus != 0)
            f.keychain->setFailure(FakeKeychain::Operation::Read, readStatus);
        auto client = f.makeService(true);
        QUILLORA_WAIT_FOR(!f.keychain->calls().isEmpty());
        QVERIFY(!waitUntil([&] { return !f.server.requests().isEmpty() || client->isLoading(); }, 100));
        QCOMPARE(client->apiKey(), QString());
        QCOMPARE(client->sessionEpoch(), 0);
        QCOMPARE(breadcrumbMessages(), breadcrumbs);
        if (readStatus != 0) {
            const Breadcrumb crumb = Breadcrumbs::recent().value(0);
            QCOMPARE(crumb.level, Breadcrumb::Level::Error);
            QCOMPARE(crumb.category, QStringLiteral("keychain"));
            QCOMPARE(crumb.data.value(QStringLiteral("status")).toInt(), readStatus);
            QCOMPARE(crumb.data.value(QStringLiteral("account")).toString(), QStringLiteral("elevenlabs_api_key"));
        }
    }

    // The stored-key read and the typed key's save are both held. Released afterwards, the read
    // neither replaces the typed key nor starts another attempt, so there is one account request.
    void aKeyTypedWhileTheKeychainAnswersWins()
    {
        ServiceTestFixture f;
        f.storeKey("sk_stored");
        f.keychain->setHoldingCompletions(true);
        auto client = f.makeService(true);
        client->setApiKey(validKey);
        bool done = false;
        client->connect(true, [&] { done = true; });
        QUILLORA_WAIT_FOR(f.keychain->calls() == (QStringList{keyCall("read"), keyCall("save")}));
        f.keychain->setHoldingCompletions(false);
        f.keychain->releaseCompletions();
        QUILLORA_WAIT_FOR(done);
        QVERIFY(client->isAuthenticated());
        QVERIFY(!waitUntil([&] { return client->apiKey() != validKey || client->isLoading(); }, 100));
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/user")), 1);
    }

    void signingOutReportsAKeyThatCouldNotBeRemoved_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("deleteStatus");
        QTest::addColumn<QVariant>("message");
        QTest::newRow("removed") << true << 0 << QVariant();
        QTest::newRow("nothing stored") << false << 0 << QVariant();
        QTest::newRow("removal fails")
            << true << int(KeychainStatus::notAvailable)
            << QVariant(QStringLiteral("Couldn't remove the saved key from the keyring. The app may reconnect "
                                       "automatically on next launch."));
    }

    // In each row clearAPIKey makes exactly one keychain call, even with nothing stored. Only a
    // failed removal shows a message and leaves a breadcrumb.
    void signingOutReportsAKeyThatCouldNotBeRemoved()
    {
        QFETCH(bool, stored);
        QFETCH(int, deleteStatus);
        QFETCH(QVariant, message);
        ServiceTestFixture f;
        if (stored)
            f.storeKey(validKey.toUtf8());
        if (deleteStatus != 0)
            f.keychain->setFailure(FakeKeychain::Operation::Delete, deleteStatus);
        auto client = f.makeService();
        client->clearAPIKey();
        processPendingEvents();
        QCOMPARE(f.keychain->calls().size(), 1);
        QCOMPARE(client->errorMessage().has_value(), message.isValid());
        if (message.isValid())
            QCOMPARE(*client->errorMessage(), message.toString());
        QCOMPARE(breadcrumbMessages(),
                 deleteStatus ? QStringList{QStringLiteral("Keychain delete failed")} : QStringList());
    }

    // Runs paths that print, log or show text: a failed save, rate-limited and failed re-reads, a
    // refused refresh, a quota reply and a failed removal. The key must appear in none of the
    // output, trace entries, shown messages or breadcrumbs.
    void theKeyIsNeverWrittenAnywhere()
    {
        ServiceTestFixture f;
        ScopedTraceCapture capture;
        QString shown;
        {
            OutputCapture output;
            auto client = f.makeService();
            QObject::connect(client.get(), &ElevenLabsService::errorMessageChanged, client.get(),
                             [&] { shown += client->errorMessage().value_or(QString()) + u'\n'; });
            client->setApiKey(validKey);
            // A connection whose key cannot be saved.
            f.keychain->setFailure(FakeKeychain::Operation::Add, KeychainStatus::internalError);
            connectAndWait(*client);
            // Rate-limited, then failed usage re-reads.
            f.server.enqueueReply("GET", QStringLiteral("/v1/user"), ScriptedReply::rateLimited("1"));
            f.server.enqueueReply("GET", QStringLiteral("/v1/user"), ScriptedReply::serverError(QStringLiteral("x")));
            client->recordUsage(QStringLiteral("text-to-speech"), 12, false);
            UsageRefreshTask *task = client->usageRefreshTask();
            // Steps the fake clock timer by timer until the usage schedule finishes.
            while (!task->isFinished()) {
                QUILLORA_WAIT_FOR(f.clock.activeTimerCount() == 1 || task->isFinished());
                f.clock.advanceToNextTimer();
            }
            // A failed refresh, a rejected attempt, a quota reply, a failed sign-out.
            f.server.enqueueReply("GET", QStringLiteral("/v1/voices"), ScriptedReply::unauthorized());
            bool refreshed = false;
            client->refreshAccount([&] { refreshed = true; });
            QUILLORA_WAIT_FOR(refreshed);
            f.server.enqueueReply("GET", QStringLiteral("/v1/user"), ScriptedReply::quotaExceeded(QStringLiteral("quota")));
            connectAndWait(*client);
            f.keychain->setFailure(FakeKeychain::Operation::Delete, KeychainStatus::internalError);
            client->clearAPIKey();
            QUILLORA_WAIT_FOR(client->errorMessage().has_value());
            const QByteArray printed = output.standardOutput() + output.standardError();
            QVERIFY2(!printed.contains(validKey.toUtf8()), printed.constData());
        }
        // Requires that something was captured, so the loop below cannot pass on nothing.
        QVERIFY(!capture->entries().isEmpty());
        for (const TraceEntry &entry : capture->entries()) {
            QVERIFY2(!renderTraceEntry(entry, true).contains(validKey), qPrintable(entry.message));
            QVERIFY(!entry.file.contains(validKey) && !entry.function.contains(validKey));
        }
        // Confirms the expected messages were shown, so the absence of the key in them means
        // something.
        QVERIFY(shown.contains(u"Couldn't save") && shown.contains(u"quota") && shown.contains(u"Couldn't remove"));
        QVERIFY(!shown.contains(validKey));
        // At least two breadcrumbs came from the failed save and removal, so their check below has
        // content.
        QVERIFY(Breadcrumbs::recent().size() >= 2);
        for (const Breadcrumb &crumb : Breadcrumbs::recent()) {
            QVERIFY(!crumb.message.contains(validKey));
            for (const QVariant &value : crumb.data)
                QVERIFY(!value.toString().contains(validKey));
        }
    }
};

QTEST_GUILESS_MAIN(TestElevenLabsServiceConnection)
#include "tst_ElevenLabsServiceConnection.moc"
