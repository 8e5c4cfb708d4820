/*
 * Drives a language model that talks to a model server at a URL read from Preferences, using a
 * scripted loopback server and a fake clock, so timeouts and cache lifetimes move only when a test
 * advances time. Each test builds a Fixture, which points the preferences at the server, or at a
 * closed port, before it creates the model, and counts availability-change notifications. Reading
 * availability answers at once and starts a background probe of the models path; the notification
 * marks the end of that probe. Sessions send chat requests whose bodies the server records, so
 * tests check both the replies and what was sent.
 */
#include "platform/languagemodel/LocalServerLanguageModel.h"

#include "platform/system/Preferences.h"
#include "platform/testing/FakeClock.h"
#include "support/LoopbackModelServer.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

using Reply = std::optional<Result<QString, LanguageModelError>>;

// The choice name becomes the json_schema name and the list becomes its enum, in this order, as
// the guided-answer test checks.
const LanguageModelChoice categories{QStringLiteral("ClassifiedTagCategory"),
                                     {QStringLiteral("emotion"), QStringLiteral("vocal"), QStringLiteral("pacing"),
                                      QStringLiteral("character")}};

// The guided-answer test expects these exact values in the request body: temperature 0.0 and
// max_tokens 16.
LanguageModelOptions greedy()
{
    LanguageModelOptions options;
    options.sampling = LanguageModelOptions::Sampling::Greedy;
    options.temperature = 0.0;
    options.maximumResponseTokens = 16;
    return options;
}

// A loopback port nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port; once the probe is closed nothing listens there, so
    // a connection to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Members initialise in declaration order, so folder must come before preferences, which takes its
// file path from it. The model is created in the constructor, after the URL is set.
struct Fixture {
    QTemporaryDir folder;
    Preferences preferences{folder.filePath(QStringLiteral("preferences.ini"))};
    FakeClock clock;
    LoopbackModelServer server;
    std::unique_ptr<LocalServerLanguageModel> model;
    QObject listener;
    // Bumped once for each availability-change notification; tests compare it to know how many
    // probes have finished.
    int changes = 0;

    // With listening false the server never listens, and the URL names a closed loopback port, so
    // the probe fails to connect.
    explicit Fixture(bool listening = true)
    {
        if (listening)
            server.listen();
        // The URL has to be in place before the model exists, because the model is built from
        // these preferences.
        preferences.setString(PreferenceKey::languageModelServerURL,
                              listening ? server.baseURL() : QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        model = std::make_unique<LocalServerLanguageModel>(preferences, clock);
        // The listener is the callback's context, so the notifications stop when the Fixture goes
        // away.
        model->onAvailabilityChange(&listener, [this] { ++changes; });
    }

    // Reads the availability and waits for the look at the server it starts.
    LanguageModelAvailability settled()
    {
        // Taking a baseline first means that only a notification arriving after this call ends the
        // wait.
        const int before = changes;
        // The value returned by this first read is ignored; the read only starts the probe.
        model->availability(LanguageModelUseCase::ContentTagging);
        // A timeout only warns, and the availability read after it is still returned, so the
        // caller's QCOMPARE shows the value that was actually reached.
        if (!QTest::qWaitFor([&] { return changes > before; }, 5000))
            qWarning("the look at the server was never told");
        return model->availability(LanguageModelUseCase::ContentTagging);
    }

    Reply ask(LanguageModelSession &session, const QString &prompt, QObject *context)
    {
        Reply reply;
        session.respond(prompt, categories, true, greedy(), context,
                        [&reply](Result<QString, LanguageModelError> r) { reply = std::move(r); });
        // Replies are expected on a later event-loop turn; one delivered inside respond() is
        // flagged here but still returned.
        if (reply)
            qWarning("answered inside respond()");
        // A reply that never comes is the caller's to report: it gets none.
        [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return reply.has_value(); }, 5000);
        // If nothing arrives within 5 seconds the optional is empty, and the caller's check on it
        // fails.
        return reply;
    }
};

} // namespace

