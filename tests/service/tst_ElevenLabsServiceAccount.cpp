// The account, the voices and the usage: fetching, refreshing, the local
// usage estimate, the schedule of re-reads and the 20 s window in which a
// lower count from the service is not believed.

#include "ServiceTestFixture.h"

#include "platform/testing/CapturingTraceSink.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Request target of the account read; the tests count requests to it to follow each usage re-read.
const QString user = QStringLiteral("/v1/user");

// A null result means the connection failed, which is why each test checks the pointer before
// using it; count is the character count the loopback service reports when the client connects.
std::unique_ptr<ElevenLabsService> connectedClient(ServiceTestFixture &f, qint64 count = 1000)
{
    return f.connectedService(count);
}

// Gives -1 when no account is loaded, so a comparison with a real count fails instead of reading
// an empty optional.
qint64 shownCount(const ElevenLabsService &client)
{
    return client.user() ? client.user()->subscription.characterCount : -1;
}

} // namespace

class TestElevenLabsServiceAccount : public QObject {
    Q_OBJECT

    // Runs re-read `n` of the schedule that is waiting for it and waits for its
    // reply: re-read 0 starts by itself, the others after their delay.
    bool runReRead(ServiceTestFixture &f, ElevenLabsService &client, int n)
    {
        // Snapshot of the account requests, so the wait at the end can demand exactly one more.
        const int before = f.server.requestCount(user);
        // Re-read 0 is sent by recordUsage itself; only the later ones wait on the fake clock.
        if (n > 0) {
            // The schedule arms one timer between re-reads; moving the clock before that timer
            // exists would skip past its deadline unseen.
            if (!waitUntil([&] { return f.clock.activeTimerCount() == 1; }))
                return false;
            // Stopping one millisecond short proves the re-read is not early: no new request and
            // the timer still pending. With re-reads at 0, 1.5, 5, 15 and 30 s, delayBefore(2) is
            // 3.5 s, so the clock moves 3499 ms here.
            f.clock.advance(UsageRefreshTask::delayBefore(n) - 1ms);
            if (f.server.requestCount(user) != before || f.clock.activeTimerCount() != 1)
                return false;
            // The last millisecond reaches the deadline and fires the timer.
            f.clock.advance(1ms);
        }
        // Read now because the last re-read finishes the task instead of arming another timer; a
        // null task leaves only the timer condition able to succeed.
        UsageRefreshTask *task = client.usageRefreshTask();
        // Settled means one more request plus either the next timer armed or, after re-read 4, the
        // task finished.
        return waitUntil([&] {
            return f.server.requestCount(user) == before + 1
                && (f.clock.activeTimerCount() == 1 || (task && task->isFinished()));
        });
    }

private slots:
    // The server claims more pages, yet the client sends a single voices request and keeps the two
    // voices of that page.
    void theVoiceListIsOnePage()
    {
        ServiceTestFixture f;
        f.server.setVoicesHasMore(true);
        auto client = f.makeService();
        Arrival<Result<QList<Voice>, ServiceError>> voices;
        client->fetchVoices(validKey, voices.setter());
        QUILLORA_WAIT_FOR(voices.arrived());
        QCOMPARE((*voices.value)->size(), 2);
        QCOMPARE((*voices.value)->at(1).name, QStringLiteral("Domi"));
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.server.requests()[0].target, QByteArray("/v1/voices"));
    }

    // A voice with a numeric label and one without a name are dropped; the connection still
    // succeeds and the two valid voices keep their order.
    void oneOddVoiceDoesNotKeepAUserFromConnecting()
    {
        ServiceTestFixture f;
        QJsonObject odd = LoopbackSpeechService::exampleVoice(QStringLiteral("odd"), QStringLiteral("Odd"));
        odd.insert("labels", QJsonObject{{"age", 42}});
        QJsonObject nameless = LoopbackSpeechService::exampleVoice(QStringLiteral("nameless"), QString());
        nameless.remove("name");
        f.server.setVoices({LoopbackSpeechService::exampleVoice(QStringLiteral("v1"), QStringLiteral("Ava")), odd,
                            nameless, LoopbackSpeechService::exampleVoice(QStringLiteral("v2"), QStringLiteral("Ben"))});
        auto client = connectedClient(f);
        QVERIFY(client);
        QCOMPARE(client->voices().size(), 2);
        QCOMPARE(client->voices()[0].voiceId, QStringLiteral("v1"));
        QCOMPARE(client->voices()[1].voiceId, QStringLiteral("v2"));
    }

    // With no account, refreshAccount completes before returning and recordUsage raises nothing;
    // its task finishes without sending any request, even after 60 s.
    void refreshingNeedsAConnection()
    {
        ServiceTestFixture f;
        auto client = f.makeService();
        client->setApiKey(validKey);
        bool done = false;
        client->refreshAccount([&] { done = true; });
        QVERIFY(done);
        client->recordUsage(QStringLiteral("text-to-speech"), 100, false);
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), std::nullopt); // no account to raise
        processPendingEvents();
        f.clock.advance(60s);
        QVERIFY(client->usageRefreshTask()->isFinished());
        QVERIFY(f.server.requests().isEmpty());
    }

    // A refresh publishes only when both reads succeed. The failed voice list leaves the count at
    // 1000 and the two old voices and sets a message, and the later successful refresh does not
    // clear that message.
    void refreshingReplacesTheAccountAndVoices()
    {
        ServiceTestFixture f;
        auto client = connectedClient(f);
        QVERIFY(client);
        f.server.setCharacterCount(1200);
        f.server.setVoices({LoopbackSpeechService::exampleVoice(QStringLiteral("v9"), QStringLiteral("Zoe"))});
        // An earlier message stays: success does not clear it.
        f.server.enqueueReply("GET", QStringLiteral("/v1/voices"), ScriptedReply::serverError(QStringLiteral("busy")));
        bool done = false;
        client->refreshAccount([&] { done = true; });
        QUILLORA_WAIT_FOR(done);
        QCOMPARE(client->errorMessage(), QStringLiteral("Failed to refresh: ElevenLabs had a problem and couldn't answer. Please try again later. "
                                "(HTTP error 500: busy)"));
        QCOMPARE(shownCount(*client), 1000); // nothing changed: the voices failed
        QCOMPARE(client->voices().size(), 2);

        done = false;
        client->refreshAccount([&] { done = true; });
        QUILLORA_WAIT_FOR(done);
        QCOMPARE(shownCount(*client), 1200);
        QCOMPARE(client->voices().size(), 1);
        QCOMPARE(client->voices()[0].name, QStringLiteral("Zoe"));
        QCOMPARE(client->errorMessage(), QStringLiteral("Failed to refresh: ElevenLabs had a problem and couldn't answer. Please try again later. "
                                "(HTTP error 500: busy)"));
        // The account read carries the key in the xi-api-key header.
        QCOMPARE(f.server.requests(user).value(0).header("xi-api-key"), validKey.toUtf8());
    }

    void aRefreshOvertakenBySignOutChangesNothing_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("late success") << false;
        QTest::newRow("late failure") << true;
    }

    // The account reply is held until after clearAPIKey. Whether it then succeeds or fails, it
    // restores no account, voices or message, and the voice list is never requested.
    void aRefreshOvertakenBySignOutChangesNothing()
    {
        QFETCH(bool, fails);
        ServiceTestFixture f;
        auto client = connectedClient(f);
        QVERIFY(client);
        f.server.setHolding(user, true);
        if (fails)
            f.server.enqueueReply("GET", user, ScriptedReply::serverError(QStringLiteral("late")));
        bool done = false;
        client->refreshAccount([&] { done = true; });
        // Waiting until the request is held makes the sign-out land mid-flight.
        QUILLORA_WAIT_FOR(f.server.heldCount(user) == 1);
        client->clearAPIKey();
        f.server.releaseHeld(user);
        QUILLORA_WAIT_FOR(done);
        QCOMPARE(client->user(), std::nullopt);
        QVERIFY(client->voices().isEmpty());
        QCOMPARE(client->errorMessage(), std::nullopt);
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/voices")), 0);
    }

    // Trace: 1000 + 500 shows 1500 at once, with a deadline 20 s ahead. Re-reads 0 and 1 hear
    // 1000, lower than the estimate inside the window, so it is kept. Re-read 2 hears 1520, which
    // is taken and ends the window. With no window, re-read 3 takes the lower 1400.
    void aLowerCountIsNotBelievedWithinTheWindow()
    {
        ServiceTestFixture f;
        ScopedTraceCapture capture;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        client->recordUsage(QStringLiteral("text-to-speech"), 500, false);
        QCOMPARE(shownCount(*client), 1500); // at once
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), f.clock.now().addSecs(20));
        QCOMPARE(capture->messagesInCategory(QStringLiteral("elevenlabs.usage")),
                 QStringList{QStringLiteral("Applied local ElevenLabs usage estimate after text-to-speech: +500")});

        QVERIFY(runReRead(f, *client, 0)); // service still says 1000
        QCOMPARE(shownCount(*client), 1500);
        QVERIFY(runReRead(f, *client, 1));
        QCOMPARE(shownCount(*client), 1500);
        QVERIFY(client->optimisticUsageReconciliationDeadline().has_value());
        f.server.setCharacterCount(1520);
        QVERIFY(runReRead(f, *client, 2)); // caught up: the window ends
        QCOMPARE(shownCount(*client), 1520);
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), std::nullopt);
        f.server.setCharacterCount(1400);
        QVERIFY(runReRead(f, *client, 3));
        QCOMPARE(shownCount(*client), 1400);
        QVERIFY(runReRead(f, *client, 4));
        // Re-read 4 is the last: the task is done.
        QVERIFY(client->usageRefreshTask()->isFinished());
        f.clock.advance(60s);
        // The five re-reads are the only account requests counted here; none follows them.
        QVERIFY(!waitUntil([&] { return f.server.requestCount(user) > 5; }, 100));
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/voices")), 0);
    }

    // Re-reads at 0, 1.5, 5 and 15 s fall inside the 20 s window and keep 1500; the one at 30 s is
    // past it, so the service's 1000 replaces the estimate and the deadline clears.
    void afterTheWindowTheServiceCountWins()
    {
        ServiceTestFixture f;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        client->recordUsage(QStringLiteral("text-to-speech"), 500, false);
        for (int n = 0; n < 4; ++n) // at 0, 1.5, 5 and 15 s
            QVERIFY(runReRead(f, *client, n));
        QCOMPARE(shownCount(*client), 1500);
        QVERIFY(runReRead(f, *client, 4)); // at 30 s
        QCOMPARE(shownCount(*client), 1000);
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), std::nullopt);
    }

    // A second estimate at 3 s replaces the task and stacks 300 on the shown 1500 (1800). It moves
    // the deadline to 20 s from that moment and restarts the schedule from re-read 0.
    void aNewerGenerationReplacesTheSchedule()
    {
        ServiceTestFixture f;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        client->recordUsage(QStringLiteral("text-to-speech"), 500, false);
        QVERIFY(runReRead(f, *client, 0));
        QVERIFY(runReRead(f, *client, 1)); // now 1.5 s, waiting 3.5 s for the next
        UsageRefreshTask *first = client->usageRefreshTask();
        f.clock.advance(1500ms); // 3 s after the first estimate
        client->recordUsage(QStringLiteral("text-to-speech"), 300, false);
        QVERIFY(first != client->usageRefreshTask());
        QCOMPARE(shownCount(*client), 1800);
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), f.clock.now().addSecs(20));
        for (int n = 0; n < 5; ++n)
            QVERIFY(runReRead(f, *client, n));
        // Two re-reads from the first schedule plus five from its replacement.
        QCOMPARE(f.server.requestCount(user), 2 + 5);
        // The window ran from the second estimate: the last re-read, 30 s
        // later, takes the service's count.
        QCOMPARE(shownCount(*client), 1000);
    }

    // A zero estimate raises nothing and opens no window, yet all five re-reads run. Each failure
    // is logged at Error level with the operation's label: "follow-up 1" to "follow-up 4" for
    // re-reads after the first. None reaches errorMessage.
    void reReadsWithoutAnEstimateAreLabelledAndLogged()
    {
        ServiceTestFixture f;
        ScopedTraceCapture capture;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        f.server.setRoute("GET", user, [](const RecordedRequest &) { return ScriptedReply::serverError(QStringLiteral("down")); });
        client->recordUsage(QStringLiteral("speech-to-speech"), 0, true);
        QCOMPARE(shownCount(*client), 1000);
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), std::nullopt);
        for (int n = 0; n < 5; ++n)
            QVERIFY(runReRead(f, *client, n));
        const QString line = QStringLiteral("Failed to refresh ElevenLabs usage after %1: HTTP error 500: down");
        QCOMPARE(capture->messagesInCategory(QStringLiteral("elevenlabs.usage")),
                 (QStringList{line.arg(QStringLiteral("speech-to-speech")),
                              line.arg(QStringLiteral("speech-to-speech follow-up 1")),
                              line.arg(QStringLiteral("speech-to-speech follow-up 2")),
                              line.arg(QStringLiteral("speech-to-speech follow-up 3")),
                              line.arg(QStringLiteral("speech-to-speech follow-up 4"))}));
        for (const TraceEntry &entry : capture->entriesInCategory(QStringLiteral("elevenlabs.usage")))
            QCOMPARE(entry.level, LogLevel::Error);
        QCOMPARE(client->errorMessage(), std::nullopt);
    }

    // A rate-limited re-read is not retried on its own: exactly one request per scheduled re-read,
    // and none after the task ends, even 60 s later.
    void aRateLimitedReReadWaitsForTheNextOne()
    {
        ServiceTestFixture f;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        f.server.setRoute("GET", user, [](const RecordedRequest &) { return ScriptedReply::rateLimited("1"); });
        const int before = f.server.requestCount(user);
        client->recordUsage(QStringLiteral("speech-to-speech"), 0, true);
        for (int n = 0; n < 5; ++n)
            QVERIFY(runReRead(f, *client, n));
        QUILLORA_WAIT_FOR(client->usageRefreshTask()->isFinished());
        f.clock.advance(60s);
        processPendingEvents();
        QCOMPARE(f.server.requestCount(user), before + 5);
    }

    // The cost of empty text is 0, so the count and deadline stay as they were, but the schedule
    // still makes its five re-reads.
    void anEmptyTextRaisesNothingButStillReReads()
    {
        ServiceTestFixture f;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        client->recordUsage(QStringLiteral("text-to-speech"),
                            ElevenLabsService::estimatedCharacterCost(QString(), QStringLiteral("eleven_v3")), false);
        QCOMPARE(shownCount(*client), 1000);
        QCOMPARE(client->optimisticUsageReconciliationDeadline(), std::nullopt);
        for (int n = 0; n < 5; ++n)
            QVERIFY(runReRead(f, *client, n));
    }

    // Signing out cancels the task while re-read 0 is held. The cancellation is the second usage
    // message, after the applied estimate. Once released, the held reply adds no account and no
    // request follows.
    void signingOutCancelsAReReadInFlight()
    {
        ServiceTestFixture f;
        ScopedTraceCapture capture;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        f.server.setHolding(user, true);
        client->recordUsage(QStringLiteral("text-to-speech"), 50, false);
        UsageRefreshTask *task = client->usageRefreshTask();
        QUILLORA_WAIT_FOR(f.server.heldCount(user) == 1);
        client->clearAPIKey();
        QVERIFY(task->isCancelled());
        QUILLORA_WAIT_FOR(capture->messagesInCategory(QStringLiteral("elevenlabs.usage")).size() == 2);
        QCOMPARE(capture->messagesInCategory(QStringLiteral("elevenlabs.usage")).last(),
                 QStringLiteral("Failed to refresh ElevenLabs usage after text-to-speech: The request was cancelled."));
        f.server.releaseHeld(user);
        f.clock.advance(60s);
        QVERIFY(!waitUntil([&] { return f.server.requestCount(user) > 1 || client->user().has_value(); }, 100));
    }

    void aClientReleasedBeforeItsScheduleRunsEndsIt()
    {
        ServiceTestFixture f;
        auto client = connectedClient(f, 1000);
        QVERIFY(client);
        client->recordUsage(QStringLiteral("text-to-speech"), 50, false);
        // Re-read 0 has not reached the server before the client is destroyed, and no re-read does
        // afterwards.
        client.reset();
        processPendingEvents();
        f.clock.advance(60s);
        QVERIFY(!waitUntil([&] { return f.server.requestCount(user) > 0; }, 100));
    }

    // Rows: the flash model id, matched case-sensitively, halves the cost rounding up (1000 to
    // 500, 3 to 2). Other models cost one per character. Characters are counted as user-seen
    // characters: "hi " plus the joined family emoji is 4, and e with a combining accent is 1.
    void estimatesTheCost_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("cost");
        const QString thousand(1000, u'a');
        QTest::newRow("flash halves") << thousand << QStringLiteral("eleven_flash_v2_5") << qint64(500);
        QTest::newRow("other model") << thousand << QStringLiteral("eleven_multilingual_v2") << qint64(1000);
        QTest::newRow("flash rounds up") << QStringLiteral("abc") << QStringLiteral("eleven_flash_v2_5") << qint64(2);
        QTest::newRow("empty") << QString() << QStringLiteral("eleven_flash_v2_5") << qint64(0);
        QTest::newRow("model id is exact") << QStringLiteral("abcd") << QStringLiteral("Eleven_Flash_v2_5") << qint64(4);
        QTest::newRow("a family emoji is one character")
            << QStringLiteral("hi \U0001F468\u200D\U0001F469\u200D\U0001F467") << QStringLiteral("eleven_v3") << qint64(4);
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << QStringLiteral("eleven_v3") << qint64(1);
    }

    void estimatesTheCost()
    {
        QFETCH(QString, text);
        QFETCH(QString, model);
        QFETCH(qint64, cost);
        QCOMPARE(ElevenLabsService::estimatedCharacterCost(text, model), cost);
    }
};

QTEST_GUILESS_MAIN(TestElevenLabsServiceAccount)
#include "tst_ElevenLabsServiceAccount.moc"
