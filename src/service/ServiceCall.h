#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillora {

class HttpBodyFile;
namespace OrderedDiskWork {
class Lane;
}

// How a caller keeps a request's paid audio from a kill. Every audio
// reply's body goes into a file of the caches folder from its first
// byte (ElevenLabsService::replyFileStem() with ".wav" for PCM, which the file holds with a
// WAV header of its own, or ".mp3"; its head file beside it, see
// HttpBodyFile), made on `lane` (the client's own lane when none).
// `beforeFile` runs on that lane first, with the file's path (again for
// a file made in its place, as MP3 after PCM was refused), so that a
// note written there names the file before any of its bytes exist.
// Given `beforeFile`, the files are the caller's whatever the outcome
// (the client removes only those of a refused PCM reply, once the MP3
// asked in its place is named); without it, the client removes them
// once the request is over. `workingFolder` is the caller's own place
// for them (a project's working folder, which `beforeFile` makes): where
// the reply's conversion goes when the caches folder has no room for it.
// A reply that no folder has room to convert stays in its file, and the
// request fails carrying it (ServiceError::unwrittenAudio naming the file).
struct ReplyKeeping {
    QUuid id; // names the reply's files; a new one when null
    std::function<void(const QString &replyFile)> beforeFile;
    std::shared_ptr<OrderedDiskWork::Lane> lane;
    QString workingFolder; // empty: the caches folder only
};

// A request to the speech service, ready to send: built by
// ElevenLabsService::makeRequest / makePostRequest, sent by sendForReply.
struct ServiceRequest {
    QUrl url;
    QByteArray method = "GET";
    QString apiKey;            // goes into the "xi-api-key" header only
    QByteArray contentType;    // POST only
    QByteArray body;           // POST only
    // A POST's body may go on with the bytes of the file at `bodyFile`, read
    // as they go out (a recording of hours is never held in memory), and
    // then with `bodyAfterFile`. `bodyFileLength` is the file's length when
    // the request was made: a file that holds another by the time its bytes
    // go out ends the request before the body is complete.
    QString bodyFile;
    qint64 bodyFileLength = 0;
    QByteArray bodyAfterFile;
    // The most a reply may hold, its head aside: one that says it holds
    // more, or brings more, is dropped there. A JSON answer of the service
    // is a small part of this; audio requests set what their longest take
    // can be.
    qint64 largestReply = 16 << 20;
    // Time-outs of one send, on the client's transfer clock. None caps a
    // transfer that keeps moving: a long take on a slow link must arrive.
    // The service must start its answer within `answerTimeout` of taking
    // the whole request (its generation runs meanwhile).
    std::chrono::milliseconds answerTimeout = std::chrono::seconds(60);
    // While the body goes out or the reply comes in, at least
    // `minimumProgress` bytes (or the rest, when less) must move within
    // every `progressWindow`; a link that hangs, or a reply that drips a
    // byte now and then, ends there.
    std::chrono::milliseconds progressWindow = std::chrono::seconds(30);
    qint64 minimumProgress = 32 * 1024;
    // A rate-limited reply is waited out and the request sent again (at most
    // four sends); when false, the first 429 is passed on as it is.
    bool retriesRateLimited = true;
    // Where a successful reply's body goes as it arrives, in place of
    // memory (ServiceReply::file).
    std::shared_ptr<HttpBodyFile> replyFile;
};

// A successful reply: its body and what its head declared of it.
struct ServiceReply {
    QByteArray body;        // empty when the request's reply file took it
    QByteArray contentType; // as sent, parameters included; empty when none
    // The codings the body came in (every Content-Encoding header, joined by
    // ", "); empty when none. The client asks for none, and the transport
    // decodes none: a body in any coding but identity is not what was made.
    QByteArray contentEncoding;
    // The request's reply file, when it took the body (in its file or,
    // where the file could not be made, in its memory).
    std::shared_ptr<HttpBodyFile> file;

    // The body, wherever it is.
    QByteArrayView bodyView() const;
};

// The head of a reply: its HTTP status (none when the reply was not an HTTP
// reply) and its headers.
struct ServiceResponse {
    std::optional<int> statusCode;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// A handle on a running request of the speech-service client. cancel() makes
// the request fail with a cancellation (reported later on the event loop,
// never inside cancel()); it does nothing once the request has ended. Copies
// share one request. A default-made handle refers to nothing.
class ServiceCall {
public:
    ServiceCall() = default;

    void cancel() const;
    // Called on the GUI thread as the request's body goes out: bytes sent of
    // the total (each send starts again from 0). Replaces any handler set
    // before; does nothing on a default-made handle.
    void setUploadProgressHandler(std::function<void(qint64 sent, qint64 total)> handler) const;
    bool isCancelled() const { return state_ && state_->cancelled; }
    bool isFinished() const { return state_ && state_->finished; }
    bool isValid() const { return bool(state_); }

    struct State {
        bool cancelled = false;
        bool finished = false;
        std::function<void()> onCancel;
        std::function<void(qint64, qint64)> onUploadProgress;
    };
    static ServiceCall make() { return ServiceCall(std::make_shared<State>()); }
    const std::shared_ptr<State> &state() const { return state_; }

private:
    explicit ServiceCall(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

} // namespace quillora
