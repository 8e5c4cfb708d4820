// The HTTP transport against a loopback HTTP/1.1 server: when a reply counts
// as whole, bounds that hold as bytes arrive, bodies that go out once and
// never complete from a file that changed, and transfers that end early.

#include "platform/net/HttpTransport.h"
#include "support/EventWait.h"
#include "platform/testing/HttpTransportTestAccess.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTlsServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

const QString thingPath = QStringLiteral("/v1/thing");

ScriptedReply bodyReply(QByteArray body)
{
    ScriptedReply reply;
    reply.contentType = "application/octet-stream";
    reply.body = std::move(body);
    return reply;
}

ScriptedReply chunkedReply(QByteArray body, qsizetype chunk)
{
    ScriptedReply reply = bodyReply(std::move(body));
    reply.chunked = true;
    reply.pieceSize = chunk;
    return reply;
}

// A body of distinct bytes, so that a piece out of place shows.
QByteArray patternedBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Takes a body in place of the transfer's memory, counting what it took.
class CountingSink final : public HttpBodySink {
public:
    bool begin(int, const HttpHeaders &, std::optional<qint64>, std::function<void()>) override { return true; }
    bool take(QByteArrayView bytes) override
    {
        taken.append(bytes);
        return true;
    }
    void restart() override { taken.clear(); }
    void end(bool) override {}

    QByteArray taken;
};

