// The request core of the speech-service client: requests, retries of
// rate-limited requests, error replies, and the client's fixed values.

#include "ServiceTestFixture.h"

#include "platform/testing/CapturingTraceSink.h"

#include "platform/net/HttpTransport.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Builds a ServiceResponse for the static readers below. A status of std::nullopt is how
// validatesReplies models a reply that was not HTTP at all; its "not HTTP" row expects "Invalid
// response from server" for it.
ServiceResponse response(std::optional<int> status, HeaderList headers = {})
{
    ServiceResponse r;
    r.statusCode = status;
    r.headers = std::move(headers);
    return r;
}

// The one wording expected for a reply that stops moving. The trickle tests compare against it,
// and the data rows of aTransferThatStopsMovingEnds spell out the same text.
const QString stalledText = QStringLiteral("The connection stalled while the server's reply was arriving.");

// The client's transfer under way (its only one).
HttpTransfer *transferIn(ElevenLabsService &service)
{
    // findChildren searches the whole child tree by default. Zero transfers and more than one both
    // give nullptr, so a caller polling this keeps waiting until exactly one transfer exists.
    const QList<HttpTransfer *> transfers = service.findChildren<HttpTransfer *>();
    return transfers.size() == 1 ? transfers.first() : nullptr;
}

// A fixed "now" passed to validate and parseRetryAfter, so an HTTP-date Retry-After reads as a
// fixed number of seconds. For example, a date 30 s after this instant reads as 30.0, and one
// before it reads as 0.0.
const QDateTime fakeNow(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);

// A GET of `path`, or a POST of `body` to it.
ServiceCall send(ElevenLabsService &service, const QByteArray &method, const QString &path,
                 ElevenLabsService::DataCompletion done, const QByteArray &body = "{}")
{
    // Any method other than exactly "GET" goes out as a POST of `body` with content type
    // application/json. The default body "{}" keeps POST rows short where the body does not
    // matter.
    if (method == "GET")
        return service.get(path, validKey, std::move(done));
    return service.post(path, validKey, "application/json", body, std::move(done));
}

} // namespace

// Qt Test runs each private slot as a test. A slot's `_data` twin adds named rows, and QFETCH
// reads a row's columns into locals. Each test builds its own ServiceTestFixture, so no server
// queue, clock or preference carries over from one test to the next.
class TestElevenLabsService : public QObject {
    Q_OBJECT

private slots:
    // Checks that the client neither rewrites the path nor drops its query string. The key rides
    // in the xi-api-key header, a GET carries no body, and baseURL() reports the fixture server's
    // address.
    void sendsThePathAndTheKeyAsGiven()
    {
        ServiceTestFixture f;
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/voices?show_legacy=false"), validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(result.value->has_value(), qPrintable(result.value->error().description()));
        // The reply is checked as well: it must decode as a JSON object with a "voices" member, so
        // the body reached the caller whole.
        QVERIFY(QJsonDocument::fromJson(**result.value).object().contains(u"voices"));

        // value(0) returns a default RecordedRequest when the server saw nothing. The comparisons
        // below then fail instead of reading past the end of the list.
        const RecordedRequest request = f.server.requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/v1/voices?show_legacy=false"));
        QCOMPARE(request.header("xi-api-key"), validKey.toUtf8());
        QVERIFY(request.body.isEmpty());
        QCOMPARE(service->baseURL(), f.server.baseURL());
    }

