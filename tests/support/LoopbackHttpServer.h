#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace quillora::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A request as the stand-in received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QString path;      // without the query
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;

    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// One HTTP answer of a stand-in.
struct ScriptedReply {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Close the connection without answering: a failed transfer.
    bool dropConnection = false;

    // --- Misbehaviours on the way. The head declares the whole body (its
    // Content-Length, or chunked transfer encoding) unless it is unframed.
    // Only this many bytes of the body go out, then the connection closes
    // (or, with stopOpen, stays open with nothing more: a reply that hangs).
    std::optional<qsizetype> cutAfter;
    bool stopOpen = false;
    // The body is framed as chunks of `pieceSize` bytes (the whole body as
    // one chunk when pieceSize is 0).
    bool chunked = false;
    // When positive, the reply goes out `pieceSize` bytes at a time, one
    // piece every `pieceInterval` (a slow link); else all at once.
    qsizetype pieceSize = 0;
    std::chrono::milliseconds pieceInterval{0};
    // The pieces go out one at each releasePiece() in place of a timer, so
    // that a test moves the link in step with its clock.
    bool piecesOnRelease = false;
    // The Content-Length the head declares in place of the body's own.
    std::optional<qint64> declaredLength;
    // Neither a Content-Length nor chunks: the body ends where the
    // connection closes (HTTP/1.0's way).
    bool unframed = false;
    // The status line's first word in place of "HTTP/1.1" (a server that
    // claims another protocol than the connection speaks).
    QByteArray statusLineProtocol;

    static ScriptedReply json(int status, const QJsonValue &body);
    // The service's error form: {"detail": {"status": ..., "message": ...}}.
    static ScriptedReply serviceError(int status, const QString &statusText, const QString &message);
    static ScriptedReply unauthorized();
    static ScriptedReply quotaExceeded(const QString &message);
    static ScriptedReply missingPermissions(const QString &permission);
    // 422 with the service's validation form: {"detail": [{"loc", "msg", "type"}]}.
    static ScriptedReply validationError(const QString &message);
    // 429; Retry-After only when given.
    static ScriptedReply rateLimited(std::optional<QByteArray> retryAfter = std::nullopt);
    static ScriptedReply serverError(const QString &detail);
    static ScriptedReply htmlError(int status);
    // 200 whose body is not JSON.
    static ScriptedReply malformedJson();
    static ScriptedReply redirect(int status, const QByteArray &location);
    static ScriptedReply dropped();
    // A 200 of plain text, as a proxy or a failing service may send.
    static ScriptedReply plainText(const QByteArray &text);
    // `reply` sent slowly: `pieceSize` bytes every `interval`.
    static ScriptedReply slow(ScriptedReply reply, qsizetype pieceSize, std::chrono::milliseconds interval);
    // `reply` sent `pieceSize` bytes at each releasePiece().
    static ScriptedReply paced(ScriptedReply reply, qsizetype pieceSize);
    // `reply` whose connection closes after `bytes` of its body.
    static ScriptedReply cut(ScriptedReply reply, qsizetype bytes);
    // `reply` that stops after `bytes` of its body, its connection open.
    static ScriptedReply stopped(ScriptedReply reply, qsizetype bytes);
};

// A loopback HTTP/1.1 server in the test process, the ground of the
// stand-ins of outside services: it records every request, answers from
// routes, lets a test script replies ahead of a route, and can hold replies
// back so that a test decides the order in which they arrive.
class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseURL() const;

    // --- Scripting
    void setRoute(const QByteArray &method, const QString &path, Handler handler);
    // Answers every path that starts with `prefix` and has no route of its own.
    void setRoutePrefix(const QByteArray &method, const QString &prefix, Handler handler);
    // Answered before the route's own answer, first in first out.
    void enqueueReply(const QByteArray &method, const QString &path, ScriptedReply reply);
    // While held, requests to the path are recorded but answered only when
    // released (each answer is made at its release).
    void setHolding(const QString &path, bool hold);
    int heldCount(const QString &path) const;
    // Answers the held request at `index` (in order of arrival).
    void releaseHeld(const QString &path, int index = 0);
    // Stops holding the path and answers every request held so far, in
    // order of arrival.
    void stopHolding(const QString &path);
    // Sends the next piece of every paced reply under way, on the wire when
    // this returns; the number of body bytes (framing aside) that went out.
    qint64 releasePiece();

    // --- What it received, in order.
    QList<RecordedRequest> requests() const { return requests_; }
    QList<RecordedRequest> requests(const QString &path) const;
    int requestCount(const QString &path) const { return int(requests(path).size()); }
    void clearRequests() { requests_.clear(); }

    // --- A slow reader of requests: from now on at most `bytes` of each
    // connection are read every `interval` (0 bytes: reading stops, as a
    // server that hangs while a body comes in). The sender's uploads slow
    // down to that pace once the system's buffers are full.
    void setReadPace(qint64 bytes, std::chrono::milliseconds interval);
    // What was wrong with the requests that broke the service's rules.
    QStringList problems() const { return problems_; }

signals:
    void requestReceived(const QString &path);
    // Bytes of replies written to a connection (head and framing included).
    void replyBytesSent(qint64 bytes);
    // The last byte of a reply (as far as it goes) is in the system's hands:
    // from now on nothing of it waits in this process.
    void replyWritten();
    // Bytes of requests read from a connection while reading is paced.
    void requestBytesRead(qint64 bytes);

protected:
    // An answer that replaces the route's own (the service refusing the
    // request before it looks at it); none by default.
    virtual std::optional<ScriptedReply> refusal(const RecordedRequest &request) const;
    // Notes what was wrong with a request in problems().
    void noteProblem(const RecordedRequest &request, const QString &problem);

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        RecordedRequest request;
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    void readPaced();
    void consume(QTcpSocket *socket, const QByteArray &bytes);
    void handle(QTcpSocket *socket, const RecordedRequest &request);
    ScriptedReply answer(const RecordedRequest &request);
    void send(QTcpSocket *socket, const ScriptedReply &reply);
    void writePieces(QTcpSocket *socket, const QByteArray &wire, qsizetype pieceSize,
                     std::chrono::milliseconds interval, bool closeAtEnd);
    // replyWritten() once the socket holds nothing more to write.
    void tellWhenWritten(QTcpSocket *socket);

    QTcpServer *server_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QHash<QString, Handler> routes_;
    QList<QPair<QString, Handler>> prefixRoutes_;
    QStringList problems_;
    QHash<QString, std::deque<ScriptedReply>> scripted_;
    QHash<QString, QList<Held>> held_;
    QSet<QString> holding_;
    QList<RecordedRequest> requests_;
    // The paced replies under way: each one's next piece.
    QList<std::function<qint64()>> pacedReplies_;
    qint64 readPaceBytes_ = -1; // -1: read whatever arrives
    QTimer *readPaceTimer_ = nullptr;
};

} // namespace quillora::test
