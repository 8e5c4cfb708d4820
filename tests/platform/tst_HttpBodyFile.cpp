// A reply's body kept in a file as it arrives, over HTTP/1.1 (with a length,
// in chunks) and HTTP/2: the head file beside it never counts a byte the
// file lacks and tells a whole body from a cut one, the transfer never waits
// for the disk (a stalled one, a lane held up), a full first place moves
// the body to its fallback, and a disk without room keeps it in memory.

#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/net/HttpTransport.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "platform/testing/HttpTransportTestAccess.h"
#include "support/EventWait.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTlsServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QTimer>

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

bool storeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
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

// A disk whose writes (and taking of room) wait until the test lets them
// go on, as a disk busy with another program's gigabytes does.
class StalledDisk {
public:
    StalledDisk()
    {
        operations.beforeEachCall = [state = state_](FaultInjectingFileOperations::Operation operation) {
            if (operation != FaultInjectingFileOperations::Operation::Pwrite
                && operation != FaultInjectingFileOperations::Operation::Allocate)
                return;
            std::unique_lock lock(state->mutex);
            ++state->waited;
            state->moves.wait(lock, [&] { return !state->stalled; });
        };
    }
    // Every writer has finished with the operations before they go.
    ~StalledDisk()
    {
        release();
        OrderedDiskWork::drain();
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->stalled = false;
        state_->moves.notify_all();
    }
    int waited() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->waited;
    }

    FaultInjectingFileOperations operations;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable moves;
        bool stalled = true;
        int waited = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The body's codings as the head keeps them, one by one.
QList<QByteArray> codingsOf(const QByteArray &list)
{
    QList<QByteArray> codings;
    for (const QByteArray &coding : list.split(','))
        codings.append(coding.trimmed());
    return codings;
}

} // namespace

class TestHttpBodyFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<HttpTransport> transport;
    std::shared_ptr<OrderedDiskWork::Lane> lane;

    // A file of each test and row's own, in `folder` of the test's folder.
    QString pathFor(const QString &name, const QString &folder = QString()) const
    {
        if (!folder.isEmpty())
            QDir(dir.path()).mkpath(folder);
        return dir.filePath((folder.isEmpty() ? QString() : folder + u'/') + QString::fromLatin1(QTest::currentTestFunction())
                            + u'-' + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u'/')
                            + u'-' + name);
    }

    std::shared_ptr<HttpBodyFile> bodyFile(const QString &name, qint64 largest = 64 << 20,
                                           FileOperations *operations = nullptr)
    {
        HttpBodyFile::Options options;
        options.path = pathFor(name);
        options.largest = largest;
        options.tag = "mp3_44100_128";
        options.lane = lane;
        if (operations)
            options.operations = operations;
        return HttpBodyFile::make(std::move(options));
    }

    // Waits until the writer has put the body in its file, how it ended in
    // its head, and cut the file to it.
    bool settle(HttpBodyFile &file)
    {
        bool settled = false;
        file.whenSettled(this, [&settled] { settled = true; });
        return waitUntil([&] { return settled; }, 60000);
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

    // The stand-in's next answer: `body` in chunks of `pieceBytes`.
    void enqueueChunked(const QByteArray &body, qsizetype pieceBytes = 256 << 10)
    {
        ScriptedReply reply = takeReply(body);
        reply.chunked = true;
        reply.pieceSize = pieceBytes;
        server->enqueueReply("GET", takePath, reply);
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
        OrderedDiskWork::drain();
    }

    // Each piece the server sends reaches the file, and is counted in its
    // head once it is there: the head never counts a byte the file lacks,
    // so a kill at any moment leaves only bytes that came.
    void eachByteReachesTheFileBeforeItIsCounted_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("with a length") << false;
        QTest::newRow("in chunks") << true;
    }
    void eachByteReachesTheFileBeforeItIsCounted()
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
        qint64 mostCounted = 0;
        connect(transfer.get(), &HttpTransfer::bodyReceived, this, [&](qint64 total) {
            const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
            if (!arrival)
                return; // the files are on their way
            inStep = inStep && arrival->received <= total
                && bytesOfFile(file->path()).left(arrival->received) == body.left(arrival->received)
                && (arrival->state != HttpBodyFile::Arrival::State::Whole || arrival->received == body.size());
            mostCounted = std::max(mostCounted, arrival->received);
            ++pieces;
        });
        QVERIFY(finish(*transfer));
        QVERIFY(inStep);
        QVERIFY(pieces > 1);
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QVERIFY(transfer->bodyIsInSink());
        QVERIFY(transfer->takeBody().isEmpty());
        // Soon after the server's last byte, every byte is in the file.
        QVERIFY(waitUntil([&] {
            const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
            return arrival && arrival->isWhole();
        }));
        QVERIFY(settle(*file));
        QVERIFY(file->isInFile());
        QCOMPARE(file->body().toByteArray(), body);
        QCOMPARE(bytesOfFile(file->path()), body);
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        QCOMPARE(arrival->state, HttpBodyFile::Arrival::State::Whole);
        QVERIFY(arrival->isWhole());
        QCOMPARE(arrival->declaredLength, chunked ? std::nullopt : std::optional<qint64>(body.size()));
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
        QVERIFY(settle(*file));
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
        std::optional<HttpBodyFile::Arrival> arrival;
        QVERIFY(waitUntil([&] {
            arrival = HttpBodyFile::arrivalOf(file->path());
            return arrival && arrival->received == transfer->bytesReceived();
        }));
        QCOMPARE(arrival->state, HttpBodyFile::Arrival::State::Receiving);
        QVERIFY(!arrival->isWhole());
        // Every byte in, the transfer not yet told: whole by its length.
        while (server->releasePiece() > 0) {
        }
        QVERIFY(waitUntil([&] {
            arrival = HttpBodyFile::arrivalOf(file->path());
            return arrival && arrival->isWhole();
        }));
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

    // The transfer never waits for the disk: while the lane that makes the
    // files is held up, or the disk takes no write, the whole reply is read
    // (its thread turning all the while) and waits in memory; once the disk
    // moves, every byte reaches the file.
    void theTransferNeverWaitsForTheDisk_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("laneHeld"); // else the disk's writes stall
        QTest::newRow("with a length, its lane held up") << false << true;
        QTest::newRow("in chunks, its lane held up") << true << true;
        QTest::newRow("with a length, the disk stalled") << false << false;
        QTest::newRow("in chunks, the disk stalled") << true << false;
    }
    void theTransferNeverWaitsForTheDisk()
    {
        QFETCH(bool, chunked);
        QFETCH(bool, laneHeld);
        const QByteArray body = distinctBodyBytes(5 << 20);
        ScriptedReply reply = takeReply(body);
        reply.chunked = chunked;
        reply.pieceSize = 64 << 10;
        server->enqueueReply("GET", takePath, reply);
        StalledDisk disk;
        if (laneHeld)
            disk.release();
        auto held = laneHeld ? std::make_unique<LaneHeldByTest>(*lane) : nullptr;
        const auto file = bodyFile(QStringLiteral("waits.mp3"), 64 << 20, &disk.operations);
        const auto transfer = start(server->baseURL() + takePath, file);
        int turns = 0;
        QTimer everyTurn;
        everyTurn.setInterval(0);
        connect(&everyTurn, &QTimer::timeout, this, [&turns] { ++turns; });
        everyTurn.start();
        QVERIFY(finish(*transfer));
        everyTurn.stop();
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QCOMPARE(transfer->bytesReceived(), body.size());
        QVERIFY(turns > 1);
        if (!laneHeld)
            QVERIFY(disk.waited() > 0);
        // Nothing the file lacks is counted meanwhile.
        if (const auto arrival = HttpBodyFile::arrivalOf(file->path()))
            QVERIFY(!arrival->isWhole());
        held.reset();
        disk.release();
        QVERIFY(settle(*file));
        QVERIFY(file->isInFile());
        QCOMPARE(file->body().toByteArray(), body);
        QCOMPARE(bytesOfFile(file->path()), body);
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival && arrival->isWhole());
    }

    // Many replies at once, over HTTP/1.1 (with lengths and in chunks) and
    // HTTP/2, while the disk takes no write: each arrives whole, none waits
    // for the disk, and each reaches its file once the disk moves.
    void manyRepliesArriveWhileTheDiskStalls()
    {
        LoopbackTlsServer tls(LoopbackTlsServer::Options{LoopbackTlsServer::Offer::Http2Only, {}, 0});
        QVERIFY2(tls.start(), qPrintable(tls.problem()));
        QFile authority(tls.certificateAuthority());
        QVERIFY(authority.open(QIODevice::ReadOnly));
        HttpTransportTestAccess::trustOnly(*transport, authority.readAll());
        StalledDisk disk;
        struct Reply {
            QByteArray body;
            std::shared_ptr<HttpBodyFile> file;
            std::unique_ptr<HttpTransfer> transfer;
        };
        std::vector<Reply> replies;
        for (int i = 0; i < 12; ++i) {
            Reply next;
            next.body = distinctBodyBytes((1 << 20) + i * (256 << 10));
            const QString path = QStringLiteral("/v1/take/%1").arg(i);
            QString url;
            if (i % 3 == 2) {
                TlsReply sent;
                sent.bodyFile = dir.filePath(QStringLiteral("sent-%1").arg(i));
                QVERIFY(storeBytes(sent.bodyFile, next.body));
                sent.withoutLength = i % 2 == 0;
                sent.headers.append(qMakePair(QByteArray("content-type"), QByteArray("audio/mpeg")));
                QVERIFY(tls.script("GET", path, sent));
                url = tls.baseURL() + path;
            } else {
                ScriptedReply sent = takeReply(next.body);
                sent.chunked = i % 3 == 1;
                sent.pieceSize = 64 << 10;
                server->enqueueReply("GET", path, sent);
                url = server->baseURL() + path;
            }
            next.file = bodyFile(QStringLiteral("many-%1.mp3").arg(i), 64 << 20, &disk.operations);
            next.transfer = start(url, next.file);
            replies.push_back(std::move(next));
        }
        int turns = 0;
        QTimer everyTurn;
        everyTurn.setInterval(0);
        connect(&everyTurn, &QTimer::timeout, this, [&turns] { ++turns; });
        everyTurn.start();
        for (Reply &reply : replies) {
            QVERIFY(finish(*reply.transfer));
            QVERIFY2(reply.transfer->isWhole(), qPrintable(reply.transfer->failureDetail()));
            QCOMPARE(reply.transfer->bytesReceived(), reply.body.size());
        }
        everyTurn.stop();
        QVERIFY(turns > 1);
        QVERIFY(disk.waited() > 0);
        disk.release();
        for (Reply &reply : replies) {
            QVERIFY(settle(*reply.file));
            QVERIFY(reply.file->isInFile());
            QCOMPARE(bytesOfFile(reply.file->path()), reply.body);
            const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(reply.file->path());
            QVERIFY(arrival && arrival->isWhole());
        }
    }

    // A disk without room for the file, or without room for more of it,
    // keeps the body in memory where there is no other place: the reply is
    // whole all the same (what went to the file first is read back), and
    // the file's head never says whole.
    void aDiskWithoutRoomKeepsTheBodyInMemory_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("times");
        QTest::newRow("no file") << int(FaultInjectingFileOperations::Operation::CreateExclusive) << 1 << 1;
        QTest::newRow("no room for its start") << int(FaultInjectingFileOperations::Operation::Allocate) << 2 << 1;
        // Room ahead refused, then room for what came.
        QTest::newRow("no room part way") << int(FaultInjectingFileOperations::Operation::Allocate) << 3 << 2;
        QTest::newRow("a write refused part way") << int(FaultInjectingFileOperations::Operation::Pwrite) << 2 << 1;
    }
    void aDiskWithoutRoomKeepsTheBodyInMemory()
    {
        QFETCH(int, failing);
        QFETCH(int, call);
        QFETCH(int, times);
        FaultInjectingFileOperations operations;
        operations.failOn(FaultInjectingFileOperations::Operation(failing), call, ENOSPC, times);
        const QByteArray body = distinctBodyBytes(10 << 20);
        enqueueChunked(body);
        const auto file = bodyFile(QStringLiteral("full.mp3"), 64 << 20, &operations);
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QVERIFY(settle(*file));
        OrderedDiskWork::drain();
        QVERIFY(!file->isInFile());
        QCOMPARE(file->body().toByteArray(), body);
        if (const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path()))
            QVERIFY(!arrival->isWhole());
    }

    // Room reserved ahead of the body is a convenience: a disk with room
    // only for what came keeps the body in its file, never moves it away.
    void aDiskWithRoomOnlyForWhatCameKeepsTheBody()
    {
        FaultInjectingFileOperations operations;
        operations.failOn(FaultInjectingFileOperations::Operation::Allocate, 3, ENOSPC);
        const QByteArray body = distinctBodyBytes(10 << 20);
        enqueueChunked(body);
        const auto file = bodyFile(QStringLiteral("tight.mp3"), 64 << 20, &operations);
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        QVERIFY(settle(*file));
        OrderedDiskWork::drain();
        QVERIFY(file->isInFile());
        QCOMPARE(bytesOfFile(file->path()), body);
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival && arrival->isWhole());
    }

    // A first place without room (for the files, or for more of the body)
    // moves the body to its fallback: named there first (beforeFiles), the
    // bytes so far copied over, the first place's files gone; where the
    // fallback has no room either, the body goes on in memory.
    void aFullFirstPlaceMovesTheBodyToItsFallback_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>("call");
        QTest::addColumn<bool>("fallbackFull");
        QTest::addColumn<int>("times");
        using Operation = FaultInjectingFileOperations::Operation;
        QTest::newRow("no file at the first place") << int(Operation::CreateExclusive) << 0 << false << 1;
        QTest::newRow("no room part way") << int(Operation::Allocate) << 3 << false << 2;
        QTest::newRow("a write refused part way") << int(Operation::Pwrite) << 2 << false << 1;
        QTest::newRow("no room anywhere") << int(Operation::CreateExclusive) << 0 << true << 1;
    }
    void aFullFirstPlaceMovesTheBodyToItsFallback()
    {
        QFETCH(int, failing);
        QFETCH(int, call);
        QFETCH(bool, fallbackFull);
        QFETCH(int, times);
        FaultInjectingFileOperations operations;
        const QString first = pathFor(QStringLiteral("moved.mp3"), QStringLiteral("caches"));
        const QString fallback = pathFor(QStringLiteral("moved.mp3"), QStringLiteral("project"));
        // No call number: the first place's folder takes no new file.
        if (call == 0)
            operations.failCreatingInside(QFile::encodeName(QFileInfo(first).absolutePath()), ENOSPC);
        else
            operations.failOn(FaultInjectingFileOperations::Operation(failing), call, ENOSPC, times);
        if (fallbackFull)
            operations.failCreatingBeneath(QFile::encodeName(dir.path()), ENOSPC);
        const QByteArray body = distinctBodyBytes(10 << 20);
        enqueueChunked(body);
        HttpBodyFile::Options options;
        options.path = first;
        options.fallbackPath = fallback;
        options.largest = 64 << 20;
        options.lane = lane;
        options.operations = &operations;
        auto named = std::make_shared<QStringList>();
        options.beforeFiles = [named, lane = lane.get()](const QString &path) {
            QVERIFY(lane->isCurrent());
            named->append(path);
        };
        const auto file = HttpBodyFile::make(std::move(options));
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        QVERIFY2(transfer->isWhole(), qPrintable(transfer->failureDetail()));
        QVERIFY(settle(*file));
        OrderedDiskWork::drain();
        QCOMPARE(*named, (QStringList{first, fallback}));
        QCOMPARE(file->body().toByteArray(), body);
        QVERIFY(!QFile::exists(HttpBodyFile::headPath(first)) || fallbackFull);
        if (fallbackFull) {
            QVERIFY(!file->isInFile());
            return;
        }
        QVERIFY(file->isInFile());
        QCOMPARE(file->path(), fallback);
        QVERIFY(!QFile::exists(first));
        QCOMPARE(bytesOfFile(fallback), body);
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(fallback);
        QVERIFY(arrival && arrival->isWhole());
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
        QCOMPARE(arrival->state, HttpBodyFile::Arrival::State::NotSent);
    }

    // The head says whether the request may have left: nothing sent from
    // the files' making until the lane's turn before the request goes,
    // which may have gone from then on.
    void theHeadSaysWhetherTheRequestLeft()
    {
        const auto file = bodyFile(QStringLiteral("sending.mp3"));
        const auto stateNow = [&] {
            lane->drain();
            const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
            return arrival ? std::optional(arrival->state) : std::nullopt;
        };
        QCOMPARE(stateNow(), HttpBodyFile::Arrival::State::NotSent);
        lane->post([file] { file->noteSending(); });
        QCOMPARE(stateNow(), HttpBodyFile::Arrival::State::NoHead);
    }

    // The head keeps every coding the body came in, in order: a body whose
    // codings say it is not as it was made is never taken for one that is,
    // however long the list.
    void theHeadKeepsEveryContentEncoding_data()
    {
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("one") << QByteArrayList{"gzip"} << QByteArray("gzip");
        QTest::newRow("identity, then another header") << QByteArrayList{"identity", "br"} << QByteArray("identity, br");
        QByteArrayList many;
        for (int i = 0; i < 40; ++i)
            many.append("identity");
        QTest::newRow("identity, too many for the head's room") << many << QByteArray();
    }
    void theHeadKeepsEveryContentEncoding()
    {
        QFETCH(QByteArrayList, sent);
        QFETCH(QByteArray, kept);
        ScriptedReply reply = takeReply(distinctBodyBytes(64 << 10));
        for (const QByteArray &coding : sent)
            reply.headers.append(qMakePair(QByteArray("Content-Encoding"), coding));
        server->enqueueReply("GET", takePath, reply);
        const auto file = bodyFile(QStringLiteral("coded.mp3"));
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        QVERIFY(settle(*file));
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        if (!kept.isEmpty()) {
            QCOMPARE(arrival->contentEncoding, kept);
            return;
        }
        QVERIFY(arrival->contentEncoding.size() <= 256);
        const QList<QByteArray> codings = codingsOf(arrival->contentEncoding);
        QVERIFY2(std::any_of(codings.cbegin(), codings.cend(),
                             [](const QByteArray &c) { return !c.isEmpty() && c != "identity"; }),
                 arrival->contentEncoding.constData());
    }

    // A body of no declared length had room taken past its end; a process
    // that ended before the file was cut leaves that room, which the next
    // run cuts away to what arrived.
    void theNextRunCutsAwayTheRoomPastTheBody()
    {
        const QByteArray body = distinctBodyBytes(3 << 20);
        ScriptedReply reply = takeReply(body);
        reply.chunked = true;
        reply.pieceSize = 64 << 10;
        server->enqueueReply("GET", takePath, reply);
        const auto file = bodyFile(QStringLiteral("roomy.mp3"));
        const auto transfer = start(server->baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        QVERIFY(transfer->isWhole());
        // Every byte written, the file not yet cut to it.
        OrderedDiskWork::drain();
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival && arrival->isWhole());
        QVERIFY2(arrival->fileSize > body.size(), qPrintable(QString::number(arrival->fileSize)));
        QVERIFY(HttpBodyFile::cutToArrival(file->path(), *arrival));
        QCOMPARE(bytesOfFile(file->path()), body);
    }

    // The head says whole exactly when the transfer does, over HTTP/2 too,
    // where a stream reset part way with NO_ERROR ends without an error.
    void theHeadIsWholeOnlyWhenTheTransferIs_data()
    {
        QTest::addColumn<TlsReply>("reply");
        TlsReply sized;
        // The stand-in reads the body from a file of the test's.
        sized.bodyFile = dir.filePath(QStringLiteral("sent-reset"));
        QVERIFY(storeBytes(sized.bodyFile, distinctBodyBytes(2 << 20)));
        sized.headers.append(qMakePair(QByteArray("content-type"), QByteArray("audio/mpeg")));
        TlsReply unsized = sized;
        unsized.withoutLength = true;
        QTest::newRow("whole") << sized;
        QTest::newRow("without a length, whole") << unsized;
        QTest::newRow("reset with NO_ERROR part way") << TlsReply::resetAfter(sized, 0, 1 << 20);
        QTest::newRow("without a length, reset with NO_ERROR part way") << TlsReply::resetAfter(unsized, 0, 1 << 20);
        QTest::newRow("without a length, reset with an error part way") << TlsReply::resetAfter(unsized, 2, 1 << 20);
    }
    void theHeadIsWholeOnlyWhenTheTransferIs()
    {
        QFETCH(TlsReply, reply);
        LoopbackTlsServer tls(LoopbackTlsServer::Options{LoopbackTlsServer::Offer::Http2Only, {}, 0});
        QVERIFY2(tls.start(), qPrintable(tls.problem()));
        QFile authority(tls.certificateAuthority());
        QVERIFY(authority.open(QIODevice::ReadOnly));
        HttpTransportTestAccess::trustOnly(*transport, authority.readAll());
        QVERIFY(tls.script("GET", takePath, reply));
        const auto file = bodyFile(QStringLiteral("reset.mp3"));
        const auto transfer = start(tls.baseURL() + takePath, file);
        QVERIFY(finish(*transfer));
        QCOMPARE(transfer->httpVersion(), 2);
        QVERIFY(settle(*file));
        const std::optional<HttpBodyFile::Arrival> arrival = HttpBodyFile::arrivalOf(file->path());
        QVERIFY(arrival);
        QCOMPARE(arrival->received, transfer->bytesReceived());
        QCOMPARE(arrival->state == HttpBodyFile::Arrival::State::Whole, transfer->isWhole());
        QCOMPARE(arrival->isWhole(), transfer->isWhole());
    }
};

QTEST_GUILESS_MAIN(TestHttpBodyFile)
#include "tst_HttpBodyFile.moc"
