// The TLS stand-in that the transport's and the service's tests stand on,
// judged by a client we did not write: the curl tool (libcurl with nghttp2)
// must see each of its misbehaviours as what it claims to be, and what the
// stand-in records of a request must be what curl sent.

#include "support/EventWait.h"
#include "support/ExternalTool.h"
#include "support/LoopbackTlsServer.h"

#include <QTcpSocket>
#include <QtTest>

#include <csignal>

using namespace quillora::test;

namespace {

struct CurlRun {
    ToolRun run;
    int httpVersion = 0;
    qint64 bytes = -1;
};

CurlRun curlAgainst(LoopbackTlsServer &server, const QString &path, int httpVersion, const QStringList &extra = {})
{
    QStringList arguments{QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--max-time"),
                          QStringLiteral("60"), QStringLiteral("--cacert"), server.certificateAuthority(),
                          httpVersion == 2 ? QStringLiteral("--http2") : QStringLiteral("--http1.1"),
                          QStringLiteral("--output"), QStringLiteral("/dev/null"), QStringLiteral("--write-out"),
                          QStringLiteral("%{http_version} %{size_download}")};
    arguments << extra << server.baseURL() + path;
    CurlRun curl;
    curl.run = runTool(QStringLiteral("curl"), arguments);
    const QList<QByteArray> written = curl.run.output.split(' ');
    if (written.size() == 2) {
        curl.httpVersion = written[0] == "2" ? 2 : written[0] == "1.1" ? 1 : 0;
        curl.bytes = written[1].toLongLong();
    }
    return curl;
}

} // namespace

