/*
 * Drives libcurl's multi interface from the Qt event loop. libcurl's socket and timer callbacks
 * create, enable and drop QSocketNotifiers and arm a single-shot QTimer, and their signals call
 * back into curl_multi_socket_action through act(). After each turn of the library, afterLibrary()
 * collects finished handles, stops transfers that a callback marked to end, emits the pending
 * transfer signals, and queues paused transfers to go on next turn. Kept HTTP/1.x connections are
 * recorded by socket as transfers finish, and are shut when bytes wait on them that no request
 * asked for. The insideLibrary counter marks calls into libcurl, during which detach() must not
 * run.
 */
#include "platform/net/HttpTransportPrivate.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace quillora {

namespace {

void initialiseLibrary()
{
    static std::once_flag once;
    // curl_global_init must run once before any handle exists, and call_once keeps it to one call
    // however many transports are built.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

int HttpTransport::Private::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *d = static_cast<Private *>(self);
    // CURL_POLL_REMOVE drops both notifiers and erases the entry; every other value re-arms them
    // for what libcurl now waits on.
    if (what == CURL_POLL_REMOVE) {
        if (const auto found = d->watches.find(socket); found != d->watches.end()) {
            drop(found->second.reading);
            drop(found->second.writing);
            d->watches.erase(found);
        }
        return 0;
    }
    // A socket libcurl watches again is in use by a request, so it is no longer idle and is left
    // out of the overrun checks.
    d->idleConnections.erase(socket);
    Watch &watch = d->watches[socket];
    // With CURL_POLL_IN, the reader is enabled and an existing writer is disabled: a socket that
    // finished sending its request stops waking the thread on writability.
    d->want(watch.reading, socket, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    d->want(watch.writing, socket, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

void HttpTransport::Private::want(QSocketNotifier *&notifier, curl_socket_t socket, QSocketNotifier::Type type, bool wanted)
{
    // No notifier is created only to be disabled.
    if (!notifier && !wanted)
        return;
    if (!notifier) {
        notifier = new QSocketNotifier(qintptr(socket), type, q);
        // The notifier's type fixes which CURL_CSELECT flag its activation reports.
        const int event = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        QObject::connect(notifier, &QSocketNotifier::activated, q,
                         [this, socket, event] { act(socket, event); });
    }
    notifier->setEnabled(wanted);
}

void HttpTransport::Private::drop(QSocketNotifier *notifier)
{
    if (!notifier)
        return;
    // Disabled at once so it fires no more in the time before deleteLater removes it.
    notifier->setEnabled(false);
    notifier->deleteLater();
}

int HttpTransport::Private::onTimer(CURLM *, long milliseconds, void *self)
{
    auto *d = static_cast<Private *>(self);
    // A negative time means libcurl wants no timeout. Any other value is capped at one day so that
    // it fits the int QTimer takes.
    if (milliseconds < 0)
        d->timer.stop();
    else
        d->timer.start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
    return 0;
}

void HttpTransport::Private::act(curl_socket_t socket, int event)
{
    int running = 0;
    // Each turn starts every transfer's share of body bytes from zero.
    for (HttpTransfer::Private *transfer : std::as_const(transfers))
        transfer->takenThisTurn = 0;
    // The counter lets detach() assert that it never runs while libcurl is on the stack.
    ++insideLibrary;
    curl_multi_socket_action(multi, socket, event, &running);
    --insideLibrary;
    afterLibrary();
}

void HttpTransport::Private::readEveryConnection()
{
    // Sockets and events are copied first, because curl_multi_socket_action can call onSocket,
    // which changes watches.
    std::vector<std::pair<curl_socket_t, int>> watched;
    for (const auto &[socket, watch] : watches) {
        const int events = (watch.reading && watch.reading->isEnabled() ? CURL_CSELECT_IN : 0)
            | (watch.writing && watch.writing->isEnabled() ? CURL_CSELECT_OUT : 0);
        if (events)
            watched.emplace_back(socket, events);
    }
    int running = 0;
    for (HttpTransfer::Private *transfer : std::as_const(transfers))
        transfer->takenThisTurn = 0;
    ++insideLibrary;
    for (const auto &[socket, events] : watched)
        curl_multi_socket_action(multi, socket, events, &running);
    --insideLibrary;
    afterLibrary();
}

void HttpTransport::Private::afterLibrary()
{
    collectFinished();
    stopWhatNotesEnded();
    // A receiver told may delete the transport.
    const QPointer<HttpTransport> alive = q;
    tell();
    if (alive)
        resumeNextTurn();
}

void HttpTransport::Private::resumeNextTurn()
{
    // Returns when a resume is already queued or no transfer is paused, so at most one queued call
    // is pending.
    if (resumeQueued
        || std::none_of(transfers.cbegin(), transfers.cend(),
                        [](const HttpTransfer::Private *transfer) { return transfer->pausedForTurn; }))
        return;
    resumeQueued = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            resumeQueued = false;
            const QList<HttpTransfer::Private *> paused = transfers;
            ++insideLibrary;
            for (HttpTransfer::Private *transfer : paused) {
                // std::exchange clears each flag as it reads it, so one queued call resumes a
                // transfer once.
                if (!std::exchange(transfer->pausedForTurn, false))
                    continue;
                transfer->takenThisTurn = 0;
                // A transfer that finished or has no handle only has its flag cleared.
                if (transfer->easy && !transfer->finished)
                    curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
            }
            --insideLibrary;
            afterLibrary();
        },
        Qt::QueuedConnection);
}

int HttpTransport::Private::onCloseSocket(void *self, curl_socket_t socket)
{
    static_cast<Private *>(self)->idleConnections.erase(socket);
    // close()'s result goes back to libcurl: 0 on success, -1 on error.
    return ::close(socket);
}

bool HttpTransport::Private::holdsUnaskedBytes(curl_socket_t socket, const IdleConnection &connection)
{
    // A TLS layer that cannot be asked counts as holding bytes, so such a connection is shut at
    // its first check.
    if (connection.secureLayerUnknown)
        return true;
    // SSL_pending counts decrypted bytes ready to read. SSL_has_pending also sees records not yet
    // processed.
    if (connection.secureLayer
        && (SSL_pending(connection.secureLayer) > 0 || SSL_has_pending(connection.secureLayer) != 0))
        return true;
    char byte = 0;
    ssize_t got = 0;
    // MSG_PEEK leaves the byte on the socket and MSG_DONTWAIT returns at once. A read of 0 (peer
    // closed) or an EAGAIN error counts as no waiting bytes.
    do
        got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got > 0;
}

void HttpTransport::Private::shutIfOverrun(curl_socket_t socket)
{
    const auto found = idleConnections.find(socket);
    if (found != idleConnections.end() && holdsUnaskedBytes(socket, found->second)) {
        idleConnections.erase(found);
        ::shutdown(socket, SHUT_RDWR);
    }
}

void HttpTransport::Private::shutOverrunConnections()
{
    // Sockets are copied first because shutIfOverrun erases from idleConnections.
    std::vector<curl_socket_t> idle;
    idle.reserve(idleConnections.size());
    for (const auto &[socket, connection] : idleConnections)
        idle.push_back(socket);
    for (const curl_socket_t socket : idle)
        shutIfOverrun(socket);
}

void HttpTransport::Private::stopWhatNotesEnded()
{
    for (HttpTransfer::Private *transfer : std::as_const(transfers))
        if (transfer->stopWith && !transfer->finished) {
            // The handle is removed here, after libcurl returned, and then stop() ends the
            // transfer as its stopWith says.
            curl_multi_remove_handle(multi, transfer->easy);
            transfer->stop();
        }
}

void HttpTransport::Private::collectFinished()
{
    int left = 0;
    // The loop ends when curl_multi_info_read returns null, meaning the queue is empty. Messages
    // other than CURLMSG_DONE are skipped.
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        HttpTransfer::Private *transfer = nullptr;
        // CURLINFO_PRIVATE gives back the transfer stored on the easy handle. A handle without one
        // is still removed.
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode code = message->data.result;
        curl_socket_t socket = CURL_SOCKET_BAD;
        // Only a connection that never spoke HTTP/2: one that does
        // holds frames of its own between requests.
        if (transfer && !transfer->anyHttp2
            && curl_easy_getinfo(message->easy_handle, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK
            && socket != CURL_SOCKET_BAD) {
            // Recorded before the handle is removed, while CURLINFO_ACTIVESOCKET still names the
            // socket. A reply that already overran its length is shut at once.
            idleConnections.insert_or_assign(socket,
                                             IdleConnection{transfer->secureLayer, transfer->secureLayerUnknown});
            shutIfOverrun(socket);
        }
        curl_multi_remove_handle(multi, message->easy_handle);
        if (transfer)
            transfer->finishWith(code);
    }
}

void HttpTransport::Private::tell()
{
    // A receiver may delete the transport itself.
    const QPointer<HttpTransport> alive = q;
    // Transfers are gathered as guarded pointers first, since a signal's receiver may delete
    // transfers or start new ones.
    QList<QPointer<HttpTransfer>> due;
    for (HttpTransfer::Private *transfer : std::as_const(transfers))
        if (transfer->uploadPending || transfer->headPending || transfer->bodyPending || transfer->finishPending)
            due.append(transfer->q);
    for (const QPointer<HttpTransfer> &transfer : std::as_const(due)) {
        if (!alive)
            return;
        if (!transfer)
            continue;
        HttpTransfer::Private *d = transfer->d_.get();
        if (std::exchange(d->uploadPending, false))
            emit transfer->uploadProgress(d->uploaded, d->bodySize);
        // Each signal's receiver may delete the transfer or the
        // transport (which then lets go of the transfer).
        if (alive && transfer && std::exchange(d->headPending, false))
            emit transfer->headReceived();
        if (alive && transfer && std::exchange(d->bodyPending, false))
            emit transfer->bodyReceived(d->received);
        if (alive && transfer && std::exchange(d->finishPending, false)) {
            // The finished transfer leaves the list and loses its transport pointer before
            // finished() is emitted, so it no longer refers to this transport when its receiver
            // runs.
            transfers.removeOne(d);
            d->transport = nullptr;
            emit transfer->finished();
        }
    }
}

void HttpTransport::Private::detach(HttpTransfer::Private *transfer)
{
    // The easy handle must not be removed while libcurl is running one of its callbacks; the
    // assertion catches that in debug builds.
    Q_ASSERT(insideLibrary == 0);
    if (transfer->easy && !transfer->finished)
        curl_multi_remove_handle(multi, transfer->easy);
    transfers.removeOne(transfer);
    transfer->transport = nullptr;
}

// --- HttpTransport

HttpTransport::HttpTransport(QObject *parent) : QObject(parent), d_(std::make_unique<Private>())
{
    initialiseLibrary();
    d_->q = this;
    d_->multi = curl_multi_init();
    d_->timer.setSingleShot(true);
    // On timeout, libcurl is driven with CURL_SOCKET_TIMEOUT so that it handles its own timeouts.
    QObject::connect(&d_->timer, &QTimer::timeout, this, [d = d_.get()] { d->act(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(d_->multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
    // d_.get() is the userdata each static callback casts back to Private.
    curl_multi_setopt(d_->multi, CURLMOPT_SOCKETDATA, d_.get());
    curl_multi_setopt(d_->multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
    curl_multi_setopt(d_->multi, CURLMOPT_TIMERDATA, d_.get());
}

HttpTransport::~HttpTransport()
{
    // Transfers owned elsewhere outlive the transport inert.
    while (!d_->transfers.isEmpty()) {
        // detach() removes the first entry each time, so the loop ends. abort() then runs on a
        // transfer already detached.
        HttpTransfer::Private *transfer = d_->transfers.first();
        d_->detach(transfer);
        transfer->q->abort();
    }
    // Closing the connections tells libcurl's socket callback to let go of
    // the notifiers, which are children of this object.
    curl_multi_cleanup(d_->multi);
    d_->timer.stop();
}

HttpTransport &HttpTransport::shared()
{
    static HttpTransport *instance = nullptr;
    if (!instance) {
        instance = new HttpTransport;
        // Its notifiers and timer belong to the application's event loop: the
        // transport goes as the application object goes, not in static
        // destruction after it.
        qAddPostRoutine([] { delete std::exchange(instance, nullptr); });
    }
    return *instance;
}

HttpTransfer *HttpTransport::start(HttpRequest request, QObject *owner)
{
    // The owner's deletion aborts the transfer; without an owner, the transport is its parent.
    auto *transfer = new HttpTransfer(owner ? owner : this);
    HttpTransfer::Private *d = transfer->d_.get();
    d->request = std::move(request);
    d->transport = d_.get();
    d_->transfers.append(d);
    // A request that cannot start is marked finished, and a queued call tells it. That call checks
    // the transport pointer, since the transfer may have been detached in the meantime.
    if (!d->prepare()) {
        // Told from the event loop, as every outcome is.
        d->finished = true;
        d->finishPending = true;
        d->releaseResources();
        QMetaObject::invokeMethod(
            transfer,
            [d] {
                if (d->transport)
                    d->transport->tell();
            },
            Qt::QueuedConnection);
        return transfer;
    }
    // Kept connections are checked before the handle is added, since libcurl may give this request
    // one of them.
    d_->shutOverrunConnections();
    curl_multi_add_handle(d_->multi, d->easy);
    return transfer;
}

void HttpTransport::trustOnly(QByteArray pemCertificates)
{
    // These certificates replace the system's store for later requests.
    d_->trustedCertificates = std::move(pemCertificates);
}

} // namespace quillora
