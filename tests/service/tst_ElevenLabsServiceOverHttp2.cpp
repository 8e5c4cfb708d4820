// The speech requests over TLS, HTTP/2 or HTTP/1.1 as ALPN agrees, through
// a stand-in that fronts the speech service's stand-in and breaks its replies
// the way servers and networks do: a stream reset after half the audio, a
// close at a frame boundary, a GOAWAY on a connection left open, a body that
// never ends, an upload whose file changes on the way. Nothing cut is a take,
// nothing is asked for twice, and nothing waits on a connection the server
// said goodbye to.

#include "ServiceTestFixture.h"

#include "platform/net/HttpTransport.h"
#include "platform/testing/HttpTransportTestAccess.h"
#include "support/AudioFixtures.h"
#include "support/LoopbackTlsServer.h"

#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

const QString overTlsStsPath = QStringLiteral("/v1/speech-to-speech/") + voiceId;
const QByteArray overTlsTtsBody = R"({"text":"Quillora reads this line aloud.","model_id":"eleven_multilingual_v2"})";

// The client of a test, pointed at the TLS stand-in in front of the
// fixture's stand-in of the service, trusting the stand-in's own authority.
struct TlsServiceFixture {
    ServiceTestFixture f;
    LoopbackTlsServer tls;
    std::unique_ptr<HttpTransport> transport = std::make_unique<HttpTransport>();

    explicit TlsServiceFixture(LoopbackTlsServer::Offer offer = LoopbackTlsServer::Offer::Http2AndHttp11)
        : tls({offer, f.server.baseURL()})
    {
    }

    // `trusted` false: the client trusts the system's authorities only,
    // none of which signed the stand-in's certificate.
    bool start(bool trusted = true)
    {
        if (!tls.start())
            return false;
        QFile authority(tls.certificateAuthority());
        if (!authority.open(QIODevice::ReadOnly))
            return false;
        if (trusted)
            HttpTransportTestAccess::trustOnly(*transport, authority.readAll());
        f.preferences->setString(PreferenceKey::speechServiceBaseURL, tls.baseURL());
        return true;
    }

    std::unique_ptr<ElevenLabsService> makeService() { return f.makeService(false, transport.get()); }

    // Connected on a "pro" account (PCM allowed); the connection's requests
    // are forgotten on both stand-ins.
    std::unique_ptr<ElevenLabsService> connectedService()
    {
        f.server.setTier(QStringLiteral("pro"));
        auto service = f.connectedService(1000, transport.get());
        tls.clear();
        return service;
    }

    // Closes the client's connections, so that the stand-in's records of
    // them are final: a transfer the client gave up on may have left its
    // HTTP/2 stream open without a word to the server.
    void dropClient(std::unique_ptr<ElevenLabsService> &service)
    {
        service.reset();
        transport.reset();
    }
};

// Asks for audio the way the user does: "tts" and "sts" in MP3 or WAV
// (PCM from the service), "preview" (PCM on this account). Answers the
// request's path; `result` gets a take's file or the failure's text.
QString askForAudio(ElevenLabsService &service, const QString &request, bool pcm, const QString &recording,
                    std::optional<Result<QString, QString>> &result)
{
    const auto settings = takeFormat(pcm);
    const auto take = [&result](ElevenLabsService::FileResult file) {
        if (file)
            result = *file;
        else
            result = failure(file.error().description());
    };
    if (request == u"tts") {
        service.requestGeneratedAudio(ttsPath, overTlsTtsBody, "application/json", QStringLiteral("tts"), settings,
                                      validKey, take);
        return ttsPath;
    }
    if (request == u"sts") {
        storeSettings(settings);
        service.speechToSpeech(recording, voiceId, QStringLiteral("eleven_english_sts_v2"),
                               VoiceSettings{0.5, 0.75, 0.0, 1.0}, take);
        return overTlsStsPath;
    }
    service.generateHQVoicePreview(voiceId, QStringLiteral("Hello."), QStringLiteral("eleven_multilingual_v2"),
                                   [&result](Result<ElevenLabsService::GeneratedPreviewAudio, ServiceError> preview) {
                                       if (preview)
                                           result = preview->fileURL;
                                       else
                                           result = failure(preview.error().description());
                                   });
    return ttsPath;
}

