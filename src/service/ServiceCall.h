#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// A request to the speech service, ready to send: built by
// ElevenLabsService::makeRequest / makePostRequest, sent by sendWithRetry.
struct ServiceRequest {
    QUrl url;
    QByteArray method = "GET";
    QString apiKey;            // goes into the "xi-api-key" header only
    QByteArray contentType;    // POST only
    QByteArray body;           // POST only
    // One send, redirects included, fails when it has not ended within this
    // time, however slowly bytes keep arriving.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // A rate-limited reply is waited out and the request sent again (at most
    // four sends); when false, the first 429 is passed on as it is.
    bool retriesRateLimited = true;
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
    bool isCancelled() const { return state_ && state_->cancelled; }
    bool isFinished() const { return state_ && state_->finished; }
    bool isValid() const { return bool(state_); }

    struct State {
        bool cancelled = false;
        bool finished = false;
        std::function<void()> onCancel;
    };
    static ServiceCall make() { return ServiceCall(std::make_shared<State>()); }
    const std::shared_ptr<State> &state() const { return state_; }

private:
    explicit ServiceCall(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

} // namespace quillora
