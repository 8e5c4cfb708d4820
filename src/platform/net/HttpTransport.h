#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Why a transfer brought no whole reply. The words a user reads are the
// caller's; this only says what happened.
enum class HttpFailure {
    None,
    ConnectionRefused,      // nothing listened, or the host could not be reached
    HostNotFound,           // the name did not resolve
    SecureConnectionFailed, // the TLS handshake failed
    UntrustedCertificate,   // the server's certificate is not trusted (an unknown authority, expired, another host's)
    ClosedBeforeAnswer,     // the connection went before any head came
    CutOff,                 // a head came, then the body did not end as its protocol marks an end:
                            // a close, a stream reset, a GOAWAY, a body short of its Content-Length
    TooLarge,               // the body passed largestReply, or its head said it would
    UploadSourceChanged,    // the request's file yielded fewer or more bytes than stated
    UploadSourceUnreadable, // the request's file could not be opened or read
    UnknownTransferCoding,  // the body came in a transfer coding other than chunked (gzip, say), whose
                            // end cannot be told from a cut: libcurl would undo it and end without an error
    ProxyFailed,
    NetworkLost,
    TimedOut, // the connection could not be made within the library's own connect time-out
    Other,
};

// A request body: `head`, then the bytes of the file at `filePath` read as
// they go out (never held whole), then `tail`. Its length goes out with the
// request (Content-Length): head + fileLength + tail, where fileLength is
// what the caller found when it made the request. A file that yields fewer
// or more bytes ends the transfer before the file part's last byte goes
// out, so the server never sees a complete body.
struct HttpRequestBody {
    QByteArray head;
    QString filePath; // empty: no file part
    qint64 fileLength = 0;
    QByteArray tail;

    qint64 size() const { return head.size() + (filePath.isEmpty() ? 0 : fileLength) + tail.size(); }
};

// Where a successful reply's body goes in place of the transfer's memory: a
// caller whose reply must outlast a killed process has each byte put in a
// file as it arrives. Called on the transport's thread only, never for more
// than one reply at a time.
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;

    // The final head came, the body not yet: whether its body goes to the
    // sink (the transfer keeps any other in memory). `declaredLength` is a
    // Content-Length of one number, if any. `resume` asks the transfer to go
    // on after take() turned bytes away; it may be called from any thread,
    // at any time, also after the transfer ended (then it does nothing).
    virtual bool begin(int status, const HttpHeaders &headers, std::optional<qint64> declaredLength,
                       std::function<void()> resume) = 0;
    // Takes all of `bytes`, or none of them when it has no room for them
    // yet: then the transfer waits, holding them, until `resume` is called,
    // and offers them again.
    virtual bool take(QByteArrayView bytes) = 0;
    // The reply begun is not the one the transfer ends with (the request
    // went again): nothing taken so far counts.
    virtual void restart() = 0;
    // The transfer ended, its body whole as its protocol marks an end, or
    // not (cut, failed, aborted).
    virtual void end(bool whole) = 0;
};

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    // Sent as given (an empty value is sent empty). The transport asks for
    // no compression and decodes none: bodies arrive as the server sent them.
    HttpHeaders headers;
    std::optional<HttpRequestBody> body; // a POST (or `method`) with this body
    // The most the reply's body may hold; passing it (as bytes arrive, or by
    // a declared length) ends the transfer with TooLarge. Memory never holds
    // more than this plus one receive buffer.
    qint64 largestReply = 16 << 20;
    // false: never through a proxy. Loopback addresses never go through one.
    bool proxyAllowed = true;
    // Where a reply's body goes when it takes it, in place of memory
    // (takeBody() is then empty). The body's bound still holds.
    std::shared_ptr<HttpBodySink> bodySink;
};

// One transfer under way. Its signals come from the event loop of the
// transport's thread, never from inside HttpTransport::start(). Redirects
// are never followed: a 3xx is a reply like any other. A body goes out once:
// when a connection dies before an answer, the transfer fails rather than
// sending the body again (a server that refused the stream unprocessed,
// HTTP/2's REFUSED_STREAM, aside). After finished() the transfer does
// nothing more; delete it (or deleteLater) once read.
class HttpTransfer : public QObject {
    Q_OBJECT

public:
    ~HttpTransfer() override; // aborts a transfer still under way; no signal follows

    // Ends the transfer now; no signal follows.
    void abort();

    // Reads now what already waits on the connections, as the event loop
    // would once it turned, and tells what that brought (the transfer's
    // signals may come from inside this call, and a receiver may delete the
    // transfer). Answers whether the transfer is held on this side: paused
    // until a later turn of the event loop, or until its sink has room. A
    // watchdog asks this before it judges a server silent: bytes that
    // waited unread while this thread was busy are the server's progress,
    // and time held on this side is no silence of the server's.
    bool readWhatWaits();

    // --- The head (valid from headReceived() on)
    std::optional<int> status() const;
    const HttpHeaders &headers() const;
    std::optional<QByteArray> header(QByteArrayView name) const; // the first of that name, in any case
    int httpVersion() const; // 1 (HTTP/1.x) or 2; 0 before a head

    // --- The body
    qint64 bytesReceived() const;
    // The body received so far (all of it after a whole reply), unless the
    // request's sink took it. Taking it empties the transfer's copy;
    // bytesReceived() stays.
    QByteArray takeBody();
    // Whether the request's body sink took this reply's body.
    bool bodyIsInSink() const;

    // --- The outcome (valid after finished())
    HttpFailure failure() const;
    // Whether the protocol marked the body's end: HTTP/1.1 by its
    // Content-Length or the chunked terminator, HTTP/2 by END_STREAM with
    // any declared content-length met. False for a body that ended only
    // because the connection closed (HTTP/1.x without framing; failure() is
    // None then) and for every failure.
    bool isWhole() const;
    // The library's own words, for trace entries only (never shown to a
    // user; never holds a secret).
    QString failureDetail() const;
    bool isFinished() const;

signals:
    void uploadProgress(qint64 sent, qint64 total);
    void headReceived();             // the final head (1xx heads are skipped)
    void bodyReceived(qint64 total); // after pieces of the body: bytes so far
    void finished();

private:
    friend class HttpTransport;
    struct Private;
    explicit HttpTransfer(QObject *parent);
    std::unique_ptr<Private> d_;
};

// The one HTTP client of the program: libcurl (HTTP/1.1, and HTTP/2 through
// nghttp2 where TLS's ALPN agrees on it), driven from the owning thread's
// Qt event loop. Connections are kept and reused between requests of the
// same transport; one the server said goodbye to (GOAWAY) takes no new
// request. Certificates are verified against the system's store.
class HttpTransport : public QObject {
    Q_OBJECT

public:
    explicit HttpTransport(QObject *parent = nullptr);
    ~HttpTransport() override; // aborts every transfer still under way

    // The process's transport, on the GUI thread; it goes as the
    // application object goes.
    static HttpTransport &shared();

    // Starts `request`. The transfer's parent is `owner` (its deletion
    // aborts it), or the transport when null. Never fails here: a request
    // that cannot even start finishes with its failure later.
    HttpTransfer *start(HttpRequest request, QObject *owner = nullptr);

private:
    friend struct HttpTransportTestAccess; // platform/testing: a certificate authority of the tests' own
    friend class HttpTransfer;
    void trustOnly(QByteArray pemCertificates);

    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace quillora
