#include "support/LoopbackHttpServer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace quillora::test {

namespace {

QString routeKey(const QByteArray &method, const QString &path)
{
    // Keys join method and path with a space, as in "GET /v1/user".
    return QString::fromLatin1(method) + u' ' + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 308: return "Permanent Redirect";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Codes not listed still get a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

std::optional<ScriptedReply> LoopbackHttpServer::refusal(const RecordedRequest &) const
{
    return std::nullopt;
}

void LoopbackHttpServer::noteProblem(const RecordedRequest &request, const QString &problem)
{
    // Each entry reads like "POST /v1/x?y=1: problem", using the target with its query.
    problems_.append(QString::fromLatin1(request.method) + u' ' + QString::fromUtf8(request.target)
                     + QStringLiteral(": ") + problem);
}

std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    // Names compare without regard to case, and the first matching header wins.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

ScriptedReply ScriptedReply::json(int status, const QJsonValue &body)
{
    ScriptedReply reply;
    reply.status = status;
    // Anything that is not an array goes through toObject(), so a plain string or number becomes
    // "{}".
    reply.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return reply;
}

ScriptedReply ScriptedReply::htmlError(int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.contentType = "text/html";
    reply.body = "<html><body><h1>" + reasonPhrase(status) + "</h1></body></html>";
    return reply;
}

ScriptedReply ScriptedReply::malformedJson()
{
    ScriptedReply reply;
    // The JSON breaks off inside an open object, so any parser rejects it.
    reply.body = R"({"user_id": "u1", "subscription": {)";
    return reply;
}

ScriptedReply ScriptedReply::redirect(int status, const QByteArray &location)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.append({"Location", location});
    return reply;
}

ScriptedReply ScriptedReply::dropped()
{
    ScriptedReply reply;
    // send() aborts the connection instead of writing anything.
    reply.dropConnection = true;
    return reply;
}

ScriptedReply ScriptedReply::plainText(const QByteArray &text)
{
    ScriptedReply reply;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = text;
    return reply;
}

ScriptedReply ScriptedReply::slow(ScriptedReply reply, qsizetype pieceSize, std::chrono::milliseconds interval)
{
    // The body goes out pieceSize bytes at a time, one piece per interval.
    reply.pieceSize = pieceSize;
    reply.pieceInterval = interval;
    return reply;
}

ScriptedReply ScriptedReply::paced(ScriptedReply reply, qsizetype pieceSize)
{
    reply.pieceSize = pieceSize;
    // Pieces go out only when the test calls releasePiece().
    reply.piecesOnRelease = true;
    return reply;
}

ScriptedReply ScriptedReply::cut(ScriptedReply reply, qsizetype bytes)
{
    // The body ends after bytes and the connection closes, leaving the reader short of the length
    // it was promised.
    reply.cutAfter = bytes;
    return reply;
}

ScriptedReply ScriptedReply::stopped(ScriptedReply reply, qsizetype bytes)
{
    reply.cutAfter = bytes;
    // As with cut(), but the connection stays open after the partial body.
    reply.stopOpen = true;
    return reply;
}

bool LoopbackHttpServer::listen()
{
    // Port 0 lets the system pick a free port, which port() reads back.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return server_->serverPort();
}

QString LoopbackHttpServer::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::setRoute(const QByteArray &method, const QString &path, Handler handler)
{
    // Setting the same method and path again replaces the handler.
    routes_.insert(routeKey(method, path), std::move(handler));
}

void LoopbackHttpServer::setRoutePrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    // Prefixes are kept in the order they were added, and answer() takes the last one that
    // matches.
    prefixRoutes_.append({routeKey(method, prefix), std::move(handler)});
}

void LoopbackHttpServer::enqueueReply(const QByteArray &method, const QString &path, ScriptedReply reply)
{
    // Queued replies are used once each, oldest first, before any route.
    scripted_[routeKey(method, path)].push_back(std::move(reply));
}