// What fetching the account came to: "an account", or the failure's text;
// none when it had not ended within the wait.
std::optional<QString> fetchAccount(ElevenLabsService &service)
{
    auto outcome = std::make_shared<std::optional<QString>>();
    service.fetchUser(validKey, [outcome](Result<ElevenLabsUser, ServiceError> fetched) {
        *outcome = fetched ? QStringLiteral("an account") : fetched.error().description();
    });
    waitUntil([&] { return outcome->has_value(); });
    return *outcome;
}

QList<std::pair<QString, bool>> audioRequests()
{
    return {{QStringLiteral("tts"), false}, {QStringLiteral("tts"), true}, {QStringLiteral("sts"), false},
            {QStringLiteral("sts"), true}, {QStringLiteral("preview"), true}};
}

} // namespace

class TestElevenLabsServiceOverHttp2 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Made once here, so that no test pays for it inside a wait.
        QVERIFY2(!AudioFixtures::shared().speechWAV().isEmpty(), qPrintable(AudioFixtures::shared().problem()));
    }

    // A whole reply is a take on either protocol, chunked or not, and the
    // request went out once.
    void aWholeReplyIsATake_data()
    {
        QTest::addColumn<int>("httpVersion");
        QTest::addColumn<qint64>("chunk"); // HTTP/1.1 chunks of this size; 0: a Content-Length
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("pcm");
        for (const auto &[request, pcm] : audioRequests()) {
            const char *format = pcm ? "WAV" : "MP3";
            QTest::addRow("HTTP/2, %s %s", qPrintable(request), format) << 2 << qint64(0) << request << pcm;
            QTest::addRow("HTTP/1.1, %s %s", qPrintable(request), format) << 1 << qint64(0) << request << pcm;
            QTest::addRow("HTTP/1.1 chunked, %s %s", qPrintable(request), format)
                << 1 << qint64(4096) << request << pcm;
        }
    }

    void aWholeReplyIsATake()
    {
        QFETCH(int, httpVersion);
        QFETCH(qint64, chunk);
        QFETCH(QString, request);
        QFETCH(bool, pcm);
        TlsServiceFixture t(httpVersion == 2 ? LoopbackTlsServer::Offer::Http2Only
                                             : LoopbackTlsServer::Offer::Http11Only);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.connectedService();
        QVERIFY(service);
        TlsReply reply = TlsReply::forward();
        reply.chunk = chunk;
        QVERIFY(t.tls.script("POST", request == u"sts" ? overTlsStsPath : ttsPath, reply));

        std::optional<Result<QString, QString>> result;
        const QString path = askForAudio(*service, request, pcm, AudioFixtures::shared().speechWAV(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY2(*result, qPrintable(result->error()));
        QCOMPARE(t.f.cachedFiles(), QStringList{QFileInfo(**result).fileName()});
        const QList<TlsRequest> sent = t.tls.requests(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].httpVersion, httpVersion);
        QCOMPARE(sent[0].outcome, QStringLiteral("whole"));
        QCOMPARE(t.f.server.requestCount(path), 1);
        QVERIFY2(t.f.server.problems().isEmpty(), qPrintable(t.f.server.problems().join(u'\n')));
    }

    // Half the audio and then a stream reset, whatever its code, or a close
    // at a DATA-frame boundary: no take, the cut told as a cut, and the
    // request (billed once) not sent again.
    void aReplyCutOnTheWayIsNoTake_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("pcm");
        QTest::addColumn<TlsReply>("reply");
        struct Cut {
            const char *name;
            TlsReply reply;
        };
        TlsReply goAwayThenClose = TlsReply::closedAfter(TlsReply::forward());
        goAwayThenClose.goAway = TlsReply::GoAway::MidBody;
        const QList<Cut> cuts{
            // The reply declares its length, which tells a NO_ERROR reset
            // before END_STREAM from an end.
            {"reset NO_ERROR after half", TlsReply::resetAfter(TlsReply::forward(), 0)},
            {"reset INTERNAL_ERROR after half", TlsReply::resetAfter(TlsReply::forward(), 2)},
            {"reset ENHANCE_YOUR_CALM after half", TlsReply::resetAfter(TlsReply::forward(), 11)},
            {"reset INADEQUATE_SECURITY after half", TlsReply::resetAfter(TlsReply::forward(), 12)},
            {"closed after half, at a frame boundary", TlsReply::closedAfter(TlsReply::forward())},
            {"GOAWAY mid-body, then closed", goAwayThenClose},
        };
        for (const auto &[request, pcm] : audioRequests())
            for (const Cut &cut : cuts)
                QTest::addRow("%s %s, %s", qPrintable(request), pcm ? "WAV" : "MP3", cut.name)
                    << request << pcm << cut.reply;
    }

    void aReplyCutOnTheWayIsNoTake()
    {
        QFETCH(QString, request);
        QFETCH(bool, pcm);
        QFETCH(TlsReply, reply);
        TlsServiceFixture t(LoopbackTlsServer::Offer::Http2Only);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.connectedService();
        QVERIFY(service);
        QVERIFY(t.tls.script("POST", request == u"sts" ? overTlsStsPath : ttsPath, reply));

        std::optional<Result<QString, QString>> result;
        const QString path = askForAudio(*service, request, pcm, AudioFixtures::shared().speechWAV(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY2(!*result, "a take was made of a reply that was cut");
        QCOMPARE(result->error(), cutOffText);
        QCOMPARE(t.f.cachedFiles(), QStringList());
        const QList<TlsRequest> sent = t.tls.requests(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].httpVersion, 2);
        QVERIFY2(sent[0].replyBodySent > 0, "the cut came before any audio");
        QCOMPARE(t.f.server.requestCount(path), 1);
    }

    // A server that says goodbye (GOAWAY) and leaves its connection open
    // never answers a stream past the last one it names. The reply it lets
    // finish is taken, and the next request, made at once, is answered (on a
    // new connection once the client knows of the GOAWAY): the transfer
    // clock never moves, so a request waiting on the old connection would
    // never end.
    void noRequestWaitsOnAConnectionTheServerLeft_data()
    {
        QTest::addColumn<TlsReply::GoAway>("when");
        QTest::addColumn<bool>("namesLargestStream");
        QTest::addColumn<bool>("onANewConnection");
        for (const bool largest : {false, true}) {
            const char *last = largest ? "the largest stream id" : "this stream";
            QTest::addRow("GOAWAY before the head, naming %s", last) << TlsReply::GoAway::BeforeHead << largest << true;
            QTest::addRow("GOAWAY mid-body, naming %s", last) << TlsReply::GoAway::MidBody << largest << true;
        }
        // The next request goes out on the old connection before the client
        // reads the GOAWAY that followed the reply. Naming the stream before
        // it, the GOAWAY says the server never took that request, so it goes
        // again on a new connection; naming the largest id, the server
        // answers it where it is.
        QTest::addRow("GOAWAY after the reply, naming this stream") << TlsReply::GoAway::AfterReply << false << true;
        QTest::addRow("GOAWAY after the reply, naming the largest stream id")
            << TlsReply::GoAway::AfterReply << true << false;
    }

    void noRequestWaitsOnAConnectionTheServerLeft()
    {
        QFETCH(TlsReply::GoAway, when);
        QFETCH(bool, namesLargestStream);
        QFETCH(bool, onANewConnection);
        TlsServiceFixture t(LoopbackTlsServer::Offer::Http2Only);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.connectedService();
        QVERIFY(service);
        TlsReply goodbye = TlsReply::forward();
        goodbye.goAway = when;
        goodbye.goAwayNamesLargestStream = namesLargestStream;
        QVERIFY(t.tls.script("GET", QStringLiteral("/v1/user"), goodbye));

        QCOMPARE(fetchAccount(*service).value_or(QStringLiteral("no answer")), QStringLiteral("an account"));
        // The goodbye is in this process's socket before the next request.
        QVERIFY(pollUntil([&] {
            const QList<TlsConnection> connections = t.tls.connections();
            return !connections.isEmpty() && connections.last().goAwaySent;
        }));

        std::optional<Result<QString, QString>> result;
        askForAudio(*service, QStringLiteral("tts"), false, QString(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        // libcurl sends the next stream on the kept connection before it has
        // read the GOAWAY, then fails it rather than going again on a new
        // connection; it fails at once and nothing reaches the service.
        QEXPECT_FAIL("GOAWAY after the reply, naming this stream",
                     "a stream the GOAWAY refused is not sent again", Abort);
        QVERIFY2(*result, qPrintable(result->error()));
        const QList<TlsRequest> generations = t.tls.requests(ttsPath);
        const auto answered = std::count_if(generations.begin(), generations.end(),
                                            [](const TlsRequest &r) { return !r.ignored; });
        QCOMPARE(answered, 1);
        if (onANewConnection)
            QVERIFY(generations.last().connection != t.tls.requests(QStringLiteral("/v1/user")).first().connection);
        QCOMPARE(t.f.server.requestCount(ttsPath), 1);
    }

    // A server that resets a stream with HTTP_1_1_REQUIRED: libcurl asks
    // again over HTTP/1.1 on its own, with the head but not the body of a
    // POST. A generation fails at once, asked for once (the service may have
    // acted on it); the account, a GET, is read whole from the second
    // asking, nothing of the first reply in it.
    void aStreamRefusedForHttp11GoesAgainOnlyWhole_data()
    {
        QTest::addColumn<QString>("request"); // "account", or a generation
        QTest::addColumn<std::optional<qint64>>("after");
        for (const QString &request : {QStringLiteral("account"), QStringLiteral("tts"), QStringLiteral("sts")}) {
            QTest::addRow("%s, reset after the head", qPrintable(request)) << request << std::optional<qint64>(0);
            QTest::addRow("%s, reset after half the body", qPrintable(request)) << request << std::optional<qint64>();
        }
    }

    void aStreamRefusedForHttp11GoesAgainOnlyWhole()
    {
        QFETCH(QString, request);
        QFETCH(std::optional<qint64>, after);
        TlsServiceFixture t;
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.connectedService();
        QVERIFY(service);
        const bool account = request == u"account";
        const QString path = account ? QStringLiteral("/v1/user") : request == u"sts" ? overTlsStsPath : ttsPath;
        QVERIFY(t.tls.script(account ? "GET" : "POST", path, TlsReply::resetAfter(TlsReply::forward(), 13, after)));

        if (account) {
            QCOMPARE(fetchAccount(*service).value_or(QStringLiteral("no answer")), QStringLiteral("an account"));
            const QList<TlsRequest> asked = t.tls.requests(path);
            QCOMPARE(asked.size(), 2);
            QCOMPARE(asked[0].httpVersion, 2);
            QCOMPARE(asked[1].httpVersion, 1);
            return;
        }
        std::optional<Result<QString, QString>> result;
        askForAudio(*service, request, false, AudioFixtures::shared().speechWAV(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY2(!*result, "a take came of a reply the server reset");
        QCOMPARE(result->error(), cutOffText);
        QCOMPARE(t.f.cachedFiles(), QStringList());
        // libcurl may have sent the head again over HTTP/1.1 before it was
        // stopped, but never the body: the server takes no second request.
        t.dropClient(service);
        const QList<TlsRequest> asked = t.tls.requests(path);
        QVERIFY(!asked.isEmpty() && asked.size() <= 2);
        if (asked.size() == 2)
            QVERIFY2(!asked[1].ended && asked[1].bodyBytes == 0, qPrintable(QString::number(asked[1].bodyBytes)));
        QCOMPARE(t.f.server.requestCount(path), 1);
    }

    // A stream the server resets before any answer, the first on its
    // connection: REFUSED_STREAM says it never processed it, so the request
    // goes once more, whole, on a new connection and the take comes;
    // HTTP_1_1_REQUIRED says nothing of the kind, and the generation fails
    // at once without a second asking. (On a kept connection libcurl tells a
    // refused stream only as a connection that died, and the body does not
    // go again.)
    void aStreamResetBeforeItsAnswerGoesAgainOnlyWhenUnprocessed_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("REFUSED_STREAM") << 7;
        QTest::newRow("HTTP_1_1_REQUIRED") << 13;
    }

    void aStreamResetBeforeItsAnswerGoesAgainOnlyWhenUnprocessed()
    {
        QFETCH(int, code);
        TlsServiceFixture t(LoopbackTlsServer::Offer::Http2Only);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.makeService();
        TlsReply refused = TlsReply::resetAfter(TlsReply::generated(0), code);
        refused.beforeHead = true;
        QVERIFY(t.tls.script("POST", ttsPath, refused));

        std::optional<Result<QString, QString>> result;
        askForAudio(*service, QStringLiteral("tts"), false, QString(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        const QList<TlsRequest> asked = t.tls.requests(ttsPath, true);
        if (code == 7) {
            QVERIFY2(*result, qPrintable(result->error()));
            QCOMPARE(asked.size(), 2);
            QCOMPARE(asked[1].body, overTlsTtsBody);
            QCOMPARE(t.f.server.requestCount(ttsPath), 1);
        } else {
            QVERIFY(!*result);
            QCOMPARE(result->error(), QStringLiteral("The connection to the server closed before it answered."));
            QCOMPARE(asked.size(), 1);
            QCOMPARE(t.f.server.requestCount(ttsPath), 0);
        }
    }

    // A status line that says "HTTP/2" on a connection whose ALPN chose
    // HTTP/1.1 makes no HTTP/2 reply of it: a body without a length that
    // ended where the connection closed may be cut, and is no take.
    void aStatusLineNeverChangesTheProtocol()
    {
        TlsServiceFixture t(LoopbackTlsServer::Offer::Http11Only);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.connectedService();
        QVERIFY(service);
        TlsReply claiming = TlsReply::forward();
        claiming.withoutLength = true;
        claiming.statusLineProtocol = "HTTP/2";
        QVERIFY(t.tls.script("POST", ttsPath, claiming));

        std::optional<Result<QString, QString>> result;
        askForAudio(*service, QStringLiteral("tts"), true, QString(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY2(!*result, "a take came of a reply that ended only with its connection");
        QCOMPARE(result->error(), unprovenText);
        QCOMPARE(t.f.cachedFiles(), QStringList());
        QCOMPARE(t.tls.requests(ttsPath).value(0).httpVersion, 1);
    }

    // A server that says goodbye (GOAWAY) naming no stream at all, on every
    // new connection, and leaves each open: every request is told at once
    // that the server closed before it answered, none waits for an answer
    // that never comes (the transfer clock never moves), and no generation
    // reaches the service.
    void aGoodbyeNamingNoStreamFailsAtOnce()
    {
        TlsServiceFixture t(LoopbackTlsServer::Offer::Http2Only);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.connectedService();
        QVERIFY(service);
        TlsReply goodbye = TlsReply::forward();
        goodbye.goAway = TlsReply::GoAway::BeforeHead;
        goodbye.goAwayNamesNoStream = true;
        QVERIFY(t.tls.script("*", QStringLiteral("/v1/"), goodbye, true, true));

        const QString closed = QStringLiteral("The connection to the server closed before it answered.");
        for (int attempt = 0; attempt < 2; ++attempt)
            QCOMPARE(fetchAccount(*service).value_or(QStringLiteral("no answer")), closed);
        std::optional<Result<QString, QString>> result;
        askForAudio(*service, QStringLiteral("tts"), false, QString(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY(!*result);
        QCOMPARE(result->error(), closed);
        QCOMPARE(t.f.server.requestCount(ttsPath), 0);
        const QList<TlsRequest> asked = t.tls.requests();
        QCOMPARE(asked.size(), 3);
        QVERIFY(std::all_of(asked.cbegin(), asked.cend(), [](const TlsRequest &r) { return r.ignored; }));
    }

    // The same from a server that says goodbye as soon as each connection is
    // made, before any request went out on it.
    void aGoodbyeOnConnectingFailsAtOnce()
    {
        TlsServiceFixture t(LoopbackTlsServer::Offer::Http2Only);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.makeService();
        QVERIFY(t.tls.sayGoodbyeOnConnect());
        const QString closed = QStringLiteral("The connection to the server closed before it answered.");
        for (int attempt = 0; attempt < 2; ++attempt)
            QCOMPARE(fetchAccount(*service).value_or(QStringLiteral("no answer")), closed);
        std::optional<Result<QString, QString>> result;
        askForAudio(*service, QStringLiteral("tts"), false, QString(), result);
        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY(!*result);
        QCOMPARE(result->error(), closed);
        QCOMPARE(t.f.server.requestCount(ttsPath), 0);
    }

    // A server whose certificate no trusted authority signed: the account
    // is not read, and the words say why and name the server, not the key.
    void anUntrustedServerIsToldAsSuch()
    {
        TlsServiceFixture t;
        QVERIFY2(t.start(false), qPrintable(t.tls.problem()));
        auto service = t.makeService();
        const QString outcome = fetchAccount(*service).value_or(QStringLiteral("no answer"));
        QVERIFY2(outcome.contains(u"certificate of 127.0.0.1 isn't trusted"), qPrintable(outcome));
        QVERIFY2(!outcome.contains(u"key", Qt::CaseInsensitive), qPrintable(outcome));
        QCOMPARE(t.tls.requests().size(), 0);
    }

    // A reply past the request's bound ends as its bytes pass it, chunked or
    // not, with no length to go by: the account's few lines of JSON are
    // refused long before the server could send what it has, and the next
    // request on the same client is answered.
    void aReplyPastItsBoundStopsEarly_data()
    {
        QTest::addColumn<LoopbackTlsServer::Offer>("offer");
        QTest::addColumn<TlsReply>("reply");
        TlsReply noLength = TlsReply::generated(qint64(1) << 30);
        noLength.withoutLength = true;
        TlsReply chunked = noLength;
        chunked.chunk = 64 * 1024;
        TlsReply endless;
        endless.endless = true;
        QTest::newRow("HTTP/2, no length") << LoopbackTlsServer::Offer::Http2Only << noLength;
        QTest::newRow("HTTP/2, endless") << LoopbackTlsServer::Offer::Http2Only << endless;
        QTest::newRow("HTTP/1.1 chunked") << LoopbackTlsServer::Offer::Http11Only << chunked;
        QTest::newRow("HTTP/1.1 until the connection closes") << LoopbackTlsServer::Offer::Http11Only << noLength;
    }

    void aReplyPastItsBoundStopsEarly()
    {
        QFETCH(LoopbackTlsServer::Offer, offer);
        QFETCH(TlsReply, reply);
        TlsServiceFixture t(offer);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.makeService();
        QVERIFY(t.tls.script("GET", QStringLiteral("/v1/user"), reply));

        const std::optional<QString> outcome = fetchAccount(*service);
        QVERIFY(outcome.has_value());
        QVERIFY2(outcome->startsWith(u"The server's reply was larger than this request can return"),
                 qPrintable(*outcome));
        QCOMPARE(fetchAccount(*service).value_or(QStringLiteral("no answer")), QStringLiteral("an account"));

        // The server stopped when the client went, far short of the gigabyte.
        t.dropClient(service);
        QVERIFY(t.tls.waitForRequests([](const QList<TlsRequest> &r) {
            return !r.isEmpty() && r[0].outcome == u"abandoned";
        }));
        const qint64 sent = t.tls.requests().first().replyBodySent;
        QVERIFY2(sent < 128 << 20, qPrintable(QStringLiteral("%1 bytes went out").arg(sent)));
    }

    // A recording that shrinks or grows after the request went out ends the
    // request before its last byte: the service never gets a complete form
    // (so nothing is billed for audio the user did not send), and there is
    // no take. The stand-in holds the upload after its first bytes while the
    // file changes.
    void aRecordingThatChangesOnTheWayIsNotSentWhole_data()
    {
        QTest::addColumn<LoopbackTlsServer::Offer>("offer");
        QTest::addColumn<qint64>("newSize");
        const qint64 size = 8 << 20;
        for (const auto &[offer, name] : {std::pair{LoopbackTlsServer::Offer::Http2Only, "HTTP/2"},
                                          std::pair{LoopbackTlsServer::Offer::Http11Only, "HTTP/1.1"}}) {
            QTest::addRow("%s, shrinks", name) << offer << size / 2;
            QTest::addRow("%s, grows", name) << offer << size + size / 2;
        }
    }

    void aRecordingThatChangesOnTheWayIsNotSentWhole()
    {
        QFETCH(LoopbackTlsServer::Offer, offer);
        QFETCH(qint64, newSize);
        TlsServiceFixture t(offer);
        QVERIFY2(t.start(), qPrintable(t.tls.problem()));
        auto service = t.connectedService();
        QVERIFY(service);
        const QString recording = t.f.dir.filePath(QStringLiteral("direction.wav"));
        QFile file(recording);
        const qint64 size = 8 << 20;
        QVERIFY(file.open(QIODevice::ReadWrite) && file.write(QByteArray(size, '\1')) == size && file.flush());
        TlsReply held = TlsReply::forward();
        held.readBytes = 0;
        QVERIFY(t.tls.script("POST", overTlsStsPath, held));

        std::optional<Result<QString, QString>> result;
        askForAudio(*service, QStringLiteral("sts"), false, recording, result);
        QVERIFY(t.tls.waitForRequests([&](const QList<TlsRequest> &r) {
            return r.size() == 1 && (offer == LoopbackTlsServer::Offer::Http11Only || r[0].bodyBytes > 0);
        }));
        QVERIFY(file.resize(newSize));
        if (newSize > size)
            QVERIFY(file.seek(size) && file.write(QByteArray(newSize - size, '\2')) == newSize - size);
        QVERIFY(file.flush());
        QVERIFY(t.tls.release());

        QUILLORA_WAIT_FOR(result.has_value());
        QVERIFY2(!*result, "a take came of a form that was not sent whole");
        QCOMPARE(t.f.cachedFiles(), QStringList());
        t.dropClient(service);
        QVERIFY(t.tls.waitForRequests([](const QList<TlsRequest> &r) {
            return r.size() == 1 && (r[0].ended || r[0].resetCode || r[0].cut);
        }));
        const TlsRequest sent = t.tls.requests(true).first();
        QVERIFY2(!sent.ended, "the request's body ended as if whole");
        QVERIFY2(sent.bodyBytes < size + 1000, qPrintable(QString::number(sent.bodyBytes)));
        QVERIFY(!sent.body.contains("name=\"model_id\""));
        QCOMPARE(t.f.server.requestCount(overTlsStsPath), 0);
    }
};

QTEST_MAIN(TestElevenLabsServiceOverHttp2)
#include "tst_ElevenLabsServiceOverHttp2.moc"
