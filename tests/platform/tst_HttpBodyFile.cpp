// A reply's body kept in a file as it arrives, over HTTP/1.1 (with a length,
// in chunks) and HTTP/2: every byte that came is in the file before the
// transfer goes on, the head file beside it tells a whole body from a cut
// one, the transfer waits for the file rather than the file for the
// transfer, and a disk without room keeps the body in memory.

#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/net/HttpTransport.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "platform/testing/HttpTransportTestAccess.h"
#include "support/EventWait.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTlsServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <cerrno>

using namespace quillora;
using namespace quillora::test;

namespace {

const QString takePath = QStringLiteral("/v1/take");

QByteArray distinctBodyBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

ScriptedReply takeReply(QByteArray body)
{
    ScriptedReply reply;
    reply.contentType = "audio/mpeg";
    reply.body = std::move(body);
    return reply;
}

QByteArray bytesOfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A lane held up by a job of the test's until released.
class LaneHeldByTest {
public:
    explicit LaneHeldByTest(OrderedDiskWork::Lane &lane)
    {
        lane.post([state = state_] {
            std::unique_lock lock(state->mutex);
            state->released.wait(lock, [&] { return state->open; });
        });
    }
    ~LaneHeldByTest() { release(); }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->released.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

class TestHttpBodyFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<HttpTransport> transport;
    std::shared_ptr<OrderedDiskWork::Lane> lane;

    std::shared_ptr<HttpBodyFile> bodyFile(const QString &name, qint64 largest = 64 << 20,
                                           FileOperations *operations = nullptr)
    {
        HttpBodyFile::Options options;
        // A file of each test and row's own.
        options.path = dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'-'
                                    + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u'/')
                                    + u'-' + name);
        options.largest = largest;
        options.tag = "mp3_44100_128";
        options.lane = lane;
        if (operations)
            options.operations = operations;
        return HttpBodyFile::make(std::move(options));
    }

    std::unique_ptr<HttpTransfer> start(const QString &url, const std::shared_ptr<HttpBodyFile> &file,
                                        qint64 largest = 64 << 20)
    {
        HttpRequest request;
        request.url = QUrl(url);
        request.largestReply = largest;
        request.bodySink = file;
        return std::unique_ptr<HttpTransfer>(transport->start(std::move(request)));
    }

    static bool finish(HttpTransfer &transfer)
    {
        QSignalSpy finished(&transfer, &HttpTransfer::finished);
        return transfer.isFinished() || waitUntil([&] { return !finished.isEmpty(); }, 60000);
    }