void LoopbackHttpServer::setHolding(const QString &path, bool hold)
{
    // Holding goes by path alone, whatever the method.
    if (hold)
        holding_.insert(path);
    else
        holding_.remove(path);
}

int LoopbackHttpServer::heldCount(const QString &path) const
{
    return int(held_.value(path).size());
}

void LoopbackHttpServer::releaseHeld(const QString &path, int index)
{
    QList<Held> &held = held_[path];
    if (index < 0 || index >= held.size())
        return;
    // The reply is worked out now, not when the request came in, so routes and queued replies set
    // since then apply; an index out of range is ignored.
    const Held entry = held.takeAt(index);
    if (entry.socket)
        send(entry.socket, answer(entry.request));
}

void LoopbackHttpServer::stopHolding(const QString &path)
{
    // Turned off first, so requests arriving from here on are answered at once; the held ones then
    // go out in arrival order.
    setHolding(path, false);
    while (heldCount(path) > 0)
        releaseHeld(path);
}

QList<RecordedRequest> LoopbackHttpServer::requests(const QString &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : requests_)
        if (request.path == path)
            out.append(request);
    return out;
}

void LoopbackHttpServer::setReadPace(qint64 bytes, std::chrono::milliseconds interval)
{
    readPaceBytes_ = bytes;
    if (!readPaceTimer_) {
        readPaceTimer_ = new QTimer(this);
        connect(readPaceTimer_, &QTimer::timeout, this, &LoopbackHttpServer::readPaced);
    }
    // Restarting the timer applies a new interval.
    readPaceTimer_->start(interval);
    // Qt would otherwise take whatever the system holds into a buffer of its
    // own, and the sender would see its upload done at once.
    for (QTcpSocket *socket : server_->findChildren<QTcpSocket *>())
        socket->setReadBufferSize(std::max<qint64>(bytes, 1));
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        // Parented to the server so that findChildren() on it reaches every open connection for
        // pacing.
        socket->setParent(server_);
        if (readPaceBytes_ >= 0)
            socket->setReadBufferSize(std::max<qint64>(readPaceBytes_, 1));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The buffer goes with the connection, and the socket is deleted on a later event-loop
        // turn rather than inside its own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::readFrom(QTcpSocket *socket)
{
    if (readPaceBytes_ >= 0)
        return; // the pace timer reads
    consume(socket, socket->readAll());
}

void LoopbackHttpServer::readPaced()
{
    // A pace of 0 reads nothing, which stalls uploads; a negative pace means pacing is off and
    // readFrom() reads instead.
    if (readPaceBytes_ <= 0)
        return;
    for (QTcpSocket *socket : server_->findChildren<QTcpSocket *>()) {
        const QByteArray bytes = socket->read(readPaceBytes_);
        if (bytes.isEmpty())
            continue;
        emit requestBytesRead(bytes.size());
        consume(socket, bytes);
    }
}

void LoopbackHttpServer::consume(QTcpSocket *socket, const QByteArray &bytes)
{
    // Bytes accumulate per socket, and the loop handles every complete request in them, so
    // pipelined requests are all answered.
    QByteArray &buffer = buffers_[socket];
    buffer += bytes;
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Lines are split on '\n' and trimmed, which also drops the '\r'. "POST /v1/x?y=1
        // HTTP/1.1" gives method POST and target "/v1/x?y=1".
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line with no colon, or with one at the start, is no header and is skipped.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            // The body's size comes only from Content-Length and is 0 when it is absent; a later
            // Content-Length overrides an earlier one.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // With the head ending at 50 and a length of 10, the request waits until 64 bytes are
        // buffered, and its body is then bytes 54 to 63.
        if (buffer.size() < headEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headEnd + 4, contentLength);
        buffer.remove(0, headEnd + 4 + contentLength);
        const qsizetype question = request.target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? request.target : request.target.left(question));
        if (question >= 0)
            request.query = QUrlQuery(QString::fromUtf8(request.target.mid(question + 1)));
        handle(socket, request);
    }
}

