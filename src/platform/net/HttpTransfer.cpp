// One transfer: libcurl's callbacks, what goes out and what comes in.

#include "platform/net/HttpTransportPrivate.h"

#include "platform/system/Background.h"
#include "platform/system/NetworkAddress.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

// Large buffers keep a fast link busy (a 100 MB take arrives in a few
// hundred reads, an upload goes out in blocks the size of a TCP window);
// memory past a reply's bound stays under one receive buffer.
constexpr long receiveBufferBytes = 512 * 1024;
// libcurl reads a connection for as long as bytes wait on it (up to a
// hundred receive buffers in one go): a fast sender, a loopback server
// above all, would hold the owning thread for a whole reply of tens of MB.
// Past this much of a body in one turn of the event loop, a transfer pauses
// and goes on in the next turn.
constexpr qint64 bodyBytesPerTurn = 1 << 20;
constexpr long uploadBufferBytes = 2 * 1024 * 1024; // libcurl's largest

// libcurl's own notes (its debug callback), the only place it tells what a
// connection and a stream came to:
// - HTTP/2 said the server never processed the stream: the one case where
//   sending a body again is safe;
constexpr QByteArrayView refusedStreamNote = "REFUSED_STREAM, retrying";
// - the request went out on an HTTP/2 stream (of that number), which is what
//   the connection negotiated, whatever a status line's text says;
constexpr QByteArrayView streamNote = "Using Stream ID: ";
constexpr QByteArrayView alpnHttp2Note = "ALPN: server accepted h2";
// - the server reset the stream with HTTP_1_1_REQUIRED and libcurl sends the
//   request again on a new HTTP/1.1 connection, without a way to send the
//   body again;
constexpr QByteArrayView downgradeNote = "Downgrades to HTTP/1.1";

