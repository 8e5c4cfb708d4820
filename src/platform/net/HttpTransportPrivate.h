#pragma once

// What the transport and its transfers share inside the HTTP layer; nothing
// outside src/platform/net includes this.

#include "platform/net/HttpTransport.h"

#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <unordered_map>

namespace quillora {

// --- One transfer

struct HttpTransfer::Private {
    HttpTransfer *q = nullptr;
    HttpTransport::Private *transport = nullptr; // none once detached
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    HttpRequest request;
    QByteArray url;

    // The body going out.
    int file = -1;
    qint64 bodySize = 0;
    qint64 readOffset = 0;
    bool readStarted = false;
    bool mayRewind = false; // the server refused the stream unprocessed

    // The TLS layer of the connection the reply came on (none over plain
    // HTTP), noted at its head: libcurl names it only while the transfer
    // holds the connection, never once it has ended.
    SSL *secureLayer = nullptr;
    bool secureLayerUnknown = false; // a TLS library other than OpenSSL, which cannot be asked

    // Where the request went, from libcurl's notes.
    std::optional<qint64> stream;     // the HTTP/2 stream of this attempt; none over HTTP/1.x
    bool anyHttp2 = false;            // some attempt went out over HTTP/2 (or its connection offered it)
    bool newAttempt = false;          // libcurl sends the request again: its head starts a new reply
    // Why the transfer ends as soon as libcurl has returned, whatever
    // libcurl would do next.
    std::optional<HttpFailure> stopWith;
    QString stopDetail;

    // The reply coming in.
    std::optional<int> status;
    int version = 0;
    HttpHeaders headers;
    bool headComplete = false;
    QByteArray body;
    qint64 received = 0;
    // How much of the body's room the kernel has mapped ahead of the bytes.
    qsizetype prepared = 0;
    // Body bytes taken in this turn of the event loop; paused past the
    // turn's share until the next one.
    qint64 takenThisTurn = 0;
    bool pausedForTurn = false;
    // The request's sink takes this reply's body (sinkTook stays once it
    // has ended); it turned bytes away until it has room.
    bool sinkTakes = false;
    bool sinkTook = false;
    bool pausedForSink = false;

    // What the callbacks found, told when libcurl has returned.
    bool tooLarge = false;
    bool unknownCoding = false;
    HttpFailure sourceFailure = HttpFailure::None;
    bool headPending = false;
    bool bodyPending = false;
    bool uploadPending = false;
    bool finishPending = false;
    qint64 uploaded = 0;

    // The outcome.
    bool finished = false;
    HttpFailure failure = HttpFailure::None;
    bool whole = false;
    QString detail;

    ~Private() { releaseResources(); }

    void releaseResources();

    bool prepare();
    void finishWith(CURLcode code);
    void fail(HttpFailure why, const QString &text);

    // --- libcurl's callbacks: they only note what happened

    static size_t onHeader(char *buffer, size_t size, size_t count, void *self);

    // False when the head says the body is larger than the request takes.
    bool headerLine(QByteArrayView line);

    // Fresh memory is mapped a page at a time as it is first written, a
    // fault each: a body of tens of MB would hold the thread it arrives on
    // for as long as those faults take (seconds where they are dear, as in
    // some virtual machines). The kernel maps the room ahead of the bytes
    // instead, a megabyte at a time in one call.
    void prepareRoom(qint64 bytes);

    void noteSecureLayer();

    // What the sink calls to have the transfer go on, from any thread.
    std::function<void()> resumer();
    void resumeFromSink();
    // Tells the sink how the transfer ended, once.
    void endSink();

    static size_t onBody(char *data, size_t size, size_t count, void *self);

    static size_t onRead(char *buffer, size_t size, size_t count, void *self);

    size_t read(char *out, qint64 room);

    // `wanted` bytes of the file from `at`, or -1 when the file no longer
    // holds what was stated. The part's last bytes go out only once the file
    // shows that it ends exactly there: a recording that shrank or grew
    // never makes a complete form.
    qint64 readFilePart(char *out, qint64 at, qint64 wanted);

    // libcurl rewinds a body only to send it again on a new connection after
    // the last one died: once a byte was read the server may have taken the
    // request, so only a stream it refused unprocessed goes again.
    static int onSeek(void *self, curl_off_t offset, int origin);

    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);

    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *self);

    void heard(QByteArrayView note);

    // Ends the transfer as stopWith says, now that libcurl has returned.
    void stop();
};

// --- The transport

struct HttpTransport::Private {
    HttpTransport *q = nullptr;
    CURLM *multi = nullptr;
    QTimer timer;
    QList<HttpTransfer::Private *> transfers; // attached to the multi handle, or about to finish
    QByteArray trustedCertificates;           // tests only: replaces the system's store
    int insideLibrary = 0;

    // The notifiers of each socket libcurl watches.
    struct Watch {
        QSocketNotifier *reading = nullptr;
        QSocketNotifier *writing = nullptr;
    };
    std::unordered_map<curl_socket_t, Watch> watches;
    // The HTTP/1.x connections kept between requests, by socket, with their
    // TLS layer. One that holds bytes no request asked for (a reply that
    // overran its length) would hand them to the next request as its
    // reply's start: it is shut, so that libcurl finds it dead and opens
    // another. An entry goes as libcurl closes its socket, in the call that
    // frees its TLS layer: no freed TLS layer is ever asked.
    struct IdleConnection {
        SSL *secureLayer = nullptr;
        bool secureLayerUnknown = false;
    };
    std::unordered_map<curl_socket_t, IdleConnection> idleConnections;

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *);

    void want(QSocketNotifier *&notifier, curl_socket_t socket, QSocketNotifier::Type type, bool wanted);

    // A notifier may be the one whose signal is being delivered.
    static void drop(QSocketNotifier *notifier);

    static int onTimer(CURLM *, long milliseconds, void *self);

    void act(curl_socket_t socket, int event);

    // libcurl's socket action on every connection it watches, for what it
    // watches it for, as if each had just woken the thread.
    void readEveryConnection();

    // What the library finished, told; paused transfers go on next turn.
    void afterLibrary();

    // Transfers that took their share of a turn go on in the next one.
    bool resumeQueued = false;
    void resumeNextTurn();

    static int onCloseSocket(void *self, curl_socket_t socket);

    // Whether bytes wait on a connection no request is reading: on its
    // socket, or inside its TLS layer, which reads a record whole and keeps
    // what libcurl did not ask for (decrypted or not) out of the socket's
    // sight. A TLS layer that cannot be asked may hold some.
    static bool holdsUnaskedBytes(curl_socket_t socket, const IdleConnection &connection);

    void shutIfOverrun(curl_socket_t socket);

    // Before a request may take a kept connection: bytes that came since
    // its last reply ended belong to no request.
    void shutOverrunConnections();

    void stopWhatNotesEnded();

    void collectFinished();

    // Tells what the last turn of libcurl brought, now that it has returned:
    // a receiver may start, abort or delete transfers.
    void tell();

    void detach(HttpTransfer::Private *transfer);
};

} // namespace quillora