void LoopbackHttpServer::handle(QTcpSocket *socket, const RecordedRequest &request)
{
    requests_.append(request);
    emit requestReceived(request.path);
    // Held requests are recorded and signalled like any other; only the reply waits.
    if (holding_.contains(request.path)) {
        held_[request.path].append({socket, request});
        return;
    }
    send(socket, answer(request));
}

ScriptedReply LoopbackHttpServer::answer(const RecordedRequest &request)
{
    const QString key = routeKey(request.method, request.path);
    auto scripted = scripted_.find(key);
    if (scripted != scripted_.end() && !scripted->empty()) {
        ScriptedReply reply = std::move(scripted->front());
        scripted->pop_front();
        return reply;
    }
    Handler handler;
    if (const auto route = routes_.constFind(key); route != routes_.constEnd()) {
        handler = *route;
    } else {
        for (const auto &[prefix, prefixHandler] : prefixRoutes_)
            if (key.startsWith(prefix))
                handler = prefixHandler;
    }
    if (!handler)
        return ScriptedReply::json(404, QJsonObject{{"detail", "Not Found"}});
    if (std::optional<ScriptedReply> refused = refusal(request))
        return *refused;
    return handler(request);
}

void LoopbackHttpServer::send(QTcpSocket *socket, const ScriptedReply &reply)
{
    if (reply.dropConnection) {
        socket->abort();
        return;
    }
    // statusLineProtocol lets a reply name another protocol in its status line; it is HTTP/1.1
    // otherwise.
    QByteArray out = (reply.statusLineProtocol.isEmpty() ? QByteArray("HTTP/1.1") : reply.statusLineProtocol) + ' '
                     + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // Only a 204 with an empty body goes without a Content-Type.
    if (!reply.body.isEmpty() || reply.status != 204)
        out += "Content-Type: " + reply.contentType + "\r\n";
    // Chunked replies carry no length, and unframed ones end the body by closing the connection.
    // Others declare declaredLength when it is set and the body's size otherwise, so a reply can
    // claim more or fewer bytes than it holds.
    if (reply.chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (reply.unframed)
        out += "Connection: close\r\n";
    else
        out += "Content-Length: " + QByteArray::number(reply.declaredLength.value_or(reply.body.size())) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    // The head goes at once; a slow link slows the body.
    socket->write(out);
    emit replyBytesSent(out.size());
    out.clear();

    // The body as it goes on the wire, up to the cut when there is one.
    const qsizetype bodyEnd = std::clamp<qsizetype>(reply.cutAfter.value_or(reply.body.size()), 0, reply.body.size());
    // bodyEnd is clamped to the body: a cut at 5 in a 10-byte body gives 5, a cut past the end
    // gives 10, and a negative one gives 0.
    if (!reply.chunked) {
        out += reply.body.left(bodyEnd);
    } else {
        // Without pieceSize the whole body is one chunk, and the chunk is at least 1 so that the
        // reserve below never divides by zero.
        const qsizetype chunk = reply.pieceSize > 0 ? reply.pieceSize : std::max<qsizetype>(reply.body.size(), 1);
        // A chunk's size line and its line end at most: tens of megabytes
        // are framed without copying them over and over.
        out.reserve(bodyEnd + (bodyEnd / chunk + 2) * 24);
        for (qsizetype at = 0; at < bodyEnd; at += chunk) {
            // The size line announces the full chunk even when the cut falls inside it. With a
            // 10-byte body, pieces of 4 and a cut at 6, the second chunk says 4 but only 2 bytes
            // follow.
            const qsizetype size = std::min(chunk, reply.body.size() - at);
            out += QByteArray::number(size, 16);
            out += "\r\n";
            if (at + size > bodyEnd) {
                out += QByteArrayView(reply.body).sliced(at, bodyEnd - at); // cut inside the chunk
                break;
            }
            out += QByteArrayView(reply.body).sliced(at, size);
            out += "\r\n";
        }
        // A cut body never gets the last, empty chunk.
        if (!reply.cutAfter)
            out += "0\r\n\r\n";
    }
    // Paced replies are kept as closures that each write their next piece whenever releasePiece()
    // runs; this path never closes the connection or signals replyWritten().
    if (reply.piecesOnRelease && reply.pieceSize > 0 && !reply.chunked) {
        pacedReplies_.append([socket = QPointer<QTcpSocket>(socket), wire = out, pieceSize = reply.pieceSize,
                              at = qsizetype(0)]() mutable -> qint64 {
            // Returns 0 once the whole reply is out or the socket is gone, so releasePiece() can
            // sum over finished replies too.
            if (!socket || at >= wire.size())
                return 0;
            const QByteArray piece = wire.mid(at, pieceSize);
            at += piece.size();
            socket->write(piece);
            // In the reader's socket when releasePiece() returns, not on a
            // later turn: a test can start what must meet the piece waiting
            // there unread. Written, then acknowledged by the reader's side.
            while (socket->bytesToWrite() > 0 && socket->flush()) {
            }
            QDeadlineTimer deadline(10000);
            int unacknowledged = 0;
            // SIOCOUTQ reports the bytes still in the kernel's send queue for this socket. The
            // loop waits for that to reach zero, polling every 200 µs for at most 10 seconds, and
            // stops early if the ioctl fails.
            while (::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0
                   && !deadline.hasExpired())
                QThread::usleep(200);
            return piece.size();
        });
        return;
    }
    // Timed or whole replies close afterwards only when cut without stopOpen, or when unframed.
    writePieces(socket, out, reply.pieceSize, reply.pieceInterval,
                (reply.cutAfter && !reply.stopOpen) || reply.unframed);
}

void LoopbackHttpServer::tellWhenWritten(QTcpSocket *socket)
{
    // Already drained, so the signal goes out at once.
    if (socket->bytesToWrite() == 0) {
        emit replyWritten();
        return;
    }
    // The watcher is a child of the socket, so its connection dies with the socket; deleting it
    // after the last byte keeps the signal from firing again.
    auto *watch = new QObject(socket);
    connect(socket, &QTcpSocket::bytesWritten, watch, [this, socket, watch](qint64) {
        if (socket->bytesToWrite() > 0)
            return;
        delete watch;
        emit replyWritten();
    });
}

qint64 LoopbackHttpServer::releasePiece()
{
    qint64 sent = 0;
    for (auto &next : pacedReplies_)
        sent += next();
    // The sum over every paced reply is emitted even when it is 0.
    emit replyBytesSent(sent);
    return sent;
}

void LoopbackHttpServer::writePieces(QTcpSocket *socket, const QByteArray &wire, qsizetype pieceSize,
                                     std::chrono::milliseconds interval, bool closeAtEnd)
{
    const auto finish = [this, closeAtEnd](QTcpSocket *to) {
        tellWhenWritten(to);
        // Whatever was written still goes out before the connection closes.
        if (closeAtEnd)
            to->disconnectFromHost();
    };
    if (pieceSize <= 0) {
        socket->write(wire);
        emit replyBytesSent(wire.size());
        finish(socket);
        return;
    }
    // The timer is a child of the socket, so it dies with the connection. A 1000-byte reply in
    // pieces of 300 goes out as 300, 300, 300 and 100, at least one interval apart.
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [this, timer, socket, wire, pieceSize, finish, at = qsizetype(0)]() mutable {
        // The next piece only once the last one went out: a slow link, not
        // a buffer that fills while the reader falls behind.
        if (socket->bytesToWrite() > 0)
            return;
        const QByteArray piece = wire.mid(at, pieceSize);
        at += piece.size();
        socket->write(piece);
        emit replyBytesSent(piece.size());
        if (at >= wire.size()) {
            timer->stop();
            timer->deleteLater();
            finish(socket);
        }
    });
    timer->start(interval);
}

} // namespace quillora::test