private slots:
    void init()
    {
        server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(server->listen());
        transport = std::make_unique<HttpTransport>();
        lane = OrderedDiskWork::Lane::make();
    }

    void cleanup()
    {
        transport.reset();
        server.reset();
        lane->drain();
    }

    // Each piece the server sends is in the file, and counted in its head,
    // by the time the transfer has it: a kill then would leave all of it.
    void eachByteIsInTheFileAsItArrives_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("with a length") << false;
        QTest::newRow("in chunks") << true;
    }
    void eachByteIsInTheFileAsItArrives()
    {
        QFETCH(bool, chunked);
        const QByteArray body = distinctBodyBytes(3 << 20);
        ScriptedReply reply = ScriptedReply::slow(takeReply(body), 256 << 10, std::chrono::milliseconds(1));
        reply.chunked = chunked;
        server->enqueueReply("GET", takePath, reply);
        const auto file = bodyFile(QStringLiteral("take.mp3"));
        const auto transfer = start(server->baseURL() + takePath, file);
        int pieces = 0;
        bool inStep = true;
        connect(transfer.get(), &HttpTransfer::bodyReceived, this, [&](qint64 total) {
            // What the transfer has is in the file and its head, now.
            const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
            // (The last piece is told with the end: whole by then.)
            inStep = inStep && arrival && arrival->received == total
                && (arrival->state == HttpBodyFile::Arrival::State::Receiving
                    || (total == body.size() && arrival->state == HttpBodyFile::Arrival::State::Whole))
                && bytesOfFile(file->path()).left(total) == body.left(total)
                && arrival->declaredLength == (chunked ? std::nullopt : std::optional<qint64>(body.size()));
            ++pieces;
        });
        QVERIFY(finish(*transfer));
        QVERIFY(inStep);
        QVERIFY(pieces > 1);
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QVERIFY(transfer->bodyIsInSink());
        QVERIFY(transfer->takeBody().isEmpty());
        QVERIFY(file->isInFile());
        QCOMPARE(file->body().toByteArray(), body);
        bool settled = false;
        file->whenSettled(this, [&settled] { settled = true; });
        QVERIFY(waitUntil([&] { return settled; }));
        QCOMPARE(bytesOfFile(file->path()), body);
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        QCOMPARE(arrival->state, HttpBodyFile::Arrival::State::Whole);
        QVERIFY(arrival->isWhole());
        QCOMPARE(arrival->contentType, QByteArray("audio/mpeg"));
        QCOMPARE(arrival->tag, QByteArray("mp3_44100_128"));
    }

    // Whole only where the protocol marked the end; a cut body stays one in
    // its head, over HTTP/1.1 and over HTTP/2.
    void aCutBodyIsNeverWhole_data()
    {
        QTest::addColumn<bool>("overHttp2");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<TlsReply>("tlsReply");
        const QByteArray body = distinctBodyBytes(2 << 20);
        ScriptedReply chunked = takeReply(body);
        chunked.chunked = true;
        chunked.pieceSize = 64 << 10;
        QTest::newRow("HTTP/1.1, short of its length") << false << ScriptedReply::cut(takeReply(body), 1 << 20)
                                                       << TlsReply();
        QTest::newRow("HTTP/1.1, closed between two chunks")
            << false << ScriptedReply::cut(chunked, 16 * (64 << 10)) << TlsReply();
        TlsReply sized = TlsReply::generated(body.size());
        sized.headers.append(qMakePair(QByteArray("content-type"), QByteArray("audio/mpeg")));
        TlsReply unsized = sized;
        unsized.withoutLength = true;
        QTest::newRow("HTTP/2, reset part way") << true << ScriptedReply() << TlsReply::resetAfter(sized, 2, 1 << 20);
        QTest::newRow("HTTP/2 without a length, reset part way")
            << true << ScriptedReply() << TlsReply::resetAfter(unsized, 2, 1 << 20);
        QTest::newRow("HTTP/2 with a length, closed part way")
            << true << ScriptedReply() << TlsReply::closedAfter(sized, 1 << 20);
    }
    void aCutBodyIsNeverWhole()
    {
        QFETCH(bool, overHttp2);
        QFETCH(ScriptedReply, reply);
        QFETCH(TlsReply, tlsReply);
        std::unique_ptr<LoopbackTlsServer> tls;
        QString url = server->baseURL() + takePath;
        if (overHttp2) {
            tls = std::make_unique<LoopbackTlsServer>(LoopbackTlsServer::Options{LoopbackTlsServer::Offer::Http2Only, {}, 0});
            QVERIFY2(tls->start(), qPrintable(tls->problem()));
            QFile authority(tls->certificateAuthority());
            QVERIFY(authority.open(QIODevice::ReadOnly));
            HttpTransportTestAccess::trustOnly(*transport, authority.readAll());
            QVERIFY(tls->script("GET", takePath, tlsReply));
            url = tls->baseURL() + takePath;
        } else {
            server->enqueueReply("GET", takePath, reply);
        }
        const auto file = bodyFile(QStringLiteral("cut.mp3"));
        const auto transfer = start(url, file);
        QVERIFY(finish(*transfer));
        QVERIFY(!transfer->isWhole());
        QCOMPARE(transfer->httpVersion(), overHttp2 ? 2 : 1);
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        QVERIFY(!arrival->isWhole());
        QCOMPARE(arrival->received, transfer->bytesReceived());
        QVERIFY(arrival->received > 0);
    }

    // What the head file says, as a process that ended at any moment left
    // it: whole once the transfer said so, or once every byte the head
    // declared is in the file (a kill right after the last one); never a
    // body without a declared length before its end was marked.
    void theNextRunTellsWholeFromCut()
    {
        const QByteArray body = distinctBodyBytes(1 << 20);
        ScriptedReply held = ScriptedReply::paced(takeReply(body), 256 << 10);
        held.piecesOnRelease = true;
        server->enqueueReply("GET", takePath, held);
        const auto file = bodyFile(QStringLiteral("arriving.mp3"));
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(waitUntil([&] { return server->requestCount(takePath) == 1; }));
        QVERIFY(waitUntil([&] { return server->releasePiece() > 0; }));
        QVERIFY(waitUntil([&] { return transfer->bytesReceived() > 0; }));
        std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        QCOMPARE(arrival->state, HttpBodyFile::Arrival::State::Receiving);
        QVERIFY(!arrival->isWhole());
        // Every byte in, the transfer not yet told: whole by its length.
        while (server->releasePiece() > 0) {
        }
        QVERIFY(waitUntil([&] { return transfer->bytesReceived() == body.size(); }));
        arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        QVERIFY(arrival->isWhole());
        QVERIFY(finish(*transfer));
        // The same count without a declared length is no proof.
        HttpBodyFile::Arrival unsized = *arrival;
        unsized.state = HttpBodyFile::Arrival::State::Receiving;
        unsized.declaredLength.reset();
        QVERIFY(!unsized.isWhole());
        // Nor is a body file shorter than what the head counts.
        HttpBodyFile::Arrival shortened = *arrival;
        shortened.fileSize = arrival->received - 1;
        QVERIFY(!shortened.isWhole());
        // A head file that is not one is nothing.
        QFile head(HttpBodyFile::headPath(file->path()));
        QVERIFY(head.open(QIODevice::ReadWrite));
        head.write("not a head");
        head.close();
        QVERIFY(!HttpBodyFile::arrivalOf(file->path()));
    }

    // The transfer waits for its file: bytes that came before the file was
    // made stay with the transport (none is lost, none lands elsewhere) and
    // go into the file once it is there; a body past its first room waits
    // for more.
    void theTransferWaitsForItsFile_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("with a length") << false;
        QTest::newRow("in chunks, past its first room") << true;
    }
    void theTransferWaitsForItsFile()
    {
        QFETCH(bool, chunked);
        const QByteArray body = distinctBodyBytes(5 << 20);
        ScriptedReply reply = takeReply(body);
        reply.chunked = chunked;
        reply.pieceSize = chunked ? 64 << 10 : 0;
        server->enqueueReply("GET", takePath, reply);
        auto held = std::make_unique<LaneHeldByTest>(*lane);
        const auto file = bodyFile(QStringLiteral("waits.mp3"));
        const auto transfer = start(server->baseURL() + takePath, file);
        QSignalSpy head(transfer.get(), &HttpTransfer::headReceived);
        QVERIFY(waitUntil([&] { return !head.isEmpty(); }));
        processPendingEvents();
        QCOMPARE(transfer->bytesReceived(), 0);
        QVERIFY(!transfer->isFinished());
        held.reset();
        QVERIFY(finish(*transfer));
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QVERIFY(file->isInFile());
        QCOMPARE(file->body().toByteArray(), body);
    }

    // A disk without room for the file, or without room for more of it,
    // keeps the body in memory: the reply is whole all the same, and the
    // file's head never passes what it holds for a whole body.
    void aDiskWithoutRoomKeepsTheBodyInMemory_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>("call");
        QTest::newRow("no file") << int(FaultInjectingFileOperations::Operation::CreateExclusive) << 1;
        QTest::newRow("no room for its start") << int(FaultInjectingFileOperations::Operation::Allocate) << 2;
        QTest::newRow("no room part way") << int(FaultInjectingFileOperations::Operation::Allocate) << 3;
    }
    void aDiskWithoutRoomKeepsTheBodyInMemory()
    {
        QFETCH(int, failing);
        QFETCH(int, call);
        FaultInjectingFileOperations operations;
        operations.failOn(FaultInjectingFileOperations::Operation(failing), call, ENOSPC);
        const QByteArray body = distinctBodyBytes(6 << 20);
        ScriptedReply reply = takeReply(body);
        reply.chunked = true;
        reply.pieceSize = 256 << 10;
        server->enqueueReply("GET", takePath, reply);
        const auto file = bodyFile(QStringLiteral("full.mp3"), 64 << 20, &operations);
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        lane->drain();
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QVERIFY(!file->isInFile());
        QCOMPARE(file->body().toByteArray(), body);
        if (const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path()))
            QVERIFY(!arrival->isWhole());
    }

    // Only a success goes to the file: a refusal's words stay the
    // transfer's to read.
    void aRefusalStaysInMemory()
    {
        server->enqueueReply("GET", takePath, ScriptedReply::rateLimited());
        const auto file = bodyFile(QStringLiteral("refused.mp3"));
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        QCOMPARE(transfer->status(), 429);
        QVERIFY(!transfer->bodyIsInSink());
        QVERIFY(!transfer->takeBody().isEmpty());
        lane->drain();
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        QCOMPARE(arrival->state, HttpBodyFile::Arrival::State::NoHead);
    }
};

QTEST_GUILESS_MAIN(TestHttpBodyFile)
#include "tst_HttpBodyFile.moc"