// The decimal number at the start of `text`, if any.
std::optional<qint64> leadingNumber(QByteArrayView text)
{
    qsizetype digits = 0;
    while (digits < text.size() && digits < 12 && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return text.first(digits).toLongLong();
}

bool hasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::optional<QByteArray> firstHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// A Content-Length that is one decimal number; none otherwise.
std::optional<qint64> declaredLength(const HttpHeaders &headers)
{
    const std::optional<QByteArray> value = firstHeader(headers, "Content-Length");
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 length = value->trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return std::nullopt;
    return length;
}

bool isChunked(const HttpHeaders &headers)
{
    const std::optional<QByteArray> coding = firstHeader(headers, "Transfer-Encoding");
    return coding && coding->trimmed().toLower().endsWith("chunked");
}

// A transfer coding other than chunked (gzip, deflate, ...): libcurl undoes
// such a coding unasked, and ends a body whose coded stream was cut short
// as if it had ended, so that what arrived could never be told from a cut.
bool hasOtherTransferCoding(const HttpHeaders &headers)
{
    for (const auto &[key, value] : headers) {
        if (key.compare("Transfer-Encoding", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &coding : value.split(',')) {
            const QByteArray name = coding.trimmed();
            if (!name.isEmpty() && name.compare("chunked", Qt::CaseInsensitive) != 0)
                return true;
        }
    }
    return false;
}

} // namespace

// --- libcurl's callbacks: they only note what happened

void HttpTransfer::Private::releaseResources()
{
    if (easy) {
        curl_easy_cleanup(easy);
        easy = nullptr;
    }
    if (headerList) {
        curl_slist_free_all(headerList);
        headerList = nullptr;
    }
    if (file >= 0) {
        ::close(file);
        file = -1;
    }
}

void HttpTransfer::Private::fail(HttpFailure why, const QString &text)
{
    failure = why;
    whole = false;
    detail = text;
}

size_t HttpTransfer::Private::onHeader(char *buffer, size_t size, size_t count, void *self)
{
    if (!static_cast<Private *>(self)->headerLine(QByteArrayView(buffer, qsizetype(size * count))))
        return CURL_WRITEFUNC_ERROR;
    return size * count;
}

bool HttpTransfer::Private::headerLine(QByteArrayView line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (newAttempt && line.startsWith("HTTP/")) {
        // The reply to the request sent again: nothing of the first
        // attempt's reply is part of it.
        newAttempt = false;
        headComplete = false;
        body.clear();
        received = 0;
        prepared = 0;
        bodyPending = true;
        sinkTook = false;
        if (std::exchange(sinkTakes, false))
            request.bodySink->restart();
    }
    if (headComplete)
        return true; // trailers of a chunked body
    if (line.startsWith("HTTP/")) {
        // A new head: a final one, or an interim 1xx that is skipped.
        // The protocol is the one the connection speaks, never the
        // line's own word for it: "HTTP/2" on an HTTP/1.1 connection
        // does not make a body that ended with the connection whole.
        headers.clear();
        const qsizetype space = line.indexOf(' ');
        version = stream ? 2 : 1;
        bool ok = false;
        const int code = space < 0 ? 0 : line.sliced(space + 1).toByteArray().left(3).toInt(&ok);
        status = ok ? std::optional(code) : std::nullopt;
        return true;
    }
    if (line.isEmpty()) {
        if (!status || *status < 200)
            return true;
        headComplete = true;
        headPending = true;
        noteSecureLayer();
        if (hasNoBody(*status))
            return true;
        if (hasOtherTransferCoding(headers)) {
            unknownCoding = true;
            return false;
        }
        const std::optional<qint64> length = declaredLength(headers);
        // A declared size past the bound ends the transfer before any
        // of the body comes; one within it gets its room at once, so
        // that the body is not copied as it grows.
        if (length && *length > request.largestReply) {
            tooLarge = true;
            return false;
        }
        if (request.bodySink)
            sinkTook = sinkTakes = request.bodySink->begin(*status, headers, length, resumer());
        if (length && !sinkTakes) {
            body.reserve(qsizetype(*length));
            prepared = body.size();
        }
        return true;
    }
    if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
        headers.last().second += ' ' + line.trimmed().toByteArray();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        headers.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    return true;
}

void HttpTransfer::Private::prepareRoom(qint64 bytes)
{
#ifdef MADV_POPULATE_WRITE
    const qsizetype end = body.size() + qsizetype(bytes);
    if (end <= prepared)
        return;
    const qsizetype until = std::min<qsizetype>(body.capacity(), std::max<qsizetype>(end, prepared + (1 << 20)));
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const auto start = quintptr(body.data());
    const quintptr from = (start + quintptr(prepared) + page - 1) & ~(page - 1);
    const quintptr to = (start + quintptr(until)) & ~(page - 1);
    // Nothing but speed depends on it: a kernel without it maps the
    // pages as they are written.
    if (to > from)
        (void)::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    prepared = until;
#else
    Q_UNUSED(bytes);
#endif
}

void HttpTransfer::Private::noteSecureLayer()
{
    const curl_tlssessioninfo *info = nullptr;
    secureLayer = nullptr;
    secureLayerUnknown = false;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info || !info->internals)
        return;
    if (info->backend == CURLSSLBACKEND_OPENSSL)
        secureLayer = static_cast<SSL *>(info->internals);
    else
        secureLayerUnknown = true;
}