// `body` in chunks of `chunk` bytes, with the terminator.
QByteArray inChunks(const QByteArray &body, qsizetype chunk)
{
    QByteArray wire;
    for (qsizetype at = 0; at < body.size(); at += chunk) {
        const QByteArray piece = body.mid(at, chunk);
        wire += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return wire + "0\r\n\r\n";
}

bool writeBodyFile(const QString &location, const QByteArray &bytes)
{
    QFile file(location);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestHttpTransport : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<HttpTransport> transport;

    HttpRequest get(const QString &target = thingPath) const
    {
        HttpRequest request;
        request.url = QUrl(server->baseURL() + target);
        return request;
    }

    // Starts the request and waits for its end; finished() came exactly once.
    std::unique_ptr<HttpTransfer> run(HttpRequest request)
    {
        std::unique_ptr<HttpTransfer> transfer(transport->start(std::move(request)));
        QSignalSpy finished(transfer.get(), &HttpTransfer::finished);
        if (!waitUntil([&] { return !finished.isEmpty(); }))
            return nullptr;
        processPendingEvents();
        return finished.size() == 1 ? std::move(transfer) : nullptr;
    }

private slots:
    void init()
    {
        server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(server->listen());
        transport = std::make_unique<HttpTransport>();
    }

    void cleanup()
    {
        transport.reset();
        server.reset();
    }

    void aReplyIsWholeOnlyWhereItsProtocolSaysItEnded_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<HttpFailure>("failure");
        QTest::addColumn<bool>("whole");
        const QByteArray body = patternedBytes(100'000);
        const ScriptedReply plain = bodyReply(body);
        const ScriptedReply chunked = chunkedReply(body, 4096);
        ScriptedReply unframed = plain;
        unframed.unframed = true;
        ScriptedReply noContent;
        noContent.status = 204;
        noContent.declaredLength = 12;
        QTest::newRow("at its Content-Length") << plain << HttpFailure::None << true;
        QTest::newRow("short of its Content-Length") << ScriptedReply::cut(plain, 2'000) << HttpFailure::CutOff << false;
        QTest::newRow("the head alone") << ScriptedReply::cut(plain, 0) << HttpFailure::CutOff << false;
        QTest::newRow("at the chunked terminator") << chunked << HttpFailure::None << true;
        QTest::newRow("in one chunk") << chunkedReply(body, 0) << HttpFailure::None << true;
        QTest::newRow("closed between two chunks") << ScriptedReply::cut(chunked, 8 * 4096) << HttpFailure::CutOff << false;
        QTest::newRow("closed inside a chunk") << ScriptedReply::cut(chunked, 8 * 4096 + 100) << HttpFailure::CutOff << false;
        // Neither framing: it ends where the connection closes, as a cut would.
        QTest::newRow("unframed") << unframed << HttpFailure::None << false;
        // The protocol is the connection's, whatever the status line says.
        ScriptedReply claimingHttp2 = unframed;
        claimingHttp2.statusLineProtocol = "HTTP/2";
        QTest::newRow("unframed, its status line saying HTTP/2") << claimingHttp2 << HttpFailure::None << false;
        QTest::newRow("no body by its status") << noContent << HttpFailure::None << true;
        QTest::newRow("closed before any head") << ScriptedReply::dropped() << HttpFailure::ClosedBeforeAnswer << false;
    }

    void aReplyIsWholeOnlyWhereItsProtocolSaysItEnded()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(HttpFailure, failure);
        QFETCH(bool, whole);
        server->enqueueReply("GET", thingPath, reply);
        const auto transfer = run(get());
        QVERIFY(transfer);
        QCOMPARE(transfer->failure(), failure);
        QCOMPARE(transfer->isWhole(), whole);
        QCOMPARE(server->requestCount(thingPath), 1);
        if (reply.dropConnection) {
            QCOMPARE(transfer->status(), std::nullopt);
            return;
        }
        QCOMPARE(transfer->status(), reply.status);
        QCOMPARE(transfer->httpVersion(), 1);
        const QByteArray sent = reply.body.left(reply.cutAfter.value_or(reply.body.size()));
        QCOMPARE(transfer->bytesReceived(), sent.size());
        QCOMPARE(transfer->takeBody(), sent);
        QVERIFY(transfer->takeBody().isEmpty());
    }

    // What a request holds never exceeds its bound by more than a buffer,
    // whatever its head says: the transfer ends as the bytes pass it, long
    // before the server has sent what it would.
    void aBoundHoldsAsBytesArrive_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<HttpFailure>("failure");
        const qint64 bound = 1 << 20;
        ScriptedReply declared = bodyReply("{}");
        declared.declaredLength = 200'000'000;
        ScriptedReply streamed = bodyReply(QByteArray(32 << 20, 'x'));
        streamed.pieceSize = 256 << 10;
        QTest::newRow("a length over the bound, declared") << declared << HttpFailure::TooLarge;
        QTest::newRow("chunks past the bound") << chunkedReply(QByteArray(32 << 20, 'x'), 256 << 10)
                                               << HttpFailure::TooLarge;
        QTest::newRow("an unframed body past the bound") << [&] {
            ScriptedReply unframed = streamed;
            unframed.unframed = true;
            return unframed;
        }() << HttpFailure::TooLarge;
        QTest::newRow("chunks up to the bound exactly") << chunkedReply(QByteArray(bound, 'x'), 4096)
                                                        << HttpFailure::None;
        QTest::newRow("a length of the bound exactly") << bodyReply(QByteArray(bound, 'x')) << HttpFailure::None;
    }

    void aBoundHoldsAsBytesArrive()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(HttpFailure, failure);
        const qint64 bound = 1 << 20;
        qint64 sent = 0;
        connect(server.get(), &LoopbackHttpServer::replyBytesSent, this, [&sent](qint64 bytes) { sent += bytes; });
        server->enqueueReply("GET", thingPath, reply);
        HttpRequest request = get();
        request.largestReply = bound;
        std::unique_ptr<HttpTransfer> transfer(transport->start(request));
        qint64 mostHeld = 0;
        connect(transfer.get(), &HttpTransfer::bodyReceived, this, [&](qint64 total) {
            mostHeld = std::max(mostHeld, total);
            QCOMPARE(transfer->bytesReceived(), total);
        });
        QSignalSpy finished(transfer.get(), &HttpTransfer::finished);
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        QCOMPARE(transfer->failure(), failure);
        QVERIFY2(mostHeld <= bound, qPrintable(QString::number(mostHeld)));
        QVERIFY(transfer->bytesReceived() <= bound);
        if (failure == HttpFailure::None) {
            QVERIFY(transfer->isWhole());
            QCOMPARE(transfer->takeBody().size(), bound);
        } else {
            QVERIFY2(sent < reply.body.size() / 2 + 4096, qPrintable(QString::number(sent)));
        }
    }

    // A reply of tens of megabytes from a server that sends as fast as the
    // link goes (on a thread of its own: the link stays full whatever this
    // thread does) leaves the thread that owns the transfer turning while
    // it comes: each turn of its event loop takes a share of the body, not
    // all the link holds.
    void aLargeReplyLeavesItsThreadTurning_data()
    {
        QTest::addColumn<bool>("intoSink");
        QTest::newRow("into memory") << false;
        QTest::newRow("into a sink") << true;
    }
    void aLargeReplyLeavesItsThreadTurning()
    {
        QFETCH(bool, intoSink);
        const QByteArray body = patternedBytes(40 << 20);
        QThread serverThread;
        serverThread.start();
        QObject onServerThread;
        onServerThread.moveToThread(&serverThread);
        const auto onServer = [&onServerThread](const std::function<void()> &work) {
            QMetaObject::invokeMethod(&onServerThread, work, Qt::BlockingQueuedConnection);
        };
        std::unique_ptr<LoopbackHttpServer> fast;
        QString baseURL;
        onServer([&] {
            fast = std::make_unique<LoopbackHttpServer>();
            if (fast->listen())
                baseURL = fast->baseURL();
            fast->enqueueReply("GET", thingPath, bodyReply(body));
        });
        QThread *here = QThread::currentThread();
        const auto stopServer = qScopeGuard([&] {
            onServer([&] {
                fast.reset();
                onServerThread.moveToThread(here);
            });
            serverThread.quit();
            serverThread.wait();
        });
        QVERIFY(!baseURL.isEmpty());

        HttpRequest request;
        request.url = QUrl(baseURL + thingPath);
        request.largestReply = body.size();
        const auto sink = std::make_shared<CountingSink>();
        if (intoSink)
            request.bodySink = sink;
        std::unique_ptr<HttpTransfer> transfer(transport->start(std::move(request)));
        // A timer of no interval times out once in every turn.
        qint64 atLastTurn = 0;
        qint64 mostInATurn = 0;
        int turns = 0;
        QTimer everyTurn;
        everyTurn.setInterval(0);
        connect(&everyTurn, &QTimer::timeout, this, [&] {
            const qint64 now = transfer->bytesReceived();
            mostInATurn = std::max(mostInATurn, now - atLastTurn);
            atLastTurn = now;
            ++turns;
        });
        everyTurn.start();
        QSignalSpy finished(transfer.get(), &HttpTransfer::finished);
        QVERIFY(waitUntil([&] { return !finished.isEmpty(); }, 120000));
        everyTurn.stop();
        mostInATurn = std::max(mostInATurn, transfer->bytesReceived() - atLastTurn);
        QCOMPARE(transfer->failure(), HttpFailure::None);
        QVERIFY(transfer->isWhole());
        QVERIFY((intoSink ? sink->taken : transfer->takeBody()) == body);
        // A share is a megabyte or so (with a piece of a receive buffer on
        // top, and perhaps a second share where the socket wakes the thread
        // in the same turn), whatever the link holds.
        QVERIFY2(mostInATurn <= (4 << 20),
                 qPrintable(QStringLiteral("%1 bytes in one turn, %2 turns").arg(mostInATurn).arg(turns)));
    }

    // A body in a transfer coding other than chunked is no reply: libcurl
    // would undo the coding unasked and end a coded stream that was cut as
    // if it had ended. The head stays readable.
    void aBodyInAnotherTransferCodingIsRefused_data()
    {
        QTest::addColumn<HeaderList>("codings");
        QTest::addColumn<QByteArray>("wire");
        const QByteArray coded = qCompress(patternedBytes(200'000)).mid(4);
        // The coded stream cut in half, its chunks whole to their end.
        const QByteArray cut = inChunks(coded.left(coded.size() / 2), 4096);
        QTest::newRow("deflate, chunked, the coded stream cut")
            << HeaderList{{"Transfer-Encoding", "deflate, chunked"}} << cut;
        QTest::newRow("gzip, chunked") << HeaderList{{"Transfer-Encoding", "gzip, chunked"}} << cut;
        QTest::newRow("deflate, then chunked in another header")
            << HeaderList{{"Transfer-Encoding", "deflate"}, {"Transfer-Encoding", "chunked"}} << cut;
    }
    void aBodyInAnotherTransferCodingIsRefused()
    {
        QFETCH(HeaderList, codings);
        QFETCH(QByteArray, wire);
        // The body as it goes on the wire, framed by hand; the connection
        // closes after it.
        ScriptedReply reply = bodyReply(wire);
        reply.unframed = true;
        reply.headers = codings;
        server->enqueueReply("GET", thingPath, reply);
        const auto transfer = run(get());
        QVERIFY(transfer);
        QCOMPARE(transfer->failure(), HttpFailure::UnknownTransferCoding);
        QVERIFY(!transfer->isWhole());
        QCOMPARE(transfer->status(), 200);
    }

    // A request's body goes out as stated: its head, the file's bytes read
    // as they go, its tail, with its length up front and no interim answer
    // waited for; a header with an empty value goes out empty.
    void aRequestGoesOutAsGiven()
    {
        const QString file = dir.filePath(QStringLiteral("given.bin"));
        const QByteArray content = patternedBytes(3 << 20);
        QVERIFY(writeBodyFile(file, content));
        server->setRoute("POST", thingPath, [](const RecordedRequest &) { return bodyReply("done"); });
        HttpRequest request = get(thingPath + QStringLiteral("?a=1&b=%20"));
        request.method = "POST";
        request.headers = {{"X-Empty", ""}, {"Content-Type", "application/x-thing"}, {"X-Key", "k 1"}};
        request.body = HttpRequestBody{"head:", file, content.size(), ":tail"};
        std::unique_ptr<HttpTransfer> transfer(transport->start(request));
        QList<qint64> progress;
        connect(transfer.get(), &HttpTransfer::uploadProgress, this, [&](qint64 sent, qint64 total) {
            QCOMPARE(total, request.body->size());
            progress.append(sent);
        });
        QSignalSpy finished(transfer.get(), &HttpTransfer::finished);
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QCOMPARE(transfer->takeBody(), QByteArray("done"));
        QCOMPARE(progress.value(progress.size() - 1), request.body->size());
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));

        const RecordedRequest received = server->requests().value(0);
        QCOMPARE(received.method, QByteArray("POST"));
        QCOMPARE(received.target, QByteArray("/v1/thing?a=1&b=%20"));
        QCOMPARE(received.header("X-Empty"), QByteArray(""));
        QCOMPARE(received.header("X-Key"), QByteArray("k 1"));
        QCOMPARE(received.header("Content-Type"), QByteArray("application/x-thing"));
        QCOMPARE(received.header("Content-Length"), QByteArray::number(request.body->size()));
        QCOMPARE(received.header("Expect"), std::nullopt);
        QCOMPARE(received.header("Accept-Encoding"), std::nullopt);
        QVERIFY(received.body == "head:" + content + ":tail");
    }

    // A file that holds other bytes than the request states never makes a
    // complete body: the transfer ends before the file part's last byte,
    // whether the file changed before the start or while it goes out.
    void aFileThatChangesNeverCompletesTheBody_data()
    {
        QTest::addColumn<qint64>("change"); // bytes cut (negative) or added
        QTest::addColumn<bool>("whileSending");
        QTest::newRow("shrank before the start") << qint64(-4096) << false;
        QTest::newRow("grew before the start") << qint64(1) << false;
        QTest::newRow("shrank while going out") << qint64(-(4 << 20)) << true;
        QTest::newRow("grew while going out") << qint64(1) << true;
    }

    void aFileThatChangesNeverCompletesTheBody()
    {
        QFETCH(qint64, change);
        QFETCH(bool, whileSending);
        // More than the buffers on the way hold while the server reads
        // nothing (the upload buffer, the socket's), so that the file's end
        // is still to be read.
        const qint64 stated = 16 << 20;
        const QString file = dir.filePath(QStringLiteral("recording.wav"));
        QVERIFY(writeBodyFile(file, QByteArray(stated, '\1')));
        const auto changeFile = [&] {
            QFile f(file);
            return change < 0 ? f.resize(stated + change)
                              : f.open(QIODevice::Append) && f.write(QByteArray(change, '\2')) == change;
        };
        server->setRoute("POST", thingPath, [](const RecordedRequest &) { return bodyReply("a take"); });
        qint64 arrived = 0;
        connect(server.get(), &LoopbackHttpServer::requestBytesRead, this, [&](qint64 bytes) { arrived += bytes; });
        server->setReadPace(0, 1ms);
        HttpRequest request = get();
        request.method = "POST";
        // A tail longer than the request's head: fewer bytes than the body
        // holds arrive only when the body never completed.
        request.body = HttpRequestBody{"--form\r\n", file, stated, "\r\n" + QByteArray(4096, '-') + "\r\n"};
        if (!whileSending)
            QVERIFY(changeFile());
        std::unique_ptr<HttpTransfer> transfer(transport->start(request));
        QSignalSpy finished(transfer.get(), &HttpTransfer::finished);
        if (whileSending) {
            QSignalSpy progress(transfer.get(), &HttpTransfer::uploadProgress);
            QUILLORA_WAIT_FOR(!progress.isEmpty() || !finished.isEmpty());
            QVERIFY(finished.isEmpty());
            QVERIFY(changeFile());
        }
        server->setReadPace(4 << 20, 1ms);
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        QCOMPARE(transfer->failure(), HttpFailure::UploadSourceChanged);
        QVERIFY(!transfer->isWhole());
        // The server saw less than the stated body, and so no request.
        QVERIFY(!waitUntil([&] { return server->requestCount(thingPath) > 0; }, 200));
        QVERIFY2(arrived < request.body->size(), qPrintable(QString::number(arrived)));
        // A file that already holds other bytes is refused before any of it
        // goes out.
        if (!whileSending)
            QCOMPARE(arrived, 0);
    }

    // When a kept connection dies before any answer, a GET is asked again
    // on a new one; a body that began to go out is never sent a second
    // time: the server may have taken it (a generation made and billed).
    void aBodyGoesOutOncePerAnswer_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("requests");
        QTest::addColumn<HttpFailure>("failure");
        QTest::newRow("a GET") << QByteArray("GET") << 2 << HttpFailure::None;
        QTest::newRow("a POST") << QByteArray("POST") << 1 << HttpFailure::ClosedBeforeAnswer;
    }

    void aBodyGoesOutOncePerAnswer()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, requests);
        QFETCH(HttpFailure, failure);
        // A first exchange leaves a connection to keep.
        QVERIFY(run(get(QStringLiteral("/v1/first"))));
        server->enqueueReply(method, thingPath, ScriptedReply::dropped());
        server->setRoute(method, thingPath, [](const RecordedRequest &) { return bodyReply("answer"); });
        HttpRequest request = get();
        request.method = method;
        if (method == "POST")
            request.body = HttpRequestBody{QByteArray(5000, 'b'), {}, 0, {}};
        const auto transfer = run(request);
        QVERIFY(transfer);
        QCOMPARE(transfer->failure(), failure);
        QCOMPARE(server->requestCount(thingPath), requests);
        QCOMPARE(server->requests().size(), requests + 1); // the same connection was asked first
    }

    // A transfer aborted or deleted part way tells nothing more and leaves
    // the transport serving others; one outliving its transport is inert.
    void aTransferEndedPartWaySaysNothingMore_data()
    {
        QTest::addColumn<QString>("how"); // "abort", "delete" or "transport"
        QTest::newRow("aborted") << QStringLiteral("abort");
        QTest::newRow("deleted") << QStringLiteral("delete");
        QTest::newRow("its transport deleted") << QStringLiteral("transport");
    }

    void aTransferEndedPartWaySaysNothingMore()
    {
        QFETCH(QString, how);
        server->enqueueReply("GET", thingPath, ScriptedReply::paced(bodyReply(QByteArray(64 << 10, 'p')), 1024));
        QObject owner;
        QPointer<HttpTransfer> transfer = transport->start(get(), &owner);
        QCOMPARE(transfer->parent(), &owner);
        int told = 0;
        for (const auto signal : {&HttpTransfer::headReceived, &HttpTransfer::finished})
            connect(transfer, signal, this, [&told] { ++told; });
        connect(transfer, &HttpTransfer::bodyReceived, this, [&told] { ++told; });
        QUILLORA_WAIT_FOR(transfer->status());
        server->releasePiece();
        QUILLORA_WAIT_FOR(transfer->bytesReceived() > 0);
        told = 0;
        if (how == u"abort")
            transfer->abort();
        else if (how == u"delete")
            delete transfer.data();
        else
            transport.reset();
        for (int piece = 0; piece < 4; ++piece)
            server->releasePiece();
        QVERIFY(!waitUntil([&] { return told > 0; }, 200));
        if (transfer) {
            QVERIFY(transfer->isFinished());
            delete transfer.data();
        }
        if (!transport)
            transport = std::make_unique<HttpTransport>();
        const auto next = run(get(QStringLiteral("/v1/next")));
        QVERIFY(next);
        QCOMPARE(next->status(), 404);
        QVERIFY(next->isWhole());
    }

    // A reply that overran its Content-Length leaves bytes on its kept
    // connection that no request asked for (here the look of a reply): they
    // are never read as the answer to the requests that follow.
    void bytesPastADeclaredLengthAreNoReply()
    {
        const QByteArray forged = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nforged";
        ScriptedReply overran = bodyReply("answer" + forged);
        overran.declaredLength = 6;
        server->enqueueReply("GET", thingPath, ScriptedReply::paced(overran, 6));
        std::unique_ptr<HttpTransfer> first(transport->start(get()));
        QSignalSpy finished(first.get(), &HttpTransfer::finished);
        QUILLORA_WAIT_FOR(first->status());
        server->releasePiece();
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        QVERIFY(first->isWhole());
        QCOMPARE(first->takeBody(), QByteArray("answer"));
        // The rest comes once the reply has ended, in pieces.
        while (server->releasePiece() > 0)
            QTest::qWait(5);
        QTest::qWait(50);
        for (int next = 0; next < 3; ++next) {
            const auto transfer = run(get(QStringLiteral("/v1/next")));
            QVERIFY(transfer);
            QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
            QCOMPARE(transfer->status(), 404);
            QVERIFY(transfer->takeBody() != "forged");
        }
        QCOMPARE(server->requestCount(QStringLiteral("/v1/next")), 3);
    }

    // Over HTTPS the bytes past a reply's length can wait decrypted inside
    // the TLS layer, where the socket shows nothing: the request that
    // follows (a POST the server carries out and bills) never goes out on
    // that connection, and is answered on another, once. A reply that ends
    // where it says keeps its connection.
    void bytesPastADeclaredLengthOverTlsAreNoReply_data()
    {
        QTest::addColumn<QByteArray>("surplus");
        const QByteArray forged = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nforged";
        QTest::newRow("none") << QByteArray();
        QTest::newRow("a stray line end") << QByteArray("\r\n");
        QTest::newRow("200 bytes with the look of a reply") << (forged + QByteArray(200 - forged.size(), ' '));
    }

    void bytesPastADeclaredLengthOverTlsAreNoReply()
    {
        QFETCH(QByteArray, surplus);
        LoopbackTlsServer tls(LoopbackTlsServer::Options{LoopbackTlsServer::Offer::Http11Only, {}, 0});
        QVERIFY2(tls.start(), qPrintable(tls.problem()));
        QFile authority(tls.certificateAuthority());
        QVERIFY(authority.open(QIODevice::ReadOnly));
        HttpTransportTestAccess::trustOnly(*transport, authority.readAll());
        TlsReply overran = TlsReply::text(200, "answer" + surplus, "application/octet-stream");
        overran.declaredLength = 6;
        QVERIFY(tls.script("GET", thingPath, overran));
        QVERIFY(tls.script("POST", QStringLiteral("/v1/generate"), TlsReply::text(200, "a take", "audio/mpeg")));

        HttpRequest first;
        first.url = QUrl(tls.baseURL() + thingPath);
        const auto answered = run(first);
        QVERIFY(answered);
        QVERIFY2(answered->isWhole(), qPrintable(answered->failureDetail()));
        QCOMPARE(answered->takeBody(), QByteArray("answer"));

        HttpRequest generate;
        generate.url = QUrl(tls.baseURL() + QStringLiteral("/v1/generate"));
        generate.method = "POST";
        generate.body = HttpRequestBody{R"({"text":"a line"})", {}, 0, {}};
        const auto generated = run(generate);
        QVERIFY(generated);
        QVERIFY2(generated->isWhole(), qPrintable(generated->failureDetail()));
        QCOMPARE(generated->status(), 200);
        QCOMPARE(generated->takeBody(), QByteArray("a take"));
        const QList<TlsRequest> requests = tls.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].method, QByteArray("POST"));
        QCOMPARE(requests[1].connection == requests[0].connection, surplus.isEmpty());
    }

    // A kept connection taken by a new request is no longer idle: the bytes
    // of its reply waiting to be read when yet another request starts are
    // that reply's, and it goes on to its end.
    void aKeptConnectionInUseIsNotShutForItsReply()
    {
        QVERIFY(run(get(QStringLiteral("/v1/first"))));
        const QByteArray take = patternedBytes(4096);
        server->enqueueReply("POST", thingPath, ScriptedReply::paced(bodyReply(take), take.size() / 2));
        HttpRequest generate = get();
        generate.method = "POST";
        generate.body = HttpRequestBody{R"({"text":"a line"})", {}, 0, {}};
        std::unique_ptr<HttpTransfer> transfer(transport->start(generate));
        QSignalSpy finished(transfer.get(), &HttpTransfer::finished);
        QUILLORA_WAIT_FOR(transfer->status());
        // Half the body is on the connection, unread, when the next request starts.
        QCOMPARE(server->releasePiece(), take.size() / 2);
        std::unique_ptr<HttpTransfer> next(transport->start(get(QStringLiteral("/v1/next"))));
        QUILLORA_WAIT_FOR(transfer->bytesReceived() == take.size() / 2 || !finished.isEmpty());
        server->releasePiece();
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QVERIFY(transfer->takeBody() == take);
        QCOMPARE(server->requestCount(thingPath), 1);
        QUILLORA_WAIT_FOR(next->isFinished());
        QCOMPARE(next->status(), 404);
    }

    // A receiver may delete the transfer, or the transport, on any signal,
    // also when the head, the body and the end came in one turn: nothing
    // more is said, and the transport (or a new one) serves the next request.
    void aReceiverMayDeleteOnAnySignal_data()
    {
        QTest::addColumn<QString>("what"); // "transfer" or "transport"
        QTest::addColumn<QString>("when"); // "head", "body" or "upload"
        QTest::newRow("the transfer, on its head") << QStringLiteral("transfer") << QStringLiteral("head");
        QTest::newRow("the transfer, on its body") << QStringLiteral("transfer") << QStringLiteral("body");
        QTest::newRow("the transport, on the head") << QStringLiteral("transport") << QStringLiteral("head");
        QTest::newRow("the transport, on the body") << QStringLiteral("transport") << QStringLiteral("body");
    }

    void aReceiverMayDeleteOnAnySignal()
    {
        QFETCH(QString, what);
        QFETCH(QString, when);
        server->enqueueReply("GET", thingPath, bodyReply("a few bytes"));
        QObject owner;
        QPointer<HttpTransfer> transfer = transport->start(get(), &owner);
        int toldAfter = 0;
        bool deleted = false;
        const auto remove = [&] {
            if (deleted) {
                ++toldAfter;
                return;
            }
            deleted = true;
            if (what == u"transfer")
                delete transfer.data();
            else
                transport.reset();
        };
        if (when == u"head")
            connect(transfer, &HttpTransfer::headReceived, this, remove);
        else
            connect(transfer, &HttpTransfer::bodyReceived, this, remove);
        connect(transfer, &HttpTransfer::bodyReceived, this, [&] { toldAfter += deleted && when == u"head"; });
        connect(transfer, &HttpTransfer::finished, this, [&] { toldAfter += deleted; });
        QUILLORA_WAIT_FOR(deleted);
        QVERIFY(!waitUntil([&] { return toldAfter > 0; }, 100));
        if (!transport)
            transport = std::make_unique<HttpTransport>();
        const auto next = run(get(QStringLiteral("/v1/next")));
        QVERIFY(next);
        QVERIFY(next->isWhole());
    }

    // HTTPS takes only a server whose certificate an authority it trusts
    // signed: the test's own authority here, and none without it.
    void anUntrustedServerIsNeverAsked_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("its authority trusted") << true;
        QTest::newRow("its authority unknown") << false;
    }

    void anUntrustedServerIsNeverAsked()
    {
        QFETCH(bool, trusted);
        LoopbackTlsServer tls(LoopbackTlsServer::Options{LoopbackTlsServer::Offer::Http11Only, {}, 0});
        QVERIFY2(tls.start(), qPrintable(tls.problem()));
        if (trusted) {
            QFile authority(tls.certificateAuthority());
            QVERIFY(authority.open(QIODevice::ReadOnly));
            HttpTransportTestAccess::trustOnly(*transport, authority.readAll());
        }
        HttpRequest request;
        request.url = QUrl(tls.baseURL() + thingPath);
        const auto transfer = run(request);
        QVERIFY(transfer);
        if (trusted) {
            QCOMPARE(transfer->status(), 404);
            QCOMPARE(tls.requests().size(), 1);
        } else {
            QCOMPARE(transfer->failure(), HttpFailure::UntrustedCertificate);
            QCOMPARE(transfer->status(), std::nullopt);
            QCOMPARE(tls.requests().size(), 0);
        }
    }

    void twoTransfersRunAtOnce()
    {
        server->setHolding(thingPath, true);
        server->setRoute("GET", thingPath, [](const RecordedRequest &request) {
            return bodyReply(request.query.queryItemValue(QStringLiteral("n")).toUtf8().repeated(70'000));
        });
        std::unique_ptr<HttpTransfer> first(transport->start(get(thingPath + QStringLiteral("?n=1"))));
        std::unique_ptr<HttpTransfer> second(transport->start(get(thingPath + QStringLiteral("?n=2"))));
        QUILLORA_WAIT_FOR(server->heldCount(thingPath) == 2);
        const int secondIndex = server->requests().value(0).query.queryItemValue(QStringLiteral("n")) == u"2" ? 0 : 1;
        server->releaseHeld(thingPath, secondIndex);
        QUILLORA_WAIT_FOR(second->isFinished());
        QVERIFY(!first->isFinished());
        server->releaseHeld(thingPath);
        QUILLORA_WAIT_FOR(first->isFinished());
        QCOMPARE(first->takeBody(), QByteArray("1").repeated(70'000));
        QCOMPARE(second->takeBody(), QByteArray("2").repeated(70'000));
    }

    // What cannot even start ends later, as every transfer does.
    void aRequestThatCannotStartFinishesLater_data()
    {
        QTest::addColumn<QString>("url"); // "@": the stand-in's base URL; "#": a port nobody listens on
        QTest::addColumn<QString>("file");
        QTest::addColumn<HttpFailure>("failure");
        QTest::newRow("a file that is not there") << QStringLiteral("@/v1/thing") << QStringLiteral("missing.wav")
                                                  << HttpFailure::UploadSourceUnreadable;
        QTest::newRow("not an HTTP address") << QStringLiteral("ftp://127.0.0.1/x") << QString() << HttpFailure::Other;
        QTest::newRow("nothing listening") << QStringLiteral("#/v1/thing") << QString() << HttpFailure::ConnectionRefused;
    }

    void aRequestThatCannotStartFinishesLater()
    {
        QFETCH(QString, url);
        QFETCH(QString, file);
        QFETCH(HttpFailure, failure);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString nobody = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        HttpRequest request;
        request.url = QUrl(url.replace(u'@', server->baseURL()).replace(u'#', nobody));
        if (!file.isEmpty()) {
            request.method = "POST";
            request.body = HttpRequestBody{{}, dir.filePath(file), 10, {}};
        }
        std::unique_ptr<HttpTransfer> transfer(transport->start(request));
        QSignalSpy finished(transfer.get(), &HttpTransfer::finished);
        QVERIFY(finished.isEmpty());
        QVERIFY(!transfer->isFinished());
        QUILLORA_WAIT_FOR(!finished.isEmpty());
        QCOMPARE(transfer->failure(), failure);
        QVERIFY(!transfer->failureDetail().isEmpty());
        QVERIFY(server->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpTransport)
#include "tst_HttpTransport.moc"
