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

    bool start()
    {
        if (!tls.start())
            return false;
        QFile authority(tls.certificateAuthority());
        if (!authority.open(QIODevice::ReadOnly))
            return false;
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

OutputFormatSettings outputFormatFor(bool pcm)
{
    OutputFormatSettings settings;
    settings.format = pcm ? OutputAudioFormat::Wav : OutputAudioFormat::Mp3;
    settings.wavSampleRate = WAVSampleRate::Rate44100;
    settings.wavBitDepth = WAVBitDepth::Bit16;
    settings.mp3Quality = MP3Quality::Kbps128;
    return settings;
}

// Asks for audio the way the user does: "tts" and "sts" in MP3 or WAV
// (PCM from the service), "preview" (PCM on this account). Answers the
// request's path; `result` gets a take's file or the failure's text.
QString askForAudio(ElevenLabsService &service, const QString &request, bool pcm, const QString &recording,
                    std::optional<Result<QString, QString>> &result)
{
    const auto settings = outputFormatFor(pcm);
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