class TestLoopbackTlsServer : public QObject {
    Q_OBJECT

private slots:
    void curlSeesEachMisbehaviourAsItIs_data()
    {
        QTest::addColumn<int>("httpVersion");
        QTest::addColumn<TlsReply>("reply");
        QTest::addColumn<int>("curlExit");     // 92: a stream not closed cleanly; 18: a partial file
        QTest::addColumn<qint64>("bytes");     // that curl got, and the stand-in reports sending
        QTest::addColumn<QString>("outcome");  // as the stand-in records it
        const qint64 size = 1'000'000;
        const TlsReply whole = TlsReply::generated(size);
        QTest::newRow("HTTP/2, whole") << 2 << whole << 0 << size << "whole";
        QTest::newRow("HTTP/1.1, whole") << 1 << whole << 0 << size << "whole";
        TlsReply chunked = whole;
        chunked.chunk = 10'000;
        QTest::newRow("HTTP/1.1 chunked, whole") << 1 << chunked << 0 << size << "whole";
        for (const int code : {1, 2, 11, 12})
            QTest::addRow("HTTP/2, reset with %d after half", code)
                << 2 << TlsReply::resetAfter(whole, code) << 92 << size / 2 << "reset";
        // A NO_ERROR reset before END_STREAM: curl tells it only by the
        // content-length the head declared.
        QTest::newRow("HTTP/2, reset with NO_ERROR after half, length declared")
            << 2 << TlsReply::resetAfter(whole, 0) << 18 << size / 2 << "reset";
        TlsReply unstated = whole;
        unstated.withoutLength = true;
        QTest::newRow("HTTP/2, reset with NO_ERROR after half, no length")
            << 2 << TlsReply::resetAfter(unstated, 0) << 0 << size / 2 << "reset";
        TlsReply goAway = TlsReply::closedAfter(whole);
        goAway.goAway = TlsReply::GoAway::MidBody;
        QTest::newRow("HTTP/2, GOAWAY mid-body, then a close") << 2 << goAway << 18 << size / 2 << "closed";
        TlsReply goAwayGoingOn = whole;
        goAwayGoingOn.goAway = TlsReply::GoAway::MidBody;
        QTest::newRow("HTTP/2, GOAWAY naming the stream mid-body, the rest sent")
            << 2 << goAwayGoingOn << 0 << size << "whole";
        QTest::newRow("HTTP/2, close at a frame boundary")
            << 2 << TlsReply::closedAfter(whole, 10 * 16384) << 18 << qint64(10 * 16384) << "closed";
        QTest::newRow("HTTP/1.1 chunked, close at a chunk boundary")
            << 1 << TlsReply::closedAfter(chunked, 50 * 10'000) << 18 << size / 2 << "closed";
    }

    void curlSeesEachMisbehaviourAsItIs()
    {
        QFETCH(int, httpVersion);
        QFETCH(TlsReply, reply);
        QFETCH(int, curlExit);
        QFETCH(qint64, bytes);
        QFETCH(QString, outcome);
        LoopbackTlsServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY(server.script("GET", QStringLiteral("/audio"), reply));
        const CurlRun curl = curlAgainst(server, QStringLiteral("/audio"), httpVersion);
        QVERIFY2(curl.run.problem.isEmpty(), qPrintable(curl.run.problem));
        QVERIFY2(curl.run.exitCode == curlExit, qPrintable(curl.run.describe()));
        QCOMPARE(curl.httpVersion, httpVersion);
        QCOMPARE(curl.bytes, bytes);
        const QList<TlsRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].httpVersion, httpVersion);
        QCOMPARE(requests[0].replyBodySent, bytes);
        QCOMPARE(requests[0].outcome, outcome);
    }

    // What the stand-in records of an upload: every byte, and whether the
    // body ended as its protocol marks an end or the client gave up on it.
    // A held body is read only once released (only then, over HTTP/1.1,
    // does a client that went show, its close queued behind its bytes).
    void recordsWhetherAnUploadEnded_data()
    {
        QTest::addColumn<int>("httpVersion");
        QTest::addColumn<bool>("released");
        for (const int version : {1, 2}) {
            QTest::addRow("HTTP/%s, released", version == 2 ? "2" : "1.1") << version << true;
            QTest::addRow("HTTP/%s, given up while held", version == 2 ? "2" : "1.1") << version << false;
        }
    }

    void recordsWhetherAnUploadEnded()
    {
        QFETCH(int, httpVersion);
        QFETCH(bool, released);
        QTemporaryDir dir;
        const QString upload = dir.filePath(QStringLiteral("upload.bin"));
        QFile file(upload);
        // Given up on, an upload larger than the system's socket buffers
        // take in has bytes that never leave.
        const qint64 size = released ? 3'000'000 : 24'000'000;
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, '\7')) == size);
        file.close();
        LoopbackTlsServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        TlsReply reply = TlsReply::text(200, "{}");
        reply.readBytes = 0;
        QVERIFY(server.script("POST", QStringLiteral("/upload"), reply));

        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("--silent"), QStringLiteral("--max-time"), released ? QStringLiteral("60") : QStringLiteral("2"),
                    QStringLiteral("--cacert"), server.certificateAuthority(),
                    httpVersion == 2 ? QStringLiteral("--http2") : QStringLiteral("--http1.1"),
                    QStringLiteral("--output"), QStringLiteral("/dev/null"), QStringLiteral("--data-binary"),
                    QLatin1Char('@') + upload, server.baseURL() + QStringLiteral("/upload")});
        QVERIFY(curl.waitForStarted());
        // Held: some of the body is under way, none of it past the window
        // or the buffers, and it has not ended.
        QVERIFY(server.waitForRequests([](const QList<TlsRequest> &r) { return !r.isEmpty(); }));
        if (released)
            QVERIFY(server.release());
        QVERIFY(curl.waitForFinished(90000));
        QCOMPARE(curl.exitCode(), released ? 0 : 28);
        QVERIFY(server.release());
        const bool settled = server.waitForRequests([](const QList<TlsRequest> &r) {
            return r.size() == 1 && (r[0].ended || r[0].resetCode || r[0].cut);
        });
        const QList<TlsRequest> requests = server.requests(true);
        QCOMPARE(requests.size(), 1);
        const TlsRequest request = requests.first();
        QVERIFY2(settled, qPrintable(QStringLiteral("%1 body bytes, the request neither ended nor went")
                                         .arg(request.bodyBytes)));
        QCOMPARE(request.ended, released);
        if (released) {
            QCOMPARE(request.bodyBytes, size);
            QCOMPARE(request.body, QByteArray(size, '\7'));
            QCOMPARE(request.outcome, QStringLiteral("whole"));
        } else {
            QVERIFY2(request.bodyBytes < size, qPrintable(QString::number(request.bodyBytes)));
            QVERIFY(request.resetCode || request.cut);
        }
    }

    // A stand-in never outlives the process that started it, even one
    // killed outright: an orphan would hold the test run's output open.
    void goesWithTheProcessThatStartedIt()
    {
        QProcess holder;
        holder.start(QStringLiteral(QUILLORA_TLS_STANDIN_HOLDER), QStringList{});
        QVERIFY(holder.waitForStarted());
        QVERIFY(waitUntil([&] { return holder.canReadLine(); }, 60000));
        const quint16 port = quint16(holder.readLine().trimmed().toUInt());
        QVERIFY(port != 0);
        const auto answers = [port] {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            return socket.waitForConnected(2000);
        };
        QVERIFY(answers());
        ::kill(pid_t(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished());
        QVERIFY2(pollUntil([&] { return !answers(); }, 20000, 50), "the stand-in outlived its parent");
    }
};


QTEST_MAIN(TestLoopbackTlsServer)
#include "tst_LoopbackTlsServer.moc"