    // A null QString and an empty one are separate rows, because the two can take different paths
    // in code that tests isNull().
    void anEmptyKeyIsSentAndRefusedByTheService_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("no key") << QString();
        QTest::newRow("an empty key") << QStringLiteral("");
    }

    // An empty key is not refused on the client side. Exactly one request reaches the server with
    // an empty xi-api-key header, and the server's 401 comes back as "Invalid API key".
    void anEmptyKeyIsSentAndRefusedByTheService()
    {
        QFETCH(QString, key);
        ServiceTestFixture f;
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/user"), key, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/user")), 1);
        QCOMPARE(f.server.requests().value(0).header("xi-api-key"), QByteArray(""));
        QCOMPARE(result.value->error().description(), QStringLiteral("Invalid API key"));
    }

    // The answer time-out runs from when the request (its body too) went
    // out, whatever kind of request it is.
    void aServiceThatDoesNotAnswerInTimeSaysSo_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("a GET") << QByteArray("GET");
        QTest::newRow("a POST, its body sent") << QByteArray("POST");
    }

    // The answer time-out is 60 s on the fixture's transfer clock. At 59.999 s nothing has
    // arrived; one more millisecond ends the request with a transport error that is not a
    // cancellation.
    void aServiceThatDoesNotAnswerInTimeSaysSo()
    {
        QFETCH(QByteArray, method);
        ServiceTestFixture f;
        f.server.setHolding(QStringLiteral("/v1/user"), true);
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        // 256 << 10 is 262,144 bytes. send() uses it only for the POST row; the GET row sends no
        // body.
        const QByteArray body(256 << 10, 'b');
        const ServiceCall call = send(*service, method, QStringLiteral("/v1/user"), result.setter(), body);
        qint64 sent = 0;
        // Records how many body bytes have gone out. The lambda holds `sent` by reference, so it
        // must not outlive this test; `call` is destroyed at the end of the function first.
        call.setUploadProgressHandler([&](qint64 bytes, qint64) { sent = bytes; });
        QUILLORA_WAIT_FOR(f.server.heldCount(QStringLiteral("/v1/user")) == 1);
        // For a POST the clock is advanced only after all 262,144 bytes are reported sent. This
        // shows the 60 s counts from the end of the body, not from the start of the request.
        if (method == "POST")
            QUILLORA_WAIT_FOR(sent == body.size());
        f.transferClock.advance(60s - 1ms);
        // waitUntil gives the event loop 100 ms of real time. It returns false when the result
        // never showed up, which is what proves the time-out has not yet fired.
        QVERIFY(!waitUntil([&] { return result.arrived(); }, 100));
        f.transferClock.advance(1ms);
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().transport());
        QVERIFY(!result.value->error().isCancelled());
        QCOMPARE(result.value->error().description(), QStringLiteral("The server did not answer in time."));
        // Lets the held request finish, so the server is not still holding it when the fixture is
        // torn down.
        f.server.releaseHeld(QStringLiteral("/v1/user"));
    }

    // Time-outs follow the transfer: however long it takes, a transfer that
    // keeps moving arrives; one that stops, or only drips, ends with a
    // clear error.
    void aTransferThatStopsMovingEnds_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("readsTheBody");
        QTest::addColumn<QString>("description");
        ScriptedReply body;
        body.body = QByteArray(200'000, 'a');
        // Each success body is 200,000 bytes of 'a'. "stopped" halts the reply part way at the
        // count given. "slow" sends small pieces with pauses, and the watch must still call that a
        // stall.
        QTest::newRow("a reply that stops") << QByteArray("GET") << ScriptedReply::stopped(body, 20'000) << true
                                            << QStringLiteral("The connection stalled while the server's reply was arriving.");
        QTest::newRow("a reply that drips") << QByteArray("GET") << ScriptedReply::slow(body, 1, 10ms) << true
                                            << QStringLiteral("The connection stalled while the server's reply was arriving.");
        // A POST whose reply stops at once. This shows the reply-side watch also covers uploads
        // whose body was read.
        QTest::newRow("a POST's reply that stops") << QByteArray("POST") << ScriptedReply::stopped(body, 0) << true
                                                   << QStringLiteral("The connection stalled while the server's reply was arriving.");
        // The plain 200,000-byte reply is never reached here, because the server stops reading the
        // request. The stall is then on the sending side, and the description names sending.
        QTest::newRow("a body the server stops reading") << QByteArray("POST") << body << false
                                                         << QStringLiteral("The connection stalled while sending to the server.");
    }

    // The transfer clock is moved on in steps until the result arrives, within 30 s of transfer
    // time. Every row must therefore end with an error inside that span, not at the 60 s answer
    // time-out.
    void aTransferThatStopsMovingEnds()
    {
        QFETCH(QByteArray, method);
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, readsTheBody);
        QFETCH(QString, description);
        ServiceTestFixture f;
        const QString path = QStringLiteral("/v1/slow");
        f.server.enqueueReply(method, path, reply);
        // For the upload-stall row only, the server's reading of the request body is paced at zero
        // bytes, so the client's upload backs up.
        if (!readsTheBody)
            f.server.setReadPace(0, 5ms);
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        // A body of more than the system's buffers take in, when it is not read.
        const ServiceCall call = send(*service, method, path, result.setter(),
                                      readsTheBody ? QByteArray("{}") : QByteArray(48 << 20, 'b'));
        bool sending = false;
        // `sending` turns true at the first progress report with a positive byte count and then
        // stays true.
        call.setUploadProgressHandler([&](qint64 sent, qint64) { sending = sending || sent > 0; });
        // The clock is moved only after the upload has started. Otherwise the stall could be
        // judged before any body left, which is a different case.
        if (!readsTheBody)
            QUILLORA_WAIT_FOR(sending);
        QVERIFY(f.advanceTransfersUntil(30s, [&] { return result.arrived(); }));
        // A Result converts to false when it holds an error. The description then tells which side
        // stalled.
        QVERIFY(!*result.value);
        QCOMPARE(result.value->error().description(), description);
    }

    void aReplyCutShortIsADroppedConnection_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<ScriptedReply>("reply");
        ScriptedReply whole;
        whole.contentType = "audio/mpeg";
        whole.body = QByteArray(100'000, '\x11');
        ScriptedReply chunked = whole;
        chunked.chunked = true;
        chunked.pieceSize = 4096;
        // A compressed body would be taken as its decoded bytes, where no
        // length holds it: the client asks for bodies as they are.
        ScriptedReply compressed = whole;
        // qCompress puts a four-byte length before the zlib stream. mid(4) drops that length,
        // leaving a stream that matches the "deflate" label added on the next line.
        compressed.body = qCompress(whole.body).mid(4);
        compressed.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        // Every cut shape is tried for both GET and POST, with the method put in front of each row
        // name so the names stay unique.
        for (const QByteArray &method : {QByteArrayLiteral("GET"), QByteArrayLiteral("POST")}) {
            // The helper returns the new row's QTestData so the caller can keep streaming the
            // reply column onto it.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow((method + ": " + name).constData()) << method;
            };
            // 2,000 of the 100,000 body bytes are sent and then the connection closes.
            row("2,000 of 100,000 bytes") << ScriptedReply::cut(whole, 2'000);
            row("the head alone") << ScriptedReply::cut(whole, 0);
            row("compressed, cut") << ScriptedReply::cut(compressed, compressed.body.size() / 2);
            // With 4,096-byte chunks, 8 * 4096 = 32,768 bytes ends exactly on a chunk boundary.
            // The next row's 32,868 falls 100 bytes into the ninth chunk.
            row("cut between two chunks") << ScriptedReply::cut(chunked, 8 * 4096);
            row("cut inside a chunk") << ScriptedReply::cut(chunked, 8 * 4096 + 100);
            row("chunked, the head alone") << ScriptedReply::cut(chunked, 0);
        }
    }

    // Any of these cuts must end as a transport error with one fixed message. The server must see
    // exactly one request, because a cut is not retried.
    void aReplyCutShortIsADroppedConnection()
    {
        QFETCH(QByteArray, method);
        QFETCH(ScriptedReply, reply);
        ServiceTestFixture f;
        const QString path = QStringLiteral("/v1/audio");
        f.server.enqueueReply(method, path, reply);
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        send(*service, method, path, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(!*result.value, "a part of a reply was taken for all of it");
        QVERIFY(result.value->error().transport());
        QCOMPARE(result.value->error().description(),
                 QStringLiteral("The connection to the server closed before the whole reply arrived."));
        QCOMPARE(f.server.requestCount(path), 1);
        // Asking for the identity encoding keeps the bytes counted on the wire equal to the body
        // itself. That is why the compressed rows can still be measured against their length.
        QCOMPARE(f.server.requests().value(0).header("Accept-Encoding"), QByteArray("identity"));
    }

    // Neither raw samples nor a JSON document cut at the right byte would
    // tell a body that stopped short of its Content-Length from a whole one:
    // only the transfer can, and every try must fail.
    void aBodyShortOfItsLengthIsNeverTaken_data()
    {
        // "take" posts a speech request and writes a PCM file; "voices" fetches and decodes the
        // voice list.
        QTest::addColumn<QString>("request"); // "take" or "voices"
        QTest::newRow("a PCM take") << QStringLiteral("take");
        QTest::newRow("the voice list") << QStringLiteral("voices");
    }

    // Repeats the same short reply sixteen times and requires every try to fail with one request
    // sent. It also requires that no file is left in the cache. The take's body is 65,536 bytes
    // cut at 32,768; the voice list is 200 compact JSON entries cut three quarters in.
    void aBodyShortOfItsLengthIsNeverTaken()
    {
        QFETCH(QString, request);
        ServiceTestFixture f;
        auto service = f.makeService();
        ScriptedReply whole;
        QString path = QStringLiteral("/v1/voices");
        if (request == u"take") {
            whole.contentType = "audio/pcm";
            whole.body = QByteArray(64 * 1024, '\x11');
            path = ttsPath;
        } else {
            QJsonArray voices;
            for (int i = 0; i < 200; ++i)
                voices.append(LoopbackSpeechService::exampleVoice(QStringLiteral("voice%1").arg(i), QStringLiteral("V")));
            whole.body = QJsonDocument(QJsonObject{{"voices", voices}}).toJson(QJsonDocument::Compact);
        }
        // Cut where a sample ends, and part way into the voice list.
        const qsizetype at = request == u"take" ? whole.body.size() / 2 : whole.body.size() * 3 / 4;
        // Every try queues its own cut reply. All sixteen tries are therefore served the same
        // truncated body, never the server's ordinary reply.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // `at & ~1` clears the lowest bit, so an odd offset such as 12,345 becomes 12,344. The
            // take's cut at 32,768 is already even and stays as it is.
            f.server.enqueueReply(request == u"take" ? "POST" : "GET", path, ScriptedReply::cut(whole, at & ~1));
            // Counts the requests to this path before the try. The difference afterwards shows
            // whether the client sent the request again on its own.
            const qsizetype asked = f.server.requests(path).size();
            std::optional<QString> outcome;
            if (request == u"take") {
                // The callback turns a finished file into the marker "a take" and a failure into
                // its description. The check below can then tell the two apart by text.
                service->requestGeneratedAudio(ttsPath, R"({"text":"Hello."})", "application/json",
                                               QStringLiteral("tts"), OutputFormatSettings{OutputAudioFormat::Wav},
                                               validKey, [&](ElevenLabsService::FileResult file) {
                                                   outcome = file ? QStringLiteral("a take") : file.error().description();
                                               });
            } else {
                service->fetchVoices(validKey, [&](Result<QList<Voice>, ServiceError> voices) {
                    outcome = voices ? QStringLiteral("%1 voices").arg(voices->size()) : voices.error().description();
                });
            }
            QUILLORA_WAIT_FOR(outcome);
            QCOMPARE(f.server.requests(path).size() - asked, 1);
            // A decoded list would read "N voices" and a written file "a take". Either one means
            // the short body was accepted.
            QVERIFY2(*outcome != u"a take" && !outcome->endsWith(u" voices"), qPrintable(*outcome));
        }
        // A failed take must not leave a partly written file in the cache.
        QCOMPARE(f.cachedFiles(), QStringList());
    }

    // Over HTTP/1.1 a reply is whole at its Content-Length or at the chunked
    // terminator; one with neither ends only where its connection closed,
    // which a cut looks like too: a success is refused then, a refusal still
    // read for what it says.
    void aReplyIsTakenWhereItsFramingEnds_data()
    {
        // A 64 KiB PCM body in 4 KiB chunks, and a 400 refusal, each sent both framed and
        // unframed. Only an unframed success is refused, with the fixture's unprovenText. An
        // unframed refusal still gives its own message.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("description"); // empty: taken
        ScriptedReply chunked;
        chunked.contentType = "audio/pcm";
        chunked.body = QByteArray(64 * 1024, '\x11');
        chunked.chunked = true;
        chunked.pieceSize = 4096;
        ScriptedReply refusal =
            ScriptedReply::serviceError(400, QStringLiteral("invalid_request"), QStringLiteral("Text is too long."));
        refusal.chunked = true;
        ScriptedReply unframed = chunked;
        unframed.chunked = false;
        unframed.unframed = true;
        ScriptedReply unframedRefusal = refusal;
        unframedRefusal.chunked = false;
        unframedRefusal.unframed = true;
        for (const QByteArray &method : {QByteArrayLiteral("GET"), QByteArrayLiteral("POST")}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow((method + ": " + name).constData()) << method;
            };
            row("whole, in chunks") << chunked << QString();
            row("a refusal in chunks") << refusal << QStringLiteral("HTTP error 400: Text is too long.");
            row("unframed") << unframed << unprovenText;
            row("an unframed refusal") << unframedRefusal << QStringLiteral("HTTP error 400: Text is too long.");
        }
    }

    // A success must hand back exactly the scripted body. A failure must carry the row's
    // description, and the server sees a single request either way.
    void aReplyIsTakenWhereItsFramingEnds()
    {
        QFETCH(QByteArray, method);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, description);
        ServiceTestFixture f;
        auto service = f.makeService();
        const QString path = QStringLiteral("/v1/audio");
        f.server.enqueueReply(method, path, reply);
        Arrival<ElevenLabsService::DataResult> result;
        send(*service, method, path, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QCOMPARE(f.server.requestCount(path), 1);
        // The data rows use an empty description to mean the reply must be taken.
        if (description.isEmpty()) {
            QVERIFY2(*result.value, qPrintable(result.value->error().description()));
            QCOMPARE(result.value->value(), reply.body);
        } else {
            QVERIFY(!*result.value);
            QCOMPARE(result.value->error().description(), description);
        }
    }

    // Every request has a bound on what it can use: a head that declares
    // more ends the transfer there, and so do bytes past it, whatever the
    // head said.
    void aReplyLargerThanTheRequestCanUseIsRefused_data()
    {
        // Each kind of request has its own bound, shown in the message in MB: 16 for the voice
        // list, 8 for a short take, 248 for a direction's take, and 1 where the test sets
        // largestReply itself.
        QTest::addColumn<QString>("request"); // "voices", "take", "direction", or "1 MB" (a bound of 1 MiB)
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("megabytes"); // the bound in the message
        ScriptedReply small;
        small.body = "{\"voices\":[";
        ScriptedReply declared200MB = small;
        // The body is only the 11 bytes `{"voices":[`, but the head declares 200,000,000. Only the
        // declared length can trigger the refusal.
        declared200MB.declaredLength = 200'000'000;
        // No length to refuse it by: the bytes past the bound end it, long
        // before the server could send them all.
        ScriptedReply chunked32MB;
        // 32 << 20 is 33,554,432 bytes of spaces, sent in 262,144-byte chunks with no length. Only
        // the bytes counted past the 1,048,576-byte bound can end this transfer.
        chunked32MB.body = QByteArray(32 << 20, ' ');
        chunked32MB.chunked = true;
        chunked32MB.pieceSize = 256 << 10;
        QTest::newRow("a voice list said to be 200 MB") << QStringLiteral("voices") << declared200MB << 16;
        QTest::newRow("32 MB in chunks for a bound of 1 MB") << QStringLiteral("1 MB") << chunked32MB << 1;
        ScriptedReply take = declared200MB;
        take.contentType = "audio/pcm";
        // A short line's take is minutes long at most.
        QTest::newRow("a take of a short line said to be 200 MB") << QStringLiteral("take") << take << 8;
        // Three hours of MP3 at 192 kbps, the longest direction's take.
        take.contentType = "audio/mpeg";
        // Three hours at 192 kbps is 192,000 / 8 * 10,800 = 259,200,000 bytes, about 247.2 MiB.
        // The row expects 248 in the message; the declared 2,000,000,000 bytes is far past it.
        take.declaredLength = 2'000'000'000;
        QTest::newRow("a take of a direction said to be 2 GB") << QStringLiteral("direction") << take << 248;
    }

    // Each row must end with the bound's message and leave no cached file. The server must also
    // have sent well under half the body. For the 11-byte declared bodies that limit is under
    // 4,101 bytes, which amounts to the head alone.
    void aReplyLargerThanTheRequestCanUseIsRefused()
    {
        QFETCH(QString, request);
        QFETCH(ScriptedReply, reply);
        QFETCH(int, megabytes);
        ServiceTestFixture f;
        auto service = f.makeService();
        // speechToSpeech takes no key argument, so the direction row relies on the key set here.
        service->setApiKey(validKey);
        qint64 served = 0;
        // Adds up every reply byte the server reports as sent. This is what the check at the end
        // reads to see how early the transfer was stopped.
        QObject::connect(&f.server, &LoopbackHttpServer::replyBytesSent, &f.server,
                         [&served](qint64 bytes) { served += bytes; });
        std::optional<QString> outcome;
        if (request == u"voices") {
            f.server.enqueueReply("GET", QStringLiteral("/v1/voices"), reply);
            service->fetchVoices(validKey, [&](Result<QList<Voice>, ServiceError> voices) {
                outcome = voices ? QStringLiteral("voices") : voices.error().description();
            });
        } else if (request == u"1 MB") {
            f.server.enqueueReply("GET", QStringLiteral("/v1/voices"), reply);
            // makeRequest only builds the request and returns an empty optional when it cannot.
            // The bound is lowered on it to 1 << 20 = 1,048,576 bytes before sendForReply sends
            // it.
            auto made = service->makeRequest(QStringLiteral("/v1/voices"), validKey);
            QVERIFY(made);
            made->largestReply = 1 << 20;
            service->sendForReply(*made, [&](ElevenLabsService::ReplyResult sent) {
                outcome = sent ? QStringLiteral("a reply") : sent.error().description();
            });
        } else if (request == u"take") {
            f.server.enqueueReply("POST", ttsPath, reply);
            service->requestGeneratedAudio(ttsPath, R"({"text":"Hello there."})", "application/json",
                                           QStringLiteral("tts"), OutputFormatSettings{OutputAudioFormat::Wav},
                                           validKey, [&](ElevenLabsService::FileResult file) {
                                               outcome = file ? QStringLiteral("a take") : file.error().description();
                                           });
        } else {
            // The direction row posts to the speech-to-speech path for the fixture's voiceId.
            const QString stsPath = QStringLiteral("/v1/speech-to-speech/") + voiceId;
            f.server.enqueueReply("POST", stsPath, reply);
            const QString direction = f.dir.filePath(QStringLiteral("direction.wav"));
            QFile recording(direction);
            // speechToSpeech uploads a file from disk, so a 4,096-byte recording is written first.
            // The open, the full write and the close must all succeed before the call.
            QVERIFY(recording.open(QIODevice::WriteOnly) && recording.write(QByteArray(4096, '\1')) == 4096);
            recording.close();
            service->speechToSpeech(direction, voiceId,
                                    QStringLiteral("eleven_english_sts_v2"), VoiceSettings{0.5, 0.75, 0.0, 1.0},
                                    [&](ElevenLabsService::FileResult file) {
                                        outcome = file ? QStringLiteral("a take") : file.error().description();
                                    });
        }
        // The head alone is enough to refuse a declared size: the transfer
        // ends without waiting for bytes that never come.
        QUILLORA_WAIT_FOR(outcome);
        // The message names the bound, for example "over 16 MB" for the voice list.
        QCOMPARE(*outcome,
                 QStringLiteral("The server's reply was larger than this request can return (over %1 MB).").arg(megabytes));
        QCOMPARE(f.cachedFiles(), QStringList());
        // For the 32 MiB chunked row, fewer than 16,781,312 bytes may have gone out. That shows
        // the transfer ended near the 1 MiB bound and did not wait for the whole body.
        QVERIFY2(served < reply.body.size() / 2 + 4096, qPrintable(QString::number(served)));
    }

    // A link that keeps moving arrives however slow it is; one that moves
    // less than 32 KB in 30 s (it would take hours for a take) ends. The
    // link moves only in step with the transfer clock, each piece seen by
    // the client before the clock moves on, so the pace is the test's.
    void aTrickleIsToldFromASlowLink_data()
    {
        // The rule is 32 KB per 30 s window. 12 KiB every 10 s makes 36 KiB per window and passes;
        // 8 KiB makes 24 KiB and fails. A single byte every 10 s fails at once.
        QTest::addColumn<int>("pieceBytes"); // every 10 s of the transfer clock
        QTest::addColumn<bool>("arrives");
        QTest::newRow("12 KB every 10 s arrives") << 12 * 1024 << true;
        QTest::newRow("8 KB every 10 s is a trickle") << 8 * 1024 << false;
        QTest::newRow("a byte every 10 s is a trickle") << 1 << false;
    }

    // The 120 KiB body is released one piece per step, and the transfer clock moves 10 s after the
    // client has seen each piece. At 12 KiB a step the body arrives after ten steps. The trickle
    // rows must end at exactly 30 s.
    void aTrickleIsToldFromASlowLink()
    {
        QFETCH(int, pieceBytes);
        QFETCH(bool, arrives);
        ServiceTestFixture f;
        ScriptedReply reply;
        reply.body = QByteArray(120 * 1024, 'a');
        f.server.enqueueReply("GET", QStringLiteral("/v1/slow"), ScriptedReply::paced(reply, pieceBytes));
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/slow"), validKey, result.setter());
        HttpTransfer *transfer = nullptr;
        // Waits until exactly one transfer exists and reports a status. The bodyReceived
        // connection below is then made before any body piece is released.
        QUILLORA_WAIT_FOR((transfer = transferIn(*service)) && transfer->status());
        qint64 seen = 0;
        QObject::connect(transfer, &HttpTransfer::bodyReceived, this, [&](qint64 total) { seen = total; });
        qint64 released = 0;
        // Twenty steps cover 200 s of transfer clock, more than the ten steps the 12 KiB row
        // needs. The loop also stops as soon as a result is in.
        for (int step = 0; step < 20 && !result.arrived(); ++step) {
            released += f.server.releasePiece();
            // `|| result.arrived()` lets a step finish when the transfer has already ended and
            // `seen` will never catch up.
            QUILLORA_WAIT_FOR(seen == released || result.arrived());
            f.transferClock.advance(10s);
            // Lets the transfer run what the clock move triggered before the next piece is
            // released.
            processPendingEvents();
        }
        QUILLORA_WAIT_FOR(result.arrived());
        if (arrives) {
            QVERIFY2(*result.value, qPrintable(result.value->error().description()));
            QCOMPARE(result.value->value().size(), reply.body.size());
        } else {
            QVERIFY(!*result.value);
            QCOMPARE(result.value->error().description(), stalledText);
            // The first window that fell short ended it.
            QCOMPARE(f.transferClock.elapsed(), 30s);
        }
    }

    // Only the server's silence ends a reply: a piece it sent while this
    // thread was busy elsewhere (no event reached the transfer between the
    // server's send and the watch's look) is progress, read before the
    // watch judges; a window with nothing sent still ends it.
    void bytesThatWaitedUnreadAreNoStall()
    {
        ServiceTestFixture f;
        ScriptedReply reply;
        reply.body = QByteArray(200 * 1024, 'a');
        f.server.enqueueReply("GET", QStringLiteral("/v1/slow"), ScriptedReply::paced(reply, 64 * 1024));
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/slow"), validKey, result.setter());
        HttpTransfer *transfer = nullptr;
        QUILLORA_WAIT_FOR((transfer = transferIn(*service)) && transfer->status());
        // Clears the event queue first. The piece released next then sits unread in the socket,
        // with no event reaching the transfer before the clock moves.
        processPendingEvents();
        // In this process's socket, unread, when the window ends.
        QCOMPARE(f.server.releasePiece(), 64 * 1024);
        // A whole 30 s window passes with 64 KiB waiting unread. The watch must read it and count
        // it as progress, so no result may exist yet.
        f.transferClock.advance(30s);
        QVERIFY2(!result.arrived(), result.arrived() ? qPrintable(result.value->error().description()) : "");
        // Shows the watch itself read the 65,536 waiting bytes while judging, since no event was
        // processed in between.
        QCOMPARE(transfer->bytesReceived(), 64 * 1024);
        processPendingEvents();
        // The second window has nothing released at all, so this one must end the transfer with
        // the stall text.
        f.transferClock.advance(30s);
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(!*result.value);
        QCOMPARE(result.value->error().description(), stalledText);
    }

    // A part of a reply where none was asked for, and a body in a transfer
    // coding that hides where it ends, are failures the user is told of in
    // plain words, never a reply.
    void aPartOrAHiddenEndIsNoReply_data()
    {
        // A 206 reply carrying 100,000 of 200,000 bytes, and a body under "gzip, chunked". That
        // body looks like chunk framing, but the outer gzip coding means the client cannot see
        // where it ends.
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("description");
        ScriptedReply part;
        part.status = 206;
        part.contentType = "audio/mpeg";
        part.body = QByteArray(100'000, '\x11');
        part.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes 0-99999/200000")));
        QTest::newRow("206 Partial Content") << part << QStringLiteral("The server sent only a part of its reply.");
        ScriptedReply coded;
        coded.contentType = "audio/mpeg";
        coded.unframed = true;
        coded.body = QByteArray("5\r\nabcde\r\n0\r\n\r\n");
        coded.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("gzip, chunked")));
        QTest::newRow("Transfer-Encoding: gzip, chunked")
            << coded
            << QStringLiteral("The server sent its reply packed in a way that hides where it ends, so it could be "
                              "incomplete.");
    }
    // Both replies must fail as transport errors with their own plain text, never as data handed
    // to the caller.
    void aPartOrAHiddenEndIsNoReply()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, description);
        ServiceTestFixture f;
        f.server.enqueueReply("GET", QStringLiteral("/v1/part"), reply);
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/part"), validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(!*result.value);
        QVERIFY(result.value->error().transport());
        QCOMPARE(result.value->error().description(), description);
    }

    // Up to three retries, waiting 1, 2 and 4 s. A Retry-After can lengthen a wait but never
    // shorten it, and no wait exceeds 10 s. For example, "2.5" on the first try waits 2,500 ms,
    // "0.5" on the third still waits 4,000 ms, and "30" is held to 10,000 ms.
    void retriesRateLimitedRequests_data()
    {
        QTest::addColumn<QByteArrayList>("retryAfters"); // one per 429 reply; "-" = no header
        QTest::addColumn<bool>("succeedsAfterwards");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QVariant>("finalRetryAfter");

        const QString line = QStringLiteral("429 received, retrying in %1s (attempt %2/3)");
        // Four 429s mean three waits and four sends; the fourth 429 is given back as the error.
        QTest::newRow("four 429s give up after 1, 2 and 4 s")
            << QByteArrayList{"-", "-", "-", "-"} << false << QList<int>{1000, 2000, 4000}
            << QStringList{line.arg(1).arg(1), line.arg(2).arg(2), line.arg(4).arg(3)} << QVariant();
        QTest::newRow("the last reply's retry-after is reported")
            << QByteArrayList{"-", "-", "-", "3"} << false << QList<int>{1000, 2000, 4000}
            << QStringList{line.arg(1).arg(1), line.arg(2).arg(2), line.arg(4).arg(3)} << QVariant(3.0);
        QTest::newRow("a 429 then success")
            << QByteArrayList{"-"} << true << QList<int>{1000}
            << QStringList{line.arg(1).arg(1), QStringLiteral("retry succeeded")} << QVariant();
        QTest::newRow("retry-after 30 waits the longest wait, 10 s")
            << QByteArrayList{"30"} << true << QList<int>{10000}
            << QStringList{line.arg(10).arg(1), QStringLiteral("retry succeeded")} << QVariant();
        QTest::newRow("retry-after 2.5 on the first attempt")
            << QByteArrayList{"2.5"} << true << QList<int>{2500}
            << QStringList{line.arg(QStringLiteral("2.5")).arg(1), QStringLiteral("retry succeeded")} << QVariant();
        QTest::newRow("retry-after 0.5 on the third attempt waits 4 s")
            << QByteArrayList{"-", "-", "0.5"} << true << QList<int>{1000, 2000, 4000}
            << QStringList{line.arg(1).arg(1), line.arg(2).arg(2), line.arg(4).arg(3),
                           QStringLiteral("retry succeeded")}
            << QVariant();
        // The date is 7 s after fakeNow, and the row expects a 7,000 ms wait. A date already past,
        // a negative number or text such as "soon" leaves the plain 1,000 ms.
        QTest::newRow("an HTTP date 7 s ahead")
            << QByteArrayList{"Fri, 14 Mar 2025 09:27:00 GMT"} << true << QList<int>{7000}
            << QStringList{line.arg(7).arg(1), QStringLiteral("retry succeeded")} << QVariant();
        QTest::newRow("an HTTP date in the past adds nothing")
            << QByteArrayList{"Wed, 21 Oct 2015 07:28:00 GMT"} << true << QList<int>{1000}
            << QStringList{line.arg(1).arg(1), QStringLiteral("retry succeeded")} << QVariant();
        QTest::newRow("a negative number adds nothing")
            << QByteArrayList{"-20"} << true << QList<int>{1000}
            << QStringList{line.arg(1).arg(1), QStringLiteral("retry succeeded")} << QVariant();
        QTest::newRow("text that is neither adds nothing")
            << QByteArrayList{"soon"} << true << QList<int>{1000}
            << QStringList{line.arg(1).arg(1), QStringLiteral("retry succeeded")} << QVariant();
    }

    // For each expected wait, the retry timer on the fixture's clock must exist with one request
    // sent so far. It must still be running 1 ms before the wait ends and be gone once the wait is
    // over. The logged lines must match and be at Info level.
    void retriesRateLimitedRequests()
    {
        QFETCH(QByteArrayList, retryAfters);
        QFETCH(bool, succeedsAfterwards);
        QFETCH(QList<int>, waits);
        QFETCH(QStringList, logged);
        QFETCH(QVariant, finalRetryAfter);

        ServiceTestFixture f;
        // Collects the trace entries written while the test runs, for the category checks at the
        // end.
        ScopedTraceCapture capture;
        // One queued 429 per entry. Once they are used up, later sends to /v1/user get the
        // server's ordinary user reply, which the success rows decode.
        for (const QByteArray &retryAfter : retryAfters)
            f.server.enqueueReply("GET", QStringLiteral("/v1/user"),
                                  ScriptedReply::rateLimited(retryAfter == "-" ? std::nullopt
                                                                               : std::optional(retryAfter)));
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/user"), validKey, result.setter());
        for (qsizetype i = 0; i < waits.size(); ++i) {
            QUILLORA_WAIT_FOR(f.clock.activeTimerCount() == 1);
            QCOMPARE(f.server.requestCount(QStringLiteral("/v1/user")), i + 1);
            f.clock.advance(std::chrono::milliseconds(waits[i] - 1));
            QCOMPARE(f.clock.activeTimerCount(), 1); // not sent a moment early
            f.clock.advance(1ms);
            QCOMPARE(f.clock.activeTimerCount(), 0);
        }
        QUILLORA_WAIT_FOR(result.arrived());
        // Every wait is followed by one more send, so three waits mean four requests.
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/user")), waits.size() + 1);
        // Every send is the same request.
        for (const RecordedRequest &request : f.server.requests())
            QCOMPARE(request.header("xi-api-key"), validKey.toUtf8());
        QCOMPARE(capture->messagesInCategory(QStringLiteral("elevenlabs.rate_limit")), logged);
        for (const TraceEntry &entry : capture->entriesInCategory(QStringLiteral("elevenlabs.rate_limit")))
            QCOMPARE(entry.level, LogLevel::Info);

        if (succeedsAfterwards) {
            QVERIFY(result.value->has_value());
            QCOMPARE(ElevenLabsUser::decode(**result.value)->userId, QStringLiteral("1234567890"));
        } else {
            // elevenLabsError() returns a pointer that is checked for null before use. A transport
            // error would carry none.
            const ElevenLabsError *error = result.value->error().elevenLabsError();
            QVERIFY(error);
            QCOMPARE(error->kind(), ElevenLabsError::Kind::RateLimited);
            // Only the last 429's Retry-After is reported. The "-" rows carry none, so the error
            // has no value there.
            QCOMPARE(error->retryAfter().has_value(), finalRetryAfter.isValid());
            if (finalRetryAfter.isValid())
                QCOMPARE(*error->retryAfter(), finalRetryAfter.toDouble());
        }
    }

    // Cancelling while the client waits to retry must report a cancellation, but only later and
    // never inside cancel() itself. No further send may follow, even after 60 s of clock, and the
    // call counts as finished.
    void cancellingDuringTheWaitEndsTheRequest()
    {
        ServiceTestFixture f;
        f.server.enqueueReply("GET", QStringLiteral("/v1/user"), ScriptedReply::rateLimited());
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        const ServiceCall call = service->get(QStringLiteral("/v1/user"), validKey, result.setter());
        QUILLORA_WAIT_FOR(f.clock.activeTimerCount() == 1);
        call.cancel();
        QVERIFY(!result.arrived()); // reported later, never inside cancel()
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().isCancelled());
        f.clock.advance(60s);
        QVERIFY(!waitUntil([&] { return f.server.requestCount(QStringLiteral("/v1/user")) > 1; }, 200));
        QVERIFY(call.isFinished());
    }

    // A dropped connection on a GET ends the request at once. One request, no retry timer, and a
    // non-empty transport description.
    void transportFailuresAreNotRetried()
    {
        ServiceTestFixture f;
        f.server.setRoute("GET", QStringLiteral("/v1/user"), [](const RecordedRequest &) { return ScriptedReply::dropped(); });
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/user"), validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().transport());
        QVERIFY(!result.value->error().description().isEmpty());
        QCOMPARE(f.clock.activeTimerCount(), 0);
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/user")), 1);
    }

    void aPostIsSentOnceWhenTheConnectionClosesBeforeAnAnswer()
    {
        // A generation the service took but could not answer must not be
        // made (and billed) a second time behind the caller's back.
        ServiceTestFixture f;
        const QString path = QStringLiteral("/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM");
        f.server.setRoute("POST", path, [](const RecordedRequest &) { return ScriptedReply::dropped(); });
        auto service = f.makeService();
        // A first exchange leaves a kept connection, the kind a request is
        // sent again on when it dies under it.
        f.server.enqueueReply("GET", QStringLiteral("/v1/first"), ScriptedReply::json(200, QJsonObject()));
        Arrival<ElevenLabsService::DataResult> first;
        send(*service, "GET", QStringLiteral("/v1/first"), first.setter());
        QUILLORA_WAIT_FOR(first.arrived());
        QVERIFY(*first.value);
        Arrival<ElevenLabsService::DataResult> result;
        // The query string is added to the route's path. The request count on the path without the
        // query must still be one.
        service->post(path + QStringLiteral("?output_format=mp3_44100_128"), validKey, "application/json",
                      R"({"text":"Hello."})", result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().transport());
        QCOMPARE(result.value->error().description(),
                 QStringLiteral("The connection to the server closed before it answered."));
        // One request and no retry timer: the dropped POST was not sent again, neither by the
        // client nor on a fresh connection.
        QCOMPARE(f.server.requestCount(path), 1);
        QCOMPARE(f.clock.activeTimerCount(), 0);
    }

    // "speech" relative to "/v1/old-speech" resolves to "/v1/speech", so every row lands on the
    // same route. 307 and 308 both keep the method and the body.
    void aRedirectedPostIsSentOnceMoreWithItsBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location"); // "@" stands for the service's base URL
        QTest::newRow("307 to an absolute URL") << 307 << QByteArray("@/v1/speech");
        QTest::newRow("307 to an absolute path") << 307 << QByteArray("/v1/speech");
        QTest::newRow("308 to an absolute path") << 308 << QByteArray("/v1/speech?output_format=mp3_44100_128");
        QTest::newRow("307 relative to the folder") << 307 << QByteArray("speech");
    }

    void aRedirectedPostIsSentOnceMoreWithItsBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        ServiceTestFixture f;
        const QByteArray body = R"({"text":"Hello."})";
        f.server.setRoute("POST", QStringLiteral("/v1/old-speech"),
                          [&](const RecordedRequest &) {
                              // The lambda copies `location` before replace(), which edits in
                              // place. Every call of the route then builds its redirect from the
                              // unchanged fetched value.
                              return ScriptedReply::redirect(
                                  status, QByteArray(location).replace("@", f.server.baseURL().toUtf8()));
                          });
        f.server.setRoute("POST", QStringLiteral("/v1/speech"), [](const RecordedRequest &request) {
            return ScriptedReply::json(200, QJsonObject{{"received", QString::fromUtf8(request.body)}});
        });
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->post(QStringLiteral("/v1/old-speech"), validKey, "application/json", body, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY2(result.value->has_value(), qPrintable(result.value->error().description()));
        // The first request is the redirected one and the second its follow-up. That follow-up
        // must still be a POST and carry the same JSON bytes.
        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(f.server.requests().value(1).method, QByteArray("POST"));
        QCOMPARE(f.server.requests().value(1).body, body);
    }

    void redirectLoopsEndAfterFiveHops_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }

    // Every reply redirects back to /v1/loop, with 302 for GET and 307 for POST, so both methods
    // are followed. After the first request and five hops, the sixth redirect is refused with its
    // own message.
    void redirectLoopsEndAfterFiveHops()
    {
        QFETCH(QByteArray, method);
        ServiceTestFixture f;
        f.server.setRoute(method, QStringLiteral("/v1/loop"), [&](const RecordedRequest &) {
            return ScriptedReply::redirect(method == "GET" ? 302 : 307, f.server.baseURL().toUtf8() + "/v1/loop");
        });
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        send(*service, method, QStringLiteral("/v1/loop"), result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(!*result.value);
        // The first request and five hops.
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/loop")), 6);
        QCOMPARE(result.value->error().description(),
                 QStringLiteral("The server redirected the request too many times."));
    }

    // Two transport failures, each with its own text. A connection dropped after the request was
    // sent, and a connection that could not be made at all.
    void transportFailuresAreToldInPlainWords()
    {
        ServiceTestFixture f;
        f.server.setRoute("GET", QStringLiteral("/v1/user"), [](const RecordedRequest &) { return ScriptedReply::dropped(); });
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> dropped;
        service->get(QStringLiteral("/v1/user"), validKey, dropped.setter());
        QUILLORA_WAIT_FOR(dropped.arrived());
        QCOMPARE(dropped.value->error().description(),
                 QStringLiteral("The connection to the server closed before it answered."));

        // A port nobody listens on.
        QTcpServer closed;
        // Listening on port 0 lets the system pick a free port. Closing the server leaves that
        // port with nobody listening, so the connect below is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        // The base URL is read when a service is made, so a second service is built after the
        // preference changes.
        f.preferences->setString(PreferenceKey::speechServiceBaseURL, QStringLiteral("http://127.0.0.1:%1").arg(port));
        auto refused = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        refused->get(QStringLiteral("/v1/user"), validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QCOMPARE(result.value->error().description(), QStringLiteral("Couldn't connect to the server."));
    }

    void errorRepliesOverHttp_data()
    {
        // `kind` indexes the replies array in errorRepliesOverHttp. Index 5, the malformed reply,
        // has no row here; aReplyThatIsNotJsonFailsAsUnreadable covers it.
        QTest::addColumn<int>("kind"); // 0 quota, 1 permissions, 2 validation, 3 server text, 4 html 500, 5 malformed, 6 unauthorized, 7 bad request
        QTest::addColumn<QString>("description");
        QTest::newRow("401 quota") << 0 << QStringLiteral("This request exceeds your quota of 10000.");
        QTest::newRow("401 permission")
            << 1
            << QStringLiteral("This API key is missing the user_read permission. Edit the key at elevenlabs.io and "
                              "switch on the five permissions listed at quillora.app/guide#connect-elevenlabs.");
        QTest::newRow("422 validation list") << 2 << QStringLiteral("HTTP error 422");
        QTest::newRow("500 with a text detail") << 3 << QStringLiteral("HTTP error 500: upstream timed out");
        QTest::newRow("500 with an HTML body") << 4 << QStringLiteral("HTTP error 500");
        QTest::newRow("401 invalid key") << 6 << QStringLiteral("Invalid API key");
        QTest::newRow("400 with a message") << 7 << QStringLiteral("HTTP error 400: Text is too long.");
    }

    void errorRepliesOverHttp()
    {
        QFETCH(int, kind);
        QFETCH(QString, description);
        ServiceTestFixture f;
        // The order of this array must match the kind numbers in the column comment above.
        const ScriptedReply replies[] = {
            ScriptedReply::quotaExceeded(QStringLiteral("This request exceeds your quota of 10000.")),
            ScriptedReply::missingPermissions(QStringLiteral("user_read")),
            ScriptedReply::validationError(QStringLiteral("field required")),
            ScriptedReply::serverError(QStringLiteral("upstream timed out")),
            ScriptedReply::htmlError(500),
            ScriptedReply::malformedJson(),
            ScriptedReply::unauthorized(),
            ScriptedReply::serviceError(400, QStringLiteral("invalid_request"), QStringLiteral("Text is too long.")),
        };
        f.server.enqueueReply("GET", QStringLiteral("/v1/user"), replies[kind]);
        auto service = f.makeService();
        // fetchUser decodes the reply into an ElevenLabsUser. An error reply must fail before any
        // decoding, and after a single request.
        Arrival<Result<ElevenLabsUser, ServiceError>> result;
        service->fetchUser(validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(!result.value->has_value());
        QCOMPARE(result.value->error().description(), description);
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/user")), 1);
    }

    // A reply that is not JSON is a decoding failure, not an HTTP or transport one, and carries
    // the fixed text below.
    void aReplyThatIsNotJsonFailsAsUnreadable()
    {
        ServiceTestFixture f;
        f.server.enqueueReply("GET", QStringLiteral("/v1/user"), ScriptedReply::malformedJson());
        auto service = f.makeService();
        Arrival<Result<ElevenLabsUser, ServiceError>> result;
        service->fetchUser(validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->error().decodingError());
        QCOMPARE(result.value->error().description(),
                 QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    }

    // A 204 has no body, so success with an empty QByteArray is the only sensible result; it must
    // not count as a failure.
    void aNoContentReplyIsAnEmptySuccess()
    {
        ServiceTestFixture f;
        ScriptedReply noContent;
        noContent.status = 204;
        f.server.enqueueReply("GET", QStringLiteral("/v1/user"), noContent);
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(QStringLiteral("/v1/user"), validKey, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(result.value->has_value());
        QVERIFY((*result.value)->isEmpty());
    }

    // Three addresses the client must not use, plus a key holding CR LF. The first is a path with
    // a space, the second plain http to a host other than loopback, the third https with no host.
    // Each must fail before anything is sent.
    void refusedAddressesSendNothing_data()
    {
        QTest::addColumn<QString>("baseURL"); // "" = the loopback server
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("description");
        QTest::newRow("not a URL") << QString() << QStringLiteral("/v1/voices/a b") << validKey
                                   << QStringLiteral("Invalid URL");
        QTest::newRow("plain HTTP to another host")
            << QStringLiteral("http://api.elevenlabs.io") << QStringLiteral("/v1/user") << validKey
            << QStringLiteral("Invalid URL");
        QTest::newRow("no host") << QStringLiteral("https://") << QStringLiteral("/v1/user") << validKey
                                 << QStringLiteral("Invalid URL");
        QTest::newRow("a key with a line break")
            << QString() << QStringLiteral("/v1/user") << validKey + QStringLiteral("\r\nX-Injected: 1")
            << QStringLiteral("Invalid API key");
    }

    void refusedAddressesSendNothing()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, description);
        ServiceTestFixture f;
        if (!baseURL.isEmpty())
            f.preferences->setString(PreferenceKey::speechServiceBaseURL, baseURL);
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        service->get(path, key, result.setter());
        // The failure is reported later, not inside get(). Callers may therefore rely on the
        // completion never running before get() returns.
        QVERIFY(!result.arrived());
        QUILLORA_WAIT_FOR(result.arrived());
        QCOMPARE(result.value->error().description(), description);
        // The server must see no request within 100 ms of the refusal.
        QVERIFY(!waitUntil([&] { return !f.server.requests().isEmpty(); }, 100));
    }

    // The service address, the same with a trailing slash (no double slash must appear), and two
    // loopback forms over plain http.
    void acceptedAddresses_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the service") << QStringLiteral("https://api.elevenlabs.io")
                                     << QStringLiteral("https://api.elevenlabs.io/v1/user?x=1");
        QTest::newRow("trailing slash") << QStringLiteral("https://api.elevenlabs.io/")
                                        << QStringLiteral("https://api.elevenlabs.io/v1/user?x=1");
        QTest::newRow("loopback by name") << QStringLiteral("http://localhost:8080")
                                          << QStringLiteral("http://localhost:8080/v1/user?x=1");
        QTest::newRow("IPv6 loopback") << QStringLiteral("http://[::1]:8080")
                                       << QStringLiteral("http://[::1]:8080/v1/user?x=1");
    }

    void acceptedAddresses()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, expected);
        ServiceTestFixture f;
        f.preferences->setString(PreferenceKey::speechServiceBaseURL, baseURL);
        auto service = f.makeService();
        // makeRequest builds the request without sending it, so the URL and defaults can be read
        // directly. The key "k" only needs to be non-empty.
        const auto request = service->makeRequest(QStringLiteral("/v1/user?x=1"), QStringLiteral("k"));
        QVERIFY(request.has_value());
        QCOMPARE(request->url.toString(), expected);
        // The 60 s here is the same answer time-out that aServiceThatDoesNotAnswerInTimeSaysSo
        // measures.
        QCOMPARE(request->answerTimeout, std::chrono::milliseconds(60000));
        QCOMPARE(request->method, QByteArray("GET"));
    }

    // With shared preferences that hold no base URL, the service points at the public API and uses
    // the shared HttpTransport. The preferences file lives in a temporary directory so the test
    // writes nothing to the user's own settings.
    void theDefaultAddressIsTheService()
    {
        QTemporaryDir dir;
        Preferences::setShared(std::make_shared<Preferences>(dir.filePath(QStringLiteral("p.ini"))));
        ElevenLabsService service(false);
        QCOMPARE(service.baseURL(), QStringLiteral("https://api.elevenlabs.io"));
        QCOMPARE(&service.transport(), &HttpTransport::shared());
        // Drops the shared preferences before `dir` goes out of scope and deletes their file.
        Preferences::setShared(nullptr);
    }

    // A 307 to the same origin is followed, and the followed request still carries the key.
    void redirectsStayWithinTheOrigin()
    {
        ServiceTestFixture f;
        // Same origin: followed, with the key.
        f.server.enqueueReply("GET", QStringLiteral("/v1/old-user"),
                              ScriptedReply::redirect(307, f.server.baseURL().toUtf8() + "/v1/user"));
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> same;
        service->get(QStringLiteral("/v1/old-user"), validKey, same.setter());
        QUILLORA_WAIT_FOR(same.arrived());
        // When it fails (it has, rarely, in a full run on two cores), the
        // requests the stand-in saw tell which side ended the exchange.
        QStringList seen;
        // Lists every request the server saw, as method and target. The failure message can then
        // show which side ended the exchange.
        for (const RecordedRequest &request : f.server.requests())
            seen << QString::fromLatin1(request.method + ' ' + request.target);
        QVERIFY2(same.value->has_value(),
                 qPrintable(same.value->error().description() + QStringLiteral("; the stand-in saw: ")
                            + seen.join(QStringLiteral(", "))));
        QCOMPARE(f.server.requests(QStringLiteral("/v1/user")).value(0).header("xi-api-key"), validKey.toUtf8());
    }

    // "@" becomes the other server's base URL. "~" becomes this server's port, so the https row
    // differs from the origin only in scheme.
    void redirectsThatAreNotFollowedSayWhy_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location"); // "@": the other origin's base URL; "~": this one's port
        QTest::newRow("GET to another origin") << QByteArray("GET") << 302 << QByteArray("@/v1/user");
        QTest::newRow("POST to another origin") << QByteArray("POST") << 307 << QByteArray("@/v1/speech");
        QTest::newRow("POST to another scheme") << QByteArray("POST") << 308 << QByteArray("https://127.0.0.1:~/v1/speech");
        // A POST turned into a GET, or its body sent where it was not meant to go.
        for (const int status : {301, 302, 303})
            QTest::addRow("POST, %d within the origin", status) << QByteArray("POST") << status << QByteArray("/v1/speech");
    }

    // The other server accepts the key, so a followed redirect would have succeeded there. Its
    // empty request list is what proves nothing went to it. This server must see only the first
    // request.
    void redirectsThatAreNotFollowedSayWhy()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        ServiceTestFixture f;
        LoopbackSpeechService elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setAcceptedKeys({validKey});
        const QString path = QStringLiteral("/v1/moved");
        // Only one of the two placeholders appears in any row, so the order of the two
        // replacements does not matter.
        location.replace("@", elsewhere.baseURL().toUtf8()).replace("~", QByteArray::number(f.server.port()));
        f.server.enqueueReply(method, path, ScriptedReply::redirect(status, location));
        auto service = f.makeService();
        Arrival<ElevenLabsService::DataResult> result;
        send(*service, method, path, result.setter());
        QUILLORA_WAIT_FOR(result.arrived());
        QVERIFY(!*result.value);
        QCOMPARE(result.value->error().description(),
                 QStringLiteral("The server redirected the request to an address that isn't allowed."));
        QCOMPARE(f.server.requests().size(), 1);
        QVERIFY(!waitUntil([&] { return !elsewhere.requests().isEmpty(); }, 200));
    }

    // One request is held by the server and the other waits on a 429 retry timer when the service
    // is destroyed. Releasing the held reply and moving the clock 10 s must trigger no callback
    // and no new send.
    void aClientThatGoesAwayReportsNothing()
    {
        ServiceTestFixture f;
        f.server.setHolding(QStringLiteral("/v1/user"), true);
        auto service = f.makeService();
        bool called = false;
        service->get(QStringLiteral("/v1/user"), validKey, [&](ElevenLabsService::DataResult) { called = true; });
        f.server.enqueueReply("GET", QStringLiteral("/v1/voices"), ScriptedReply::rateLimited());
        service->get(QStringLiteral("/v1/voices"), validKey, [&](ElevenLabsService::DataResult) { called = true; });
        // The 429 is queued before the second get(), so the voice list's first reply is the
        // rate-limited one.
        QUILLORA_WAIT_FOR(f.server.heldCount(QStringLiteral("/v1/user")) == 1 && f.clock.activeTimerCount() == 1);
        service.reset();
        f.server.releaseHeld(QStringLiteral("/v1/user"));
        f.clock.advance(10s);
        QVERIFY(!waitUntil([&] { return called; }, 200));
        QCOMPARE(f.server.requestCount(QStringLiteral("/v1/voices")), 1);
    }

    // Status 0 means no status at all, and a null body means no body. The rows pin which detail
    // text reaches the user. A 401 quota shows its message alone, and a 403 quota becomes an HTTP
    // error. A top-level "message" and a list detail give no text.
    void validatesReplies_data()
    {
        QTest::addColumn<int>("status"); // 0 = not an HTTP reply
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description"); // empty = success

        const QByteArray quota = R"({"detail":{"status":"quota_exceeded","message":"You have 5 credits left."}})";
        QTest::newRow("not HTTP") << 0 << QByteArray() << QStringLiteral("Invalid response from server");
        QTest::newRow("200") << 200 << QByteArray("{}") << QString();
        QTest::newRow("299") << 299 << QByteArray() << QString();
        QTest::newRow("204 empty") << 204 << QByteArray() << QString();
        QTest::newRow("401 quota") << 401 << quota << QStringLiteral("You have 5 credits left.");
        QTest::newRow("403 quota is an HTTP error")
            << 403 << quota << QStringLiteral("HTTP error 403: You have 5 credits left.");
        QTest::newRow("401 quota without message")
            << 401 << QByteArray(R"({"detail":{"status":"quota_exceeded"}})") << QStringLiteral("Invalid API key");
        QTest::newRow("401 missing permission named")
            << 401
            << QByteArray(R"({"detail":{"status":"missing_permissions","message":"The API key you used is missing the permission voices_read to execute this operation."}})")
            << QStringLiteral("This API key is missing the voices_read permission. Edit the key at elevenlabs.io "
                              "and switch on the five permissions listed at quillora.app/guide#connect-elevenlabs.");
        QTest::newRow("401 missing permission without message")
            << 401 << QByteArray(R"({"detail":{"status":"missing_permissions"}})")
            << QStringLiteral("This API key is missing a permission. Edit the key at elevenlabs.io and switch on "
                              "the five permissions listed at quillora.app/guide#connect-elevenlabs.");
        QTest::newRow("401 empty") << 401 << QByteArray() << QStringLiteral("Invalid API key");
        QTest::newRow("401 not JSON") << 401 << QByteArray("<html>") << QStringLiteral("Invalid API key");
        QTest::newRow("401 other status")
            << 401 << QByteArray(R"({"detail":{"status":"invalid_api_key","message":"Invalid API key"}})")
            << QStringLiteral("Invalid API key");
        QTest::newRow("401 status not text")
            << 401 << QByteArray(R"({"detail":{"status":7,"message":"m"}})") << QStringLiteral("Invalid API key");
        QTest::newRow("500 text detail") << 500 << QByteArray(R"({"detail":"boom"})")
                                         << QStringLiteral("HTTP error 500: boom");
        QTest::newRow("500 html") << 500 << QByteArray("<html><body>oops</body></html>")
                                  << QStringLiteral("HTTP error 500");
        QTest::newRow("400 top-level message ignored")
            << 400 << QByteArray(R"({"message":"top"})") << QStringLiteral("HTTP error 400");
        QTest::newRow("422 list detail")
            << 422 << QByteArray(R"({"detail":[{"loc":["body"],"msg":"bad","type":"value_error"}]})")
            << QStringLiteral("HTTP error 422");
        QTest::newRow("404 detail object without message")
            << 404 << QByteArray(R"({"detail":{"status":"not_found"}})") << QStringLiteral("HTTP error 404");
        // The detail message is passed through as it is, markup included.
        QTest::newRow("402 detail message") << 402 << QByteArray(R"({"detail":{"message":"Pay up <b>now</b>"}})")
                                            << QStringLiteral("HTTP error 402: Pay up <b>now</b>");
    }

    void validatesReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        const auto outcome = ElevenLabsService::validate(
            response(status == 0 ? std::nullopt : std::optional(status)),
            body.isNull() ? std::nullopt : std::optional(body), fakeNow);
        if (description.isEmpty()) {
            QVERIFY(outcome.has_value());
        } else {
            QVERIFY(!outcome.has_value());
            QCOMPARE(outcome.error().errorDescription(), description);
        }
    }

    // A 429 carrying "retry-after: 12" becomes a rate-limited error holding 12.0. The header name
    // is lower case here, while readsRetryAfter uses "Retry-After", so the lookup ignores case.
    void aRateLimitedReplyCarriesItsWait()
    {
        const auto outcome = ElevenLabsService::validate(response(429, {{"retry-after", "12"}}), std::nullopt, fakeNow);
        QCOMPARE(outcome.error(), ElevenLabsError::rateLimited(12.0));
        QCOMPARE(outcome.error().errorDescription(),
                 QStringLiteral("ElevenLabs is busy right now\n\nThis request was rate-limited by ElevenLabs. "
                                "Please wait a moment and try again. If this keeps happening, your account may "
                                "be hitting concurrency limits. Check your plan at elevenlabs.io."));
    }

    // A number is read after trimming blanks, and a plus sign or an exponent is accepted. Negative
    // values and "nan" become 0. An HTTP date 30 s after fakeNow reads as 30 in either case, while
    // a past one reads as 0. Trailing text, a decimal comma, an impossible date and ISO form give
    // no value.
    void readsRetryAfter_data()
    {
        QTest::addColumn<QByteArray>("header"); // "(none)" = no header
        QTest::addColumn<QVariant>("seconds");
        QTest::newRow("none") << QByteArray("(none)") << QVariant();
        QTest::newRow("blank") << QByteArray(" \t ") << QVariant();
        QTest::newRow("whole") << QByteArray("30") << QVariant(30.0);
        QTest::newRow("padded fraction") << QByteArray("  2.5 ") << QVariant(2.5);
        QTest::newRow("plus sign") << QByteArray("+4") << QVariant(4.0);
        QTest::newRow("exponent") << QByteArray("1e1") << QVariant(10.0);
        QTest::newRow("negative") << QByteArray("-3") << QVariant(0.0);
        QTest::newRow("not a number") << QByteArray("nan") << QVariant(0.0);
        QTest::newRow("trailing text") << QByteArray("3s") << QVariant();
        QTest::newRow("comma decimal") << QByteArray("2,5") << QVariant();
        QTest::newRow("date ahead") << QByteArray("Fri, 14 Mar 2025 09:27:23 GMT") << QVariant(30.0);
        QTest::newRow("date ahead, lower case") << QByteArray("fri, 14 mar 2025 09:27:23 gmt") << QVariant(30.0);
        QTest::newRow("date past") << QByteArray("Fri, 14 Mar 2025 09:00:00 GMT") << QVariant(0.0);
        QTest::newRow("impossible date") << QByteArray("Fri, 31 Feb 2025 09:27:23 GMT") << QVariant();
        QTest::newRow("other form") << QByteArray("2025-03-14T09:27:23Z") << QVariant();
    }

    void readsRetryAfter()
    {
        QFETCH(QByteArray, header);
        QFETCH(QVariant, seconds);
        // A Content-Type header comes first, so the reader has to search the header list rather
        // than take its first entry.
        HeaderList headers{{"Content-Type", "application/json"}};
        if (header != "(none)")
            headers.append({"Retry-After", header});
        const std::optional<double> read = ElevenLabsService::parseRetryAfter(response(429, headers), fakeNow);
        QCOMPARE(read.has_value(), seconds.isValid());
        if (read)
            QCOMPARE(*read, seconds.toDouble());
    }

    // The name follows the exact, case-sensitive text "missing the permission " and runs over
    // letters, digits and underscores. It stops at a space, a period or a hyphen, and a marker
    // with nothing after it gives no name.
    void namesTheMissingPermission_data()
    {
        QTest::addColumn<QVariant>("message");
        QTest::addColumn<QVariant>("name");
        QTest::newRow("no text") << QVariant() << QVariant();
        QTest::newRow("no marker") << QVariant(QStringLiteral("missing permission x")) << QVariant();
        QTest::newRow("marker at end") << QVariant(QStringLiteral("missing the permission ")) << QVariant();
        QTest::newRow("name then space")
            << QVariant(QStringLiteral("You are missing the permission voices_read to do this")) << QVariant(QStringLiteral("voices_read"));
        QTest::newRow("name then period") << QVariant(QStringLiteral("missing the permission text_to_speech."))
                                          << QVariant(QStringLiteral("text_to_speech"));
        // Non-ASCII letters count as letters, so the name ends only at the hyphen.
        QTest::newRow("unicode letters and digits") << QVariant(QStringLiteral("missing the permission stimme_lesen2ä-x"))
                                                    << QVariant(QStringLiteral("stimme_lesen2ä"));
        QTest::newRow("case matters") << QVariant(QStringLiteral("Missing The Permission voices_read")) << QVariant();
    }

    void namesTheMissingPermission()
    {
        QFETCH(QVariant, message);
        QFETCH(QVariant, name);
        const auto read = ElevenLabsService::missingPermissionName(
            message.isValid() ? std::optional(message.toString()) : std::nullopt);
        QCOMPARE(read.has_value(), name.isValid());
        if (read)
            QCOMPARE(*read, name.toString());
    }

    // The fixed texts each error kind reports. A quota error shows its message alone, and an HTTP
    // error with an empty message shows just its status.
    void errorTextsAreFixed()
    {
        QCOMPARE(ElevenLabsError::invalidURL().errorDescription(), QStringLiteral("Invalid URL"));
        QCOMPARE(ElevenLabsError::invalidResponse().errorDescription(), QStringLiteral("Invalid response from server"));
        QCOMPARE(ElevenLabsError::unauthorized().errorDescription(), QStringLiteral("Invalid API key"));
        QCOMPARE(ElevenLabsError::quotaExceeded(QStringLiteral("q")).errorDescription(), QStringLiteral("q"));
        QCOMPARE(ElevenLabsError::httpError(503, QString()).errorDescription(), QStringLiteral("HTTP error 503"));
    }

    void thePaletteAndTheDefaults()
    {
        // The palette holds 20 colours. Four of them are checked within 1e-4 per channel, and each
        // must be fully opaque.
        const QList<QColor> &palette = ElevenLabsService::voiceColorPalette();
        QCOMPARE(palette.size(), 20);
        const auto near = [](const QColor &c, float r, float g, float b) {
            return qAbs(c.redF() - r) < 1e-4 && qAbs(c.greenF() - g) < 1e-4 && qAbs(c.blueF() - b) < 1e-4
                && c.alphaF() == 1.0f;
        };
        QVERIFY(near(palette[0], 0.90f, 0.24f, 0.24f));
        QVERIFY(near(palette[1], 0.11f, 0.62f, 0.46f));
        QVERIFY(near(palette[12], 0.92f, 0.38f, 0.15f));
        QVERIFY(near(palette[19], 0.72f, 0.42f, 0.60f));

        // A new service starts on palette[1] and "Voice 1", with no voice id, no key and session
        // epoch 0.
        ServiceTestFixture f;
        auto service = f.makeService();
        QCOMPARE(service->selectedVoiceColor(), palette[1]);
        QCOMPARE(service->selectedVoiceName(), QStringLiteral("Voice 1"));
        QCOMPARE(service->selectedVoiceId(), std::nullopt);
        QCOMPARE(service->apiKey(), QString());
        QCOMPARE(service->sessionEpoch(), 0);
        // The name the key is stored under in the keychain.
        QCOMPARE(ElevenLabsService::keychainKey(), QStringLiteral("elevenlabs_api_key"));
        // Without stored-key loading the keychain is not asked.
        QVERIFY(!waitUntil([&] { return !f.keychain->calls().isEmpty(); }, 50));
    }

    // The setter compares before it emits. Assigning the current default "Voice 1" emits nothing,
    // and a new name emits exactly once.
    void assigningAnEqualValueAnnouncesNothing()
    {
        ServiceTestFixture f;
        auto service = f.makeService();
        QSignalSpy nameChanged(service.get(), &ElevenLabsService::selectedVoiceNameChanged);
        service->setSelectedVoiceName(QStringLiteral("Voice 1"));
        QCOMPARE(nameChanged.size(), 0);
        service->setSelectedVoiceName(QStringLiteral("Narrator"));
        QCOMPARE(nameChanged.size(), 1);
    }

    // PCM access is given from "pro" upward and MP3 at 192 kbps from "creator" upward. Matching
    // ignores case, and the rows show that a tier text merely containing a qualifying name also
    // counts.
    void outputAccessFollowsTheTier_data()
    {
        QTest::addColumn<QString>("tier");
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("mp3At192");
        QTest::newRow("free") << QStringLiteral("free") << false << false;
        QTest::newRow("starter") << QStringLiteral("Starter") << false << false;
        QTest::newRow("creator") << QStringLiteral("creator") << false << true;
        QTest::newRow("pro") << QStringLiteral("pro") << true << true;
        QTest::newRow("upper case") << QStringLiteral("SCALE") << true << true;
        QTest::newRow("inside a word") << QStringLiteral("growing_business_2024") << true << true;
        QTest::newRow("enterprise") << QStringLiteral("enterprise") << true << true;
        QTest::newRow("substring of another word") << QStringLiteral("professional") << true << true;
    }

    // Before any account is known, PCM access is off and MP3 at 192 kbps is allowed. After
    // connecting with the key, against a server reporting the row's tier and no voices, both
    // follow the tier.
    void outputAccessFollowsTheTier()
    {
        QFETCH(QString, tier);
        QFETCH(bool, access);
        QFETCH(bool, mp3At192);
        ServiceTestFixture f;
        f.server.setTier(tier);
        f.server.setVoices({});
        auto service = f.makeService();
        QVERIFY(!service->hasPCMAccess());
        QVERIFY(service->canUseMP3At192kbps()); // no account known: the user's choice stands
        service->setApiKey(validKey);
        bool done = false;
        service->connect(true, [&] { done = true; });
        QUILLORA_WAIT_FOR(done);
        QCOMPARE(service->hasPCMAccess(), access);
        QCOMPARE(service->canUseMP3At192kbps(), mp3At192);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication with no GUI. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestElevenLabsService)
#include "tst_ElevenLabsService.moc"