size_t HttpTransfer::Private::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *d = static_cast<Private *>(self);
    const qint64 bytes = qint64(size * count);
    if (d->takenThisTurn >= bodyBytesPerTurn) {
        // libcurl keeps these bytes and hands them over again when the
        // transfer goes on.
        d->pausedForTurn = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (d->received + bytes > d->request.largestReply) {
        d->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (d->sinkTakes) {
        if (!d->request.bodySink->take(QByteArrayView(data, qsizetype(bytes)))) {
            // Held by libcurl until the sink has room and asks for them.
            d->pausedForSink = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        d->received += bytes;
        d->takenThisTurn += bytes;
        d->bodyPending = true;
        return size * count;
    }
    // QByteArray grows by what each append needs, copying all it holds
    // every time: room doubles here (up to the bound), so a body that
    // comes in many small pieces is copied a few times, not once a piece.
    if (d->body.capacity() - d->body.size() < bytes) {
        d->body.reserve(qsizetype(std::min<qint64>(
            d->request.largestReply,
            std::max<qint64>({d->body.size() + bytes, 2 * qint64(d->body.capacity()), 64 * 1024}))));
        d->prepared = d->body.size();
    }
    d->prepareRoom(bytes);
    d->body.append(data, qsizetype(bytes));
    d->received += bytes;
    d->takenThisTurn += bytes;
    d->bodyPending = true;
    return size * count;
}

std::function<void()> HttpTransfer::Private::resumer()
{
    // Posted to the transfer's thread, and dropped there once the transfer
    // is gone.
    return [link = detail::replyLinkOf(q), self = this] {
        detail::postReply(link, [self] { self->resumeFromSink(); });
    };
}

void HttpTransfer::Private::resumeFromSink()
{
    if (!std::exchange(pausedForSink, false) || finished || !transport || !easy)
        return;
    HttpTransport::Private *owner = transport;
    ++owner->insideLibrary;
    curl_easy_pause(easy, CURLPAUSE_CONT);
    --owner->insideLibrary;
    owner->afterLibrary();
}

void HttpTransfer::Private::endSink()
{
    if (std::exchange(sinkTakes, false))
        request.bodySink->end(finished && failure == HttpFailure::None && whole);
}

size_t HttpTransfer::Private::onRead(char *buffer, size_t size, size_t count, void *self)
{
    return static_cast<Private *>(self)->read(buffer, qint64(size * count));
}

size_t HttpTransfer::Private::read(char *out, qint64 room)
{
    if (stopWith)
        return CURL_READFUNC_ABORT;
    const HttpRequestBody &content = *request.body;
    const qint64 headSize = content.head.size();
    const qint64 fileEnd = headSize + (file >= 0 ? content.fileLength : 0);
    qint64 done = 0;
    while (done < room && readOffset < bodySize) {
        qint64 count = 0;
        if (readOffset < headSize) {
            count = std::min(headSize - readOffset, room - done);
            std::memcpy(out + done, content.head.constData() + readOffset, size_t(count));
        } else if (readOffset < fileEnd) {
            const qint64 at = readOffset - headSize;
            const qint64 wanted = std::min(content.fileLength - at, room - done);
            count = readFilePart(out + done, at, wanted);
            if (count < 0)
                return CURL_READFUNC_ABORT;
        } else {
            const qint64 at = readOffset - fileEnd;
            count = std::min(content.tail.size() - at, room - done);
            std::memcpy(out + done, content.tail.constData() + at, size_t(count));
        }
        done += count;
        readOffset += count;
    }
    if (done > 0)
        readStarted = true;
    return size_t(done);
}

qint64 HttpTransfer::Private::readFilePart(char *out, qint64 at, qint64 wanted)
{
    qint64 count = 0;
    while (count < wanted) {
        const ssize_t got = ::pread(file, out + count, size_t(wanted - count), off_t(at + count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            sourceFailure = HttpFailure::UploadSourceUnreadable;
            detail = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        if (got == 0) {
            sourceFailure = HttpFailure::UploadSourceChanged;
            detail = QStringLiteral("the file ended after %1 of %2 bytes").arg(at + count).arg(request.body->fileLength);
            return -1;
        }
        count += got;
    }
    if (at + count == request.body->fileLength) {
        char more = 0;
        ssize_t extra = 0;
        do
            extra = ::pread(file, &more, 1, off_t(at + count));
        while (extra < 0 && errno == EINTR);
        if (extra != 0) {
            sourceFailure = extra > 0 ? HttpFailure::UploadSourceChanged : HttpFailure::UploadSourceUnreadable;
            detail = extra > 0 ? QStringLiteral("the file grew past its %1 bytes").arg(request.body->fileLength)
                               : QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
    }
    return count;
}

int HttpTransfer::Private::onSeek(void *self, curl_off_t offset, int origin)
{
    auto *d = static_cast<Private *>(self);
    if (origin != SEEK_SET || offset != 0 || d->stopWith || (d->readStarted && !d->mayRewind))
        return CURL_SEEKFUNC_FAIL;
    d->readOffset = 0;
    d->readStarted = false;
    d->mayRewind = false;
    return CURL_SEEKFUNC_OK;
}

int HttpTransfer::Private::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto *d = static_cast<Private *>(self);
    if (d->stopWith)
        return 1; // ends it as soon as libcurl asks
    if (d->request.body && qint64(sent) != d->uploaded) {
        d->uploaded = qint64(sent);
        d->uploadPending = true;
    }
    return 0;
}

int HttpTransfer::Private::onDebug(CURL *, curl_infotype type, char *data, size_t size, void *self)
{
    if (type == CURLINFO_TEXT)
        static_cast<Private *>(self)->heard(QByteArrayView(data, qsizetype(size)));
    return 0;
}

void HttpTransfer::Private::heard(QByteArrayView note)
{
    if (note.contains(refusedStreamNote)) {
        mayRewind = true;
        stream.reset();
    } else if (note.startsWith(streamNote)) {
        stream = leadingNumber(note.sliced(streamNote.size()));
        anyHttp2 = true;
    } else if (note.startsWith(alpnHttp2Note)) {
        anyHttp2 = true;
    } else if (note.startsWith(downgradeNote)) {
        stream.reset();
        // libcurl's fall-back sends the head again but not the body (the
        // request would wait for it until a time-out), and the server
        // may have acted on the first one: a body never goes again
        // without its bytes, nor twice. A GET goes again whole.
        if (request.body) {
            stopWith = headComplete ? HttpFailure::CutOff : HttpFailure::ClosedBeforeAnswer;
            stopDetail = QStringLiteral("the server asked for HTTP/1.1; the body is not sent again");
        } else
            newAttempt = true;
    }
}

// --- A transfer's steps

void HttpTransfer::Private::stop()
{
    const HttpFailure why = *stopWith;
    finished = true;
    finishPending = true;
    releaseResources();
    fail(why, stopDetail);
    endSink();
}

bool HttpTransfer::Private::prepare()
{
    const auto refuse = [this](HttpFailure why, const QString &text) {
        fail(why, text);
        return false;
    };
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != u"http" && scheme != u"https") || request.url.host().isEmpty())
        return refuse(HttpFailure::Other, QStringLiteral("not an HTTP address"));
    if (request.body) {
        const HttpRequestBody &content = *request.body;
        if (!content.filePath.isEmpty()) {
            file = ::open(QFile::encodeName(content.filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (file < 0)
                return refuse(HttpFailure::UploadSourceUnreadable, QString::fromLocal8Bit(std::strerror(errno)));
            struct stat info {};
            if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
                return refuse(HttpFailure::UploadSourceUnreadable, QStringLiteral("not a regular file"));
            if (info.st_size != content.fileLength)
                return refuse(HttpFailure::UploadSourceChanged,
                              QStringLiteral("the file holds %1 bytes, not %2").arg(info.st_size).arg(content.fileLength));
        }
        bodySize = content.size();
    }

    easy = curl_easy_init();
    if (!easy)
        return refuse(HttpFailure::Other, QStringLiteral("no transfer could be made"));
    url = request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // HTTP/2 wherever TLS's ALPN offers it; plain HTTP stays HTTP/1.1.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     scheme == u"https" ? long(CURL_HTTP_VERSION_2TLS) : long(CURL_HTTP_VERSION_1_1));
    // A second request to a server waits for the HTTP/2 connection the first
    // one is making, rather than opening another.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.proxyAllowed || isLoopbackHost(request.url.host()))
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    if (!transport->trustedCertificates.isEmpty()) {
        curl_blob blob{const_cast<char *>(transport->trustedCertificates.constData()),
                       size_t(transport->trustedCertificates.size()), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Private::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Private::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Private::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // libcurl's notes on the way: what the connection negotiated, and the
    // turns it takes that the transport must know of.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Private::onDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &HttpTransport::Private::onCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, transport);

    bool typed = false;
    bool expectation = false;
    for (const auto &[name, value] : std::as_const(request.headers)) {
        typed = typed || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        expectation = expectation || name.compare("Expect", Qt::CaseInsensitive) == 0;
        // "Name;" is libcurl's form of a header sent empty ("Name:" drops it).
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        headerList = curl_slist_append(headerList, line.constData());
    }
    if (request.body) {
        // No round trip for "100 Continue" before the body.
        if (!expectation)
            headerList = curl_slist_append(headerList, "Expect:");
        // libcurl would label a body without a type as a form.
        if (!typed)
            headerList = curl_slist_append(headerList, "Content-Type:");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Private::onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Private::onSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    return true;
}

void HttpTransfer::Private::finishWith(CURLcode code)
{
    finished = true;
    finishPending = true;
    // The sink hears the verdict, whichever way it is reached.
    const auto ended = qScopeGuard([this] { endSink(); });
    if (code != CURLE_OK && detail.isEmpty())
        detail = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)).trimmed();
    long osError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    releaseResources();

    // What libcurl did after a note ended the transfer (the read it asked
    // for refused) is not the outcome.
    if (stopWith)
        return fail(*stopWith, stopDetail);
    const auto cutOff = [this] { return headComplete ? HttpFailure::CutOff : HttpFailure::ClosedBeforeAnswer; };
    switch (code) {
    case CURLE_OK:
        break;
    case CURLE_WRITE_ERROR:
        if (unknownCoding)
            return fail(HttpFailure::UnknownTransferCoding,
                        QStringLiteral("a transfer coding other than chunked: ")
                            + QString::fromLatin1(firstHeader(headers, "Transfer-Encoding").value_or(QByteArray())));
        return fail(tooLarge ? HttpFailure::TooLarge : HttpFailure::Other, detail);
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
        return fail(sourceFailure != HttpFailure::None ? sourceFailure : HttpFailure::UploadSourceUnreadable, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(HttpFailure::HostNotFound, detail);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        return fail(HttpFailure::ProxyFailed, detail);
    case CURLE_COULDNT_CONNECT:
        return fail(osError == ENETUNREACH || osError == ENETDOWN || osError == EHOSTUNREACH ? HttpFailure::NetworkLost
                                                                                            : HttpFailure::ConnectionRefused,
                    detail);
    case CURLE_OPERATION_TIMEDOUT:
        return fail(HttpFailure::TimedOut, detail);
    case CURLE_PEER_FAILED_VERIFICATION:
        return fail(HttpFailure::UntrustedCertificate, detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return fail(HttpFailure::SecureConnectionFailed, detail);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_FAIL_REWIND:
        return fail(HttpFailure::ClosedBeforeAnswer, detail);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return fail(cutOff(), detail);
    default:
        return fail(HttpFailure::Other, detail);
    }

    if (!headComplete)
        return fail(HttpFailure::ClosedBeforeAnswer, QStringLiteral("no head came"));
    if (hasNoBody(*status)) {
        whole = true;
        return;
    }
    // A declared length is held against what came on every protocol: an
    // HTTP/2 stream the server resets with NO_ERROR ends "cleanly" for
    // libcurl, with only part of the body.
    const std::optional<qint64> length = declaredLength(headers);
    if (length && *length != received)
        return fail(HttpFailure::CutOff,
                    QStringLiteral("%1 of the %2 bytes declared arrived").arg(received).arg(*length));
    // HTTP/2 ends every stream by a mark of its own; HTTP/1.1 by its
    // Content-Length or the chunked terminator (libcurl fails a body short of
    // either); a body without both ends only where its connection closed.
    whole = version >= 2 || length || isChunked(headers);
}

// --- HttpTransfer

HttpTransfer::HttpTransfer(QObject *parent) : QObject(parent), d_(std::make_unique<Private>())
{
    d_->q = this;
}

HttpTransfer::~HttpTransfer()
{
    abort();
}

void HttpTransfer::abort()
{
    if (d_->transport)
        d_->transport->detach(d_.get());
    const bool unfinished = !d_->finished;
    d_->finished = true;
    d_->headPending = d_->bodyPending = d_->uploadPending = d_->finishPending = false;
    d_->releaseResources();
    if (unfinished)
        d_->fail(HttpFailure::Other, QStringLiteral("aborted"));
    d_->endSink();
}

bool HttpTransfer::readWhatWaits()
{
    const auto heldHere = [d = d_.get()] { return !d->finished && (d->pausedForTurn || d->pausedForSink); };
    if (d_->finished || !d_->transport || !d_->easy)
        return false;
    // Paused: libcurl reads nothing more for it now, and a later turn (or
    // the sink) lets it go on.
    if (heldHere() || d_->transport->insideLibrary > 0)
        return heldHere();
    // A receiver told of what came may delete the transfer.
    const QPointer<HttpTransfer> alive(this);
    d_->transport->readEveryConnection();
    return alive && heldHere();
}

std::optional<int> HttpTransfer::status() const
{
    return d_->headComplete ? d_->status : std::nullopt;
}

const HttpHeaders &HttpTransfer::headers() const
{
    static const HttpHeaders none;
    return d_->headComplete ? d_->headers : none;
}

std::optional<QByteArray> HttpTransfer::header(QByteArrayView name) const
{
    return firstHeader(headers(), name);
}

int HttpTransfer::httpVersion() const
{
    return d_->headComplete ? d_->version : 0;
}

qint64 HttpTransfer::bytesReceived() const { return d_->received; }
QByteArray HttpTransfer::takeBody() { return std::exchange(d_->body, QByteArray()); }
bool HttpTransfer::bodyIsInSink() const { return d_->sinkTook; }
HttpFailure HttpTransfer::failure() const { return d_->failure; }
bool HttpTransfer::isWhole() const { return d_->finished && d_->failure == HttpFailure::None && d_->whole; }
QString HttpTransfer::failureDetail() const { return d_->detail; }
bool HttpTransfer::isFinished() const { return d_->finished && !d_->finishPending; }
} // namespace quillora