class TestLocalServerLanguageModel : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the model list the server serves, the name set in preferences, an optional
    // scripted answer to the models request, the availability expected, and the model name the
    // model then reports.
    void availabilityFollowsTheServer_data()
    {
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<std::optional<ScriptedReply>>("reply");
        QTest::addColumn<LanguageModelAvailability>("expected");
        QTest::addColumn<QString>("modelName");

        const QStringList two{QStringLiteral("llama3.2:latest"), QStringLiteral("qwen2.5:0.5b")};
        const auto none = std::optional<ScriptedReply>();
        // An empty preferred name picks the first model in the server's list.
        QTest::newRow("the first listed model") << two << QString() << none << LanguageModelAvailability::Available
                                                << QStringLiteral("llama3.2:latest");
        QTest::newRow("the named model") << two << QStringLiteral("qwen2.5:0.5b") << none
                                         << LanguageModelAvailability::Available << QStringLiteral("qwen2.5:0.5b");
        // A name given without a tag matches the listed model carrying the ":latest" tag.
        QTest::newRow("a name without its tag") << two << QStringLiteral("llama3.2") << none
                                                << LanguageModelAvailability::Available
                                                << QStringLiteral("llama3.2:latest");
        // A missing model, like an empty list, gives ModelNotReady and leaves the model name
        // empty.
        QTest::newRow("the named model is missing") << two << QStringLiteral("mistral") << none
                                                    << LanguageModelAvailability::ModelNotReady << QString();
        QTest::newRow("no models") << QStringList() << QString() << none << LanguageModelAvailability::ModelNotReady
                                   << QString();
        // A 503 answer counts as ModelNotReady, while an HTML 404 page or an unreadable body
        // counts as OtherReason.
        QTest::newRow("still loading its model")
            << two << QString() << std::optional(LoopbackModelServer::error(503, QStringLiteral("Loading model")))
            << LanguageModelAvailability::ModelNotReady << QString();
        QTest::newRow("not a model server") << two << QString() << std::optional(ScriptedReply::htmlError(404))
                                            << LanguageModelAvailability::OtherReason << QString();
        QTest::newRow("an unreadable list") << two << QString() << std::optional(ScriptedReply::malformedJson())
                                            << LanguageModelAvailability::OtherReason << QString();
    }

    void availabilityFollowsTheServer()
    {
        QFETCH(QStringList, models);
        QFETCH(QString, wanted);
        QFETCH(std::optional<ScriptedReply>, reply);
        QFETCH(LanguageModelAvailability, expected);
        QFETCH(QString, modelName);

        Fixture f;
        f.server.setModels(models);
        f.preferences.setString(PreferenceKey::languageModelName, wanted);
        // The scripted reply is queued for the models path, so the probe gets it instead of the
        // list.
        if (reply)
            f.server.enqueueReply("GET", LoopbackModelServer::modelsPath, *reply);
        QCOMPARE(f.settled(), expected);
        QCOMPARE(f.model->modelName(), modelName);
        // settled() reads availability twice, yet only one probe goes out.
        QCOMPARE(f.server.requestCount(LoopbackModelServer::modelsPath), 1);
    }

    // An empty address keeps the Fixture's loopback URL; the other addresses name hosts that are
    // not loopback.
    void withoutAnAnsweringLoopbackServerTheDeviceIsNotEligible_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("hold");
        QTest::newRow("nothing listening") << QString() << false;
        QTest::newRow("a remote address") << QStringLiteral("http://192.0.2.7:11434") << false;
        QTest::newRow("a host name") << QStringLiteral("http://models.example.com") << false;
        // Only this row listens, and its server holds the models request without answering it.
        QTest::newRow("a server that never answers") << QString() << true;
    }

    void withoutAnAnsweringLoopbackServerTheDeviceIsNotEligible()
    {
        QFETCH(QString, address);
        QFETCH(bool, hold);
        Fixture f(hold);
        if (!address.isEmpty())
            f.preferences.setString(PreferenceKey::languageModelServerURL, address);
        // For rows with hold false this call turns holding off and changes nothing.
        f.server.setHolding(LoopbackModelServer::modelsPath, hold);

        // The first read answers at once; a look at the server goes on in the
        // background.
        const LanguageModelAvailability first = f.model->availability(LanguageModelUseCase::General);
        // A loopback URL starts out as ModelNotReady while its probe runs; an address that is not
        // loopback is judged at once.
        QCOMPARE(first, address.isEmpty() ? LanguageModelAvailability::ModelNotReady
                                          : LanguageModelAvailability::DeviceNotEligible);
        // "Not ready" is only assumed until the look is done.
        QCOMPARE(f.model->isAvailabilityKnown(), !address.isEmpty());
        // The held probe can end only through the fake clock, and only after the request is held
        // is its timeout certain to be running.
        if (hold) {
            QTRY_COMPARE(f.server.heldCount(LoopbackModelServer::modelsPath), 1);
            f.clock.advance(LocalServerLanguageModel::probeTimeout);
        }
        // Exactly one notification comes, even for addresses whose availability was known from the
        // first read.
        QTRY_COMPARE(f.changes, 1);
        QVERIFY(f.model->isAvailabilityKnown());
        QCOMPARE(f.model->availability(LanguageModelUseCase::General), LanguageModelAvailability::DeviceNotEligible);
        QVERIFY(f.model->modelName().isEmpty());
        // Addresses that are not loopback never cause a request to the loopback server.
        if (!address.isEmpty())
            QCOMPARE(f.server.requests().size(), 0);
    }

    void theServerIsAskedAtMostOncePerLifetime()
    {
        Fixture f;
        // Holding the probe open means that any further read which started its own probe would
        // show up as a second held request.
        f.server.setHolding(LoopbackModelServer::modelsPath, true);
        for (int i = 0; i < 3; ++i)
            f.model->availability(LanguageModelUseCase::General);
        // Three reads give one held request.
        QTRY_COMPARE(f.server.heldCount(LoopbackModelServer::modelsPath), 1);
        f.server.stopHolding(LoopbackModelServer::modelsPath);
        QTRY_COMPARE(f.changes, 1);
        QCOMPARE(f.model->availability(LanguageModelUseCase::General), LanguageModelAvailability::Available);

        // Emptying the list gives a new probe a different result, so the test can tell whether one
        // ran.
        f.server.setModels({});
        // One millisecond short of the lifetime, the cached result is still used and no request
        // goes out.
        f.clock.advance(LocalServerLanguageModel::availabilityLifetime - 1ms);
        f.model->availability(LanguageModelUseCase::General);
        // A short real wait gives a probe that started by mistake time to reach the server before
        // the count is checked.
        QTest::qWait(20);
        QCOMPARE(f.server.requestCount(LoopbackModelServer::modelsPath), 1);

        // At exactly the lifetime, the read still returns the stale Available but starts a new
        // probe, and that probe finds the empty list and turns the result into ModelNotReady.
        f.clock.advance(1ms);
        QCOMPARE(f.model->availability(LanguageModelUseCase::General), LanguageModelAvailability::Available);
        QTRY_COMPARE(f.changes, 2);
        QCOMPARE(f.server.requestCount(LoopbackModelServer::modelsPath), 2);
        QCOMPARE(f.model->availability(LanguageModelUseCase::General), LanguageModelAvailability::ModelNotReady);
    }

    void aGuidedAnswerIsAskedWithTheSchemaAndTheOptions()
    {
        Fixture f;
        // The server answers "vocal" for a prompt ending in "whispers", and the first allowed
        // value for any other prompt.
        f.server.setChooser([](const QString &prompt, const QStringList &allowed) {
            return prompt.endsWith(u"whispers") ? QStringLiteral("vocal") : allowed.first();
        });
        QCOMPARE(f.settled(), LanguageModelAvailability::Available);
        const auto session = f.model->makeSession(LanguageModelUseCase::ContentTagging, QStringLiteral("Classify tags."));
        QObject context;
        const Reply reply = f.ask(*session, QStringLiteral("Classify this tag: whispers"), &context);
        QVERIFY(reply && *reply);
        QCOMPARE(**reply, QStringLiteral("vocal"));
        // An empty problems list means the server found nothing wrong with the request it got.
        QCOMPARE(f.server.problems(), QStringList());

        const QJsonObject body = LoopbackModelServer::body(f.server.requests(LoopbackModelServer::chatPath).first());
        QCOMPARE(body.value("model").toString(), QStringLiteral("llama3.2:latest"));
        const QJsonArray messages = body.value("messages").toArray();
        QCOMPARE(messages.size(), 2);
        // The system message is the instructions, then a blank line, then the schema text with its
        // enum in the choice's order.
        QVERIFY(messages[0]["content"].toString().startsWith(u"Classify tags.\n\n"));
        QVERIFY(messages[0]["content"].toString().contains(u"\"enum\":[\"emotion\",\"vocal\",\"pacing\",\"character\"]"));
        QCOMPARE(messages[1]["role"].toString(), QStringLiteral("user"));
        QCOMPARE(messages[1]["content"].toString(), QStringLiteral("Classify this tag: whispers"));
        // With -1 as the default, a missing temperature fails the check instead of reading as 0.
        QCOMPARE(body.value("temperature").toDouble(-1), 0.0);
        QCOMPARE(body.value("max_tokens").toInt(), 16);
        QCOMPARE(body.value("stream"), QJsonValue(false));
        const QJsonObject schema = body.value("response_format")["json_schema"].toObject();
        QCOMPARE(schema.value("name").toString(), QStringLiteral("ClassifiedTagCategory"));
        QCOMPARE(schema.value("schema")["properties"]["value"]["enum"].toArray(),
                 QJsonArray({"emotion", "vocal", "pacing", "character"}));

        // Prewarming loads the model with the instructions alone.
        session->prewarm();
        // Prewarming is asynchronous, so the test waits for the second chat request.
        QTRY_COMPARE(f.server.requestCount(LoopbackModelServer::chatPath), 2);
        const QJsonObject prewarm = LoopbackModelServer::body(f.server.requests(LoopbackModelServer::chatPath).last());
        QCOMPARE(prewarm.value("messages").toArray(), QJsonArray({QJsonObject{{"role", "system"}, {"content", "Classify tags."}}}));
        // The prewarm request carries only the system message and asks for a single token.
        QCOMPARE(prewarm.value("max_tokens").toInt(), 1);
        QCOMPARE(f.server.problems(), QStringList());
    }

    void aReplyThatIsNoAllowedValueIsAFailure_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<LanguageModelError::Kind>("kind");
        QTest::newRow("a value outside the set")
            << LoopbackModelServer::completion(QStringLiteral(R"({"value":"stress"})"))
            << LanguageModelError::Kind::DecodingFailure;
        // Matching is case-sensitive: "Vocal" is rejected even though "vocal" is allowed.
        QTest::newRow("a value in another case")
            << LoopbackModelServer::completion(QStringLiteral(R"({"value":"Vocal"})"))
            << LanguageModelError::Kind::DecodingFailure;
        // The content has to be a JSON object with a value field, not the bare word.
        QTest::newRow("content without the schema") << LoopbackModelServer::completion(QStringLiteral("vocal"))
                                                    << LanguageModelError::Kind::DecodingFailure;
        // A body that cannot be read, an empty choices array or a server error counts as
        // GenerationFailed; a readable reply with a wrong value counts as DecodingFailure.
        QTest::newRow("a malformed body") << ScriptedReply::malformedJson() << LanguageModelError::Kind::GenerationFailed;
        QTest::newRow("no choices") << ScriptedReply::json(200, QJsonObject{{"choices", QJsonArray()}})
                                    << LanguageModelError::Kind::GenerationFailed;
        QTest::newRow("a server error") << LoopbackModelServer::error(500, QStringLiteral("out of memory"))
                                        << LanguageModelError::Kind::GenerationFailed;
        // On the connection the look at the server left open: the request
        // is never sent again (the next one goes out on its own).
        QTest::newRow("a dropped connection") << ScriptedReply::dropped() << LanguageModelError::Kind::Unavailable;
    }

    void aReplyThatIsNoAllowedValueIsAFailure()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(LanguageModelError::Kind, kind);
        Fixture f;
        QCOMPARE(f.settled(), LanguageModelAvailability::Available);
        // The queued reply answers only the first chat request, so the second ask gets the
        // server's normal answer.
        f.server.enqueueReply("POST", LoopbackModelServer::chatPath, reply);
        const auto session = f.model->makeSession(LanguageModelUseCase::ContentTagging, QStringLiteral("Classify."));
        QObject context;
        const Reply answer = f.ask(*session, QStringLiteral("Classify this tag: hums"), &context);
        QVERIFY(answer && !*answer);
        QCOMPARE(answer->error().kind, kind);
        // A failed request is not retried: the server saw exactly one chat request.
        QCOMPARE(f.server.requestCount(LoopbackModelServer::chatPath), 1);

        // The session goes on answering.
        const Reply next = f.ask(*session, QStringLiteral("Classify this tag: hums"), &context);
        QVERIFY(next && *next);
    }

    void aRequestTimesOutOnTheClock()
    {
        Fixture f;
        QCOMPARE(f.settled(), LanguageModelAvailability::Available);
        // With the chat request held, only the fake clock can end it.
        f.server.setHolding(LoopbackModelServer::chatPath, true);
        const auto session = f.model->makeSession(LanguageModelUseCase::ContentTagging, QStringLiteral("Classify."));
        QObject context;
        Reply reply;
        session->respond(QStringLiteral("p"), categories, true, greedy(), &context,
                         [&](Result<QString, LanguageModelError> r) { reply = std::move(r); });
        // Advancing only after the request is held makes sure its timeout is already running.
        QTRY_COMPARE(f.server.heldCount(LoopbackModelServer::chatPath), 1);
        // One millisecond before the timeout there must be no reply; the real wait gives an early
        // failure time to show.
        f.clock.advance(LocalServerLanguageModel::requestTimeout - 1ms);
        QTest::qWait(10);
        QVERIFY(!reply);
        f.clock.advance(1ms);
        QTRY_VERIFY(reply.has_value());
        // A timeout counts as GenerationFailed, not Unavailable.
        QCOMPARE(reply->error().kind, LanguageModelError::Kind::GenerationFailed);
    }

    void requestsRunOneAtATimeAndEndWithTheirContext()
    {
        Fixture f;
        QCOMPARE(f.settled(), LanguageModelAvailability::Available);
        f.server.setHolding(LoopbackModelServer::chatPath, true);
        const auto session = f.model->makeSession(LanguageModelUseCase::ContentTagging, QStringLiteral("Classify."));
        auto first = std::make_unique<QObject>();
        auto second = std::make_unique<QObject>();
        auto third = std::make_unique<QObject>();
        QStringList answered;
        // The prompt is captured by value because the reply callback runs after this lambda has
        // returned.
        const auto ask = [&](const QString &prompt, QObject *context) {
            session->respond(prompt, categories, true, greedy(), context,
                             [&answered, prompt](Result<QString, LanguageModelError>) { answered.append(prompt); });
        };
        ask(QStringLiteral("a"), first.get());
        ask(QStringLiteral("b"), second.get());
        ask(QStringLiteral("c"), third.get());
        QTRY_COMPARE(f.server.heldCount(LoopbackModelServer::chatPath), 1);
        QTest::qWait(20);
        // Three requests were made but only the first was sent; the rest wait their turn.
        QCOMPARE(f.server.requestCount(LoopbackModelServer::chatPath), 1);

        // A waiting request whose context is gone is never sent.
        third.reset();
        // Releasing a's request answers it, after which b is sent and held in its turn, while c,
        // whose context is gone, is skipped.
        f.server.releaseHeld(LoopbackModelServer::chatPath);
        QTRY_COMPARE(answered, QStringList{QStringLiteral("a")});
        QTRY_COMPARE(f.server.heldCount(LoopbackModelServer::chatPath), 1);

        // One running when its context goes is abandoned, and nothing answers.
        second.reset();
        QTest::qWait(20);
        // With holding off, d is answered at once once it is sent.
        f.server.setHolding(LoopbackModelServer::chatPath, false);
        ask(QStringLiteral("d"), first.get());
        QTRY_COMPARE(answered, (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
        // The three requests are a, b and d; c was never sent.
        QCOMPARE(f.server.requestCount(LoopbackModelServer::chatPath), 3);
        // The second request carries b's prompt, so b was sent even though its reply never reached
        // anyone.
        QCOMPARE(LoopbackModelServer::body(f.server.requests(LoopbackModelServer::chatPath)[1])["messages"][1]["content"],
                 QJsonValue("b"));
    }

    void withoutAServerASessionAnswersUnavailableLater()
    {
        // Nothing listens here, so the probe's connection is refused and the device is reported as
        // not eligible.
        Fixture f(false);
        QCOMPARE(f.settled(), LanguageModelAvailability::DeviceNotEligible);
        const auto session = f.model->makeSession(LanguageModelUseCase::ContentTagging, QStringLiteral("Classify."));
        // Prewarming without a server must not fail visibly or get in the way of the next request.
        session->prewarm();
        QObject context;
        const Reply reply = f.ask(*session, QStringLiteral("p"), &context);
        QVERIFY(reply && !*reply);
        QCOMPARE(reply->error().kind, LanguageModelError::Kind::Unavailable);

        // No reply reaches a context that is gone.
        auto gone = std::make_unique<QObject>();
        bool called = false;
        session->respond(QStringLiteral("p"), categories, false, {}, gone.get(),
                         [&](Result<QString, LanguageModelError>) { called = true; });
        gone.reset();
        // A real wait is used because the failure is delivered on a later turn, after the context
        // has already been destroyed.
        QTest::qWait(20);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestLocalServerLanguageModel)
#include "tst_LocalServerLanguageModel.moc"
