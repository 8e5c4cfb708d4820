// Whatever bytes a server sends back, as they reach the HTTP transport over a
// loopback connection: a reply counts as whole only where its protocol marks
// the end (a Content-Length met, or the chunked terminator), never one that
// ends only where its connection closed; the body held never passes the
// request's bound; and a reply with a declared length is whole only at that
// length.

#include "FuzzSupport.h"

#include "platform/net/HttpTransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>

#include <cstring>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::fuzz;

namespace {

// A bound small enough that inputs reach it.
constexpr qint64 largestReply = 4096;

// A server on its own thread: per connection it reads the request's head,
// answers with the input of the moment, and closes its side.
class ReplyServer {
public:
    ReplyServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        require(::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                    && ::listen(listener_, 16) == 0
                    && ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) == 0,
                "a loopback port to serve from");
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    quint16 port() const { return port_; }

    void setReply(QByteArray reply)
    {
        const std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }

private:
    void serve()
    {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, qsizetype(got));
            }
            QByteArray reply;
            {
                const std::lock_guard lock(mutex_);
                reply = reply_;
            }
            for (qsizetype sent = 0; sent < reply.size();) {
                const ssize_t n =
                    ::send(connection, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            // Closing with the client's bytes unread would reset the
            // connection under the reply: read until it lets go.
            ::shutdown(connection, SHUT_WR);
            while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(connection);
        }
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::mutex mutex_;
    QByteArray reply_;
};

bool declaresChunks(const HttpTransfer &transfer)
{
    const auto coding = transfer.header("Transfer-Encoding");
    return coding && coding->toLower().contains("chunked");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_HttpTransportReplies";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
    static ReplyServer server;
    static HttpTransport transport;

    server.setReply(bytesOf(data, size));
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/user").arg(server.port()));
    request.largestReply = largestReply;
    request.proxyAllowed = false;
    HttpTransfer *transfer = transport.start(std::move(request));
    qint64 held = 0;
    QEventLoop loop;
    QObject::connect(transfer, &HttpTransfer::bodyReceived, transfer, [&] {
        require(transfer->bytesReceived() <= largestReply, "no more than the bound arrives");
        held = transfer->bytesReceived();
    });
    QObject::connect(transfer, &HttpTransfer::finished, &loop, &QEventLoop::quit);
    loop.exec();

    const QByteArray body = transfer->takeBody();
    require(body.size() <= largestReply && held <= largestReply, "the body held stays within the bound");
    if (transfer->isWhole()) {
        require(transfer->failure() == HttpFailure::None, "a whole reply has no failure");
        require(transfer->status().has_value() && *transfer->status() >= 200, "a whole reply has a final status");
        require(transfer->httpVersion() == 1, "the reply came over HTTP/1.x");
        const auto length = transfer->header("Content-Length");
        const int status = *transfer->status();
        const bool bodiless = status == 204 || status == 304;
        require(bodiless || declaresChunks(*transfer) || length,
                "a body without a length or chunks ends only where its connection closed, never whole");
        bool ok = false;
        const qint64 declared = length ? length->trimmed().toLongLong(&ok) : -1;
        if (ok && !bodiless && !declaresChunks(*transfer))
            require(declared == body.size(), "a whole reply is exactly as long as it said");
    }
    delete transfer;
    return 0;
}
