#include "service/ElevenLabsService.h"

#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/net/HttpTransport.h"
#include "platform/system/Clock.h"
#include "platform/system/NetworkAddress.h"
#include "platform/system/Preferences.h"
#include "service/UsageRefreshTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

namespace quillora {

namespace {

// --- Sending with retries

constexpr int maximumRetries = 3;
constexpr double backOffSeconds[maximumRetries] = {1, 2, 4};
constexpr double longestWaitSeconds = 10;

// "2" for a whole number of seconds, else one decimal place ("2.5").
QString waitText(double seconds)
{
    if (std::isfinite(seconds) && std::floor(seconds) == seconds)
        return QString::number(qint64(seconds));
    return QString::asprintf("%.1f", seconds);
}

// Redirects a request follows before its reply counts as the answer; a loop
// ends here.
constexpr int maximumRedirects = 5;

QString translated(const char *sentence)
{
    return QCoreApplication::translate("ElevenLabsService", sentence);
}

// What a user is told of a transfer to `host` that failed without an
// answer: one plain sentence per kind of failure, never the network
// library's own wording.
QString transportFailureText(HttpFailure failure, const QString &host)
{
    switch (failure) {
    case HttpFailure::UntrustedCertificate:
        // Nothing to do with the key: the server is not the one it claims.
        return translated("The certificate of %1 isn't trusted, so a secure connection to it couldn't be made. "
                          "Check the server address, or the network you're on.")
            .arg(host);
    case HttpFailure::ClosedBeforeAnswer:
        return translated("The connection to the server closed before it answered.");
    case HttpFailure::TimedOut:
        return translated("The server did not answer in time.");
    case HttpFailure::ConnectionRefused:
        return translated("Couldn't connect to the server.");
    case HttpFailure::HostNotFound:
        return translated("The server couldn't be found. Check your internet connection.");
    case HttpFailure::SecureConnectionFailed:
        return translated("A secure connection to the server couldn't be made.");
    case HttpFailure::NetworkLost:
        return translated("The network connection was lost.");
    case HttpFailure::ProxyFailed:
        return translated("The proxy server couldn't be reached.");
    case HttpFailure::CutOff:
        return translated("The connection to the server closed before the whole reply arrived.");
    case HttpFailure::UnknownTransferCoding:
        return translated("The server sent its reply packed in a way that hides where it ends, "
                          "so it could be incomplete.");
    case HttpFailure::None:
    case HttpFailure::TooLarge:
    case HttpFailure::UploadSourceChanged:
    case HttpFailure::UploadSourceUnreadable:
    case HttpFailure::Other:
        break;
    }
    return translated("The connection to the server failed.");
}

// What went wrong with a transfer that did start, as the client watches it.
enum class TransferFailure {
    NoAnswer,        // the service did not start its answer in time
    UploadStalled,   // the body stopped going out
    DownloadStalled, // the reply stopped coming in, or only dripped
    Unproven,        // nothing on the way showed where the reply ended
    Partial,         // a part of the reply (206) where no part was asked for
    TooLarge,        // the reply held, or said it held, more than it may
    TooManyRedirects,
    RedirectRefused, // to another origin, or one that would change a POST
};

QString transferFailureText(TransferFailure failure, qint64 largestReply)
{
    switch (failure) {
    case TransferFailure::NoAnswer:
        return transportFailureText(HttpFailure::TimedOut, QString());
    case TransferFailure::UploadStalled:
        return translated("The connection stalled while sending to the server.");
    case TransferFailure::DownloadStalled:
        return translated("The connection stalled while the server's reply was arriving.");
    case TransferFailure::Unproven:
        return translated("The server's reply came without a sign of where it ended, so it could be incomplete.");
    case TransferFailure::Partial:
        return translated("The server sent only a part of its reply.");
    case TransferFailure::TooLarge:
        return translated("The server's reply was larger than this request can return (over %1 MB).")
            .arg(std::max<qint64>(1, (largestReply + (1 << 19)) >> 20));
    case TransferFailure::TooManyRedirects:
        return translated("The server redirected the request too many times.");
    case TransferFailure::RedirectRefused:
        break;
    }
    return translated("The server redirected the request to an address that isn't allowed.");
}

// One request on its way: sends, checks the reply, waits and sends again
// while the service rate-limits it. A child of the client, so it ends (and
// aborts its transfer) when the client goes.
//
// Its time-outs follow the transfer rather than cap it: while the body goes
// out and while the reply comes in, it must keep moving (ServiceRequest's
// progress window); between the two the service has answerTimeout to start
// its answer. A long take on a slow link arrives however long it takes.
class RetryingSend final : public QObject {
public:
    RetryingSend(ElevenLabsService *service, ServiceRequest request, ElevenLabsService::ReplyCompletion done,
                 std::shared_ptr<ServiceCall::State> state)
        : QObject(service), service_(service), request_(std::move(request)), done_(std::move(done)),
          state_(std::move(state)), url_(request_.url)
    {
        state_->onCancel = [guard = QPointer<RetryingSend>(this)] {
            if (guard)
                guard->cancelled();
        };
    }

    // The transfer goes with the request at once: a deferred delete would
    // never run if the event loop has already ended (the client going at
    // exit).
    ~RetryingSend() override { dropTransfer(); }

    void send()
    {
        HttpRequest request;
        request.url = url_;
        request.largestReply = request_.largestReply;
        request.bodySink = request_.replyFile;
        // Bodies as they are on the wire, so that what arrived is what the
        // head declared.
        request.headers.emplaceBack("Accept-Encoding", "identity");
        // Sent even when empty.
        request.headers.emplaceBack("xi-api-key", request_.apiKey.toUtf8());
        if (!request_.contentType.isEmpty())
            request.headers.emplaceBack("Content-Type", request_.contentType);
        if (request_.method != "GET") {
            request.method = request_.method;
            if (!request_.bodyFile.isEmpty()) {
                QFile file(request_.bodyFile);
                if (!file.open(QIODevice::ReadOnly)) {
                    // Reported on the next turn, as every outcome is.
                    QMetaObject::invokeMethod(
                        this,
                        [this, error = ServiceError(fileFailure(file.errorString()))] { complete(failure(error)); },
                        Qt::QueuedConnection);
                    return;
                }
            }
            request.body = HttpRequestBody{request_.body, request_.bodyFile, request_.bodyFileLength,
                                           request_.bodyAfterFile};
            bodySize_ = request.body->size();
        }
        transfer_ = service_->transport().start(std::move(request), this);
        QObject::connect(transfer_, &HttpTransfer::uploadProgress, this, &RetryingSend::uploaded);
        QObject::connect(transfer_, &HttpTransfer::headReceived, this, &RetryingSend::answerStarted);
        QObject::connect(transfer_, &HttpTransfer::bodyReceived, this, &RetryingSend::downloaded);
        QObject::connect(transfer_, &HttpTransfer::finished, this, &RetryingSend::received);
        enter(bodySize_ == 0 ? Phase::Waiting : Phase::Sending);
    }

private:
    enum class Phase { Sending, Waiting, Receiving };

    // --- Watching the transfer

    void enter(Phase phase)
    {
        ++watches_;
        phase_ = phase;
        moved_ = 0;
        total_ = phase == Phase::Sending ? bodySize_ : -1;
        mark_ = 0;
        if (!watchdog_) {
            watchdog_ = service_->transferClock().createTimer();
            watchdog_->setCallback([this] { watch(); });
        }
        watchdog_->start(phase == Phase::Waiting ? request_.answerTimeout : request_.progressWindow);
    }

    void uploaded(qint64 sent, qint64 total)
    {
        if (phase_ != Phase::Sending)
            return;
        moved_ = sent;
        if (total > 0)
            total_ = total;
        if (const auto &progress = state_->onUploadProgress)
            progress(sent, total_);
        if (sent >= total_)
            enter(Phase::Waiting);
    }

    void answerStarted()
    {
        // A second head is the reply to the request asked again (over
        // HTTP/1.1): its body counts from nothing.
        enter(Phase::Receiving);
        bool ok = false;
        const qint64 declared = transfer_->header("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&ok);
        if (ok)
            total_ = declared;
    }

    void downloaded(qint64 received)
    {
        if (phase_ == Phase::Receiving)
            moved_ = received;
    }

    void watch()
    {
        // Only the server's silence counts: what waits unread on the
        // connection (this thread was busy elsewhere) is read first, and
        // time the transfer was held on this side is no silence.
        if (transfer_) {
            const int watches = watches_;
            const bool heldHere = transfer_->readWhatWaits();
            // It ended, or its answer began (a watch began anew), meanwhile.
            if (!transfer_ || !done_ || watches_ != watches)
                return;
            if (heldHere) {
                mark_ = moved_;
                watchdog_->start(phase_ == Phase::Waiting ? request_.answerTimeout : request_.progressWindow);
                return;
            }
        }
        // No answer yet, or a connection that never took a byte of the body.
        if (phase_ == Phase::Waiting || (phase_ == Phase::Sending && moved_ == 0))
            return endTransfer(TransferFailure::NoAnswer);
        const qint64 rest = total_ >= 0 ? total_ - mark_ : std::numeric_limits<qint64>::max();
        if (moved_ - mark_ < std::min(request_.minimumProgress, rest))
            return endTransfer(phase_ == Phase::Sending ? TransferFailure::UploadStalled
                                                     : TransferFailure::DownloadStalled);
        mark_ = moved_;
        watchdog_->start(request_.progressWindow);
    }

    void stopWatching()
    {
        if (watchdog_)
            watchdog_->stop();
    }

    // --- Outcomes

    void received()
    {
        stopWatching();
        HttpTransfer *transfer = std::exchange(transfer_, nullptr);
        transfer->deleteLater();
        switch (const HttpFailure failed = transfer->failure()) {
        case HttpFailure::None:
            break;
        case HttpFailure::TooLarge:
            return complete(failure(transferFailure(TransferFailure::TooLarge)));
        case HttpFailure::UploadSourceChanged:
            return complete(failure(ServiceError(fileFailure(translated("It changed while it was being sent.")))));
        case HttpFailure::UploadSourceUnreadable:
            return complete(
                failure(ServiceError(fileFailure(translated("It could not be read while it was being sent.")))));
        default:
            return complete(failure(ServiceError(ServiceError::Transport{failed, transportFailureText(failed, url_.host())})));
        }
        const int status = transfer->status().value_or(0);
        const Redirect redirect = redirectTarget(*transfer, status);
        if (const auto *refused = std::get_if<TransferFailure>(&redirect))
            return complete(failure(transferFailure(*refused)));
        if (const QUrl *next = std::get_if<QUrl>(&redirect)) {
            --redirectsLeft_;
            url_ = *next;
            send();
            return;
        }
        // No request asks for a part (a Range): a part is not the reply,
        // however well its own length was kept.
        if (status == 206)
            return complete(failure(transferFailure(TransferFailure::Partial)));
        ServiceResponse response;
        response.statusCode = transfer->status();
        response.headers = transfer->headers();
        const QByteArray data = transfer->takeBody();
        // Over HTTP/1.x a body without a Content-Length and not in chunks
        // ends only where its connection closed, cut or not: a success is
        // not taken on that; a refusal is still read for what it says.
        if (!transfer->isWhole() && status >= 200 && status <= 299)
            return complete(failure(transferFailure(TransferFailure::Unproven)));

        const Outcome<ElevenLabsError> checked =
            ElevenLabsService::validate(response, data, service_->clock().now());
        if (checked) {
            if (resent_)
                ElevenLabsService::rateLimitLogger().info(QStringLiteral("retry succeeded"));
            QByteArrayList codings;
            for (const auto &[name, value] : response.headers)
                if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
                    codings.append(value);
            complete(ServiceReply{data, response.header("Content-Type").value_or(QByteArray()), codings.join(", "),
                                  transfer->bodyIsInSink() ? request_.replyFile : nullptr});
            return;
        }
        if (checked.error().kind() != ElevenLabsError::Kind::RateLimited || attempt_ == maximumRetries
            || !request_.retriesRateLimited) {
            if (checked.error().kind() == ElevenLabsError::Kind::Unauthorized)
                service_->noteRefusedKey(request_.apiKey);
            complete(failure(ServiceError(checked.error())));
            return;
        }
        const double wait = std::min(std::max(backOffSeconds[attempt_], checked.error().retryAfter().value_or(0.0)),
                                     longestWaitSeconds);
        ElevenLabsService::rateLimitLogger().info(QStringLiteral("429 received, retrying in %1s (attempt %2/%3)")
                                                      .arg(waitText(wait))
                                                      .arg(attempt_ + 1)
                                                      .arg(maximumRetries));
        timer_ = service_->clock().createTimer();
        timer_->setCallback([this] {
            ++attempt_;
            resent_ = true;
            send();
        });
        timer_->start(std::chrono::milliseconds(std::llround(std::max(wait, 0.0) * 1000)));
    }

    // Where a redirect leads: the next address, the failure of one that may
    // not be followed, or nothing when the reply is no redirect (and so the
    // answer). A GET follows every redirect within the origin; a POST only
    // 307 and 308, which keep it a POST with its body (301, 302 and 303
    // would turn it into a GET, or send its body where it was not meant to
    // go).
    using Redirect = std::variant<std::monostate, QUrl, TransferFailure>;
    Redirect redirectTarget(const HttpTransfer &transfer, int status) const
    {
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            return {};
        // Read raw, so that a relative reference (which a same-origin
        // redirect commonly is) resolves against the request's address.
        const QByteArray header = transfer.header("Location").value_or(QByteArray()).trimmed();
        const QUrl location = QUrl::fromEncoded(header, QUrl::StrictMode);
        if (header.isEmpty() || !location.isValid())
            return {};
        if (request_.method != "GET" && status != 307 && status != 308)
            return TransferFailure::RedirectRefused;
        const QUrl next = url_.resolved(location);
        if (next.scheme() != url_.scheme() || next.host() != url_.host()
            || next.port(defaultPort(next)) != url_.port(defaultPort(url_)))
            return TransferFailure::RedirectRefused;
        if (redirectsLeft_ == 0)
            return TransferFailure::TooManyRedirects;
        return next;
    }

    static int defaultPort(const QUrl &url) { return url.scheme() == u"https" ? 443 : 80; }

    AudioFileError fileFailure(const QString &reason) const
    {
        return AudioFileError{AudioFileError::Operation::LoadBytes, request_.bodyFile, reason};
    }

    ServiceError transferFailure(TransferFailure failure) const
    {
        return ServiceError(ServiceError::Transport{
            failure == TransferFailure::TooLarge  ? HttpFailure::TooLarge
                : failure == TransferFailure::NoAnswer ? HttpFailure::TimedOut
                : failure == TransferFailure::Unproven || failure == TransferFailure::Partial ? HttpFailure::CutOff
                                                       : HttpFailure::Other,
            transferFailureText(failure, request_.largestReply)});
    }

    void endTransfer(TransferFailure why)
    {
        stopWatching();
        dropTransfer();
        complete(failure(transferFailure(why)));
    }

    void cancelled()
    {
        stopWatching();
        if (timer_)
            timer_->stop();
        dropTransfer();
        // Reported on the next turn: whoever cancelled is still in the middle
        // of something.
        QMetaObject::invokeMethod(
            this, [this] { complete(failure(ServiceError::cancelled())); }, Qt::QueuedConnection);
    }

    void complete(ElevenLabsService::ReplyResult result)
    {
        stopWatching();
        state_->finished = true;
        state_->onCancel = nullptr;
        state_->onUploadProgress = nullptr;
        auto done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        if (done)
            done(std::move(result));
    }

    void dropTransfer() { delete std::exchange(transfer_, nullptr); }

    ElevenLabsService *service_;
    ServiceRequest request_;
    ElevenLabsService::ReplyCompletion done_;
    std::shared_ptr<ServiceCall::State> state_;
    HttpTransfer *transfer_ = nullptr;
    std::unique_ptr<ClockTimer> timer_;    // the wait before a retry
    std::unique_ptr<ClockTimer> watchdog_; // the time-outs of the transfer
    Phase phase_ = Phase::Waiting;
    qint64 bodySize_ = 0; // of the request, as it goes out
    qint64 moved_ = 0; // bytes of the body sent, or of the reply received
    qint64 total_ = -1;
    qint64 mark_ = 0;  // moved_ when the progress window began
    int watches_ = 0;  // phases entered, each with a watch of its own
    int attempt_ = 0;
    bool resent_ = false;
    QUrl url_;              // where the request goes now (a redirect changes it)
    int redirectsLeft_ = maximumRedirects;
};

// --- Reading replies

// The JSON object of a body, or nothing when there is no body or it is not a
// JSON object.
std::optional<QJsonObject> jsonObject(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    const auto value = parseJson(*data);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

std::optional<QString> textMember(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A decimal floating-point number that makes up the whole text.
std::optional<double> parseDecimal(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    std::string bytes = text.toStdString();
    std::string_view view(bytes);
    if (view.starts_with('+')) {
        view.remove_prefix(1);
        if (view.starts_with('-'))
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

// An HTTP date: "Fri, 14 Mar 2025 09:27:23 GMT". Names are English and read
// without regard to case; the zone is GMT or UTC, possibly with an offset.
std::optional<QDateTime> parseHttpDate(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(sun|mon|tue|wed|thu|fri|sat), (\d{1,2}) )"
                       R"((jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec) (\d{4}) )"
                       R"((\d{2}):(\d{2}):(\d{2}) (?:gmt|utc|ut)(?:([+-])(\d{1,2})(?::?(\d{2}))?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months = QStringLiteral("jan feb mar apr may jun jul aug sep oct nov dec").split(u' ');
    const QDate date(match.captured(4).toInt(), int(months.indexOf(match.captured(3).toLower())) + 1,
                     match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!match.captured(8).isEmpty()) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).isEmpty() ? 0 : match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(8) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

// The message of the service's "detail": its "message" when it is an
// object, else the detail itself when it is text.
std::optional<QString> detailMessage(const QJsonValue &detail)
{
    if (detail.isObject())
        return textMember(detail.toObject(), QLatin1StringView("message"));
    if (detail.isString())
        return detail.toString();
    return std::nullopt;
}

// Whether a refusal's detail is about the output format: its status
// ("output_format_not_allowed"), its message, or a validation entry whose
// field is "output_format".
bool namesOutputFormat(const QJsonValue &detail)
{
    QByteArray text;
    if (detail.isString())
        text = detail.toString().toUtf8();
    else if (detail.isObject())
        text = QJsonDocument(detail.toObject()).toJson(QJsonDocument::Compact);
    else if (detail.isArray())
        text = QJsonDocument(detail.toArray()).toJson(QJsonDocument::Compact);
    return text.toLower().replace(' ', '_').contains("output_format");
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

// --- Construction and state

ElevenLabsService::ElevenLabsService(bool loadStoredKey, HttpTransport *transport, Clock *clock, QObject *parent)
    : QObject(parent), transport_(transport ? transport : &HttpTransport::shared()),
      selectedVoiceColor_(voiceColorPalette().at(1)), clock_(clock ? clock : &Clock::system()),
      transferClock_(&Clock::system())
{
    baseURL_ = Preferences::shared().speechServiceBaseURL();
    while (baseURL_.endsWith(u'/'))
        baseURL_.chop(1);
    for (auto changed : {&ElevenLabsService::isAuthenticatedChanged, &ElevenLabsService::isLoadingChanged,
                         &ElevenLabsService::userChanged})
        QObject::connect(this, changed, this, &ElevenLabsService::updateConnection);
    if (loadStoredKey)
        this->loadStoredKey();
}

ElevenLabsService::~ElevenLabsService()
{
    // Replies still being made or removed use this client's file
    // operations, which need not outlive it.
    diskLane_->drain();
}

void ElevenLabsService::setFileOperations(FileOperations &operations)
{
    // A reply's files are made and removed through the operations they
    // were begun with.
    if (fileOperations_ != &operations)
        diskLane_->drain();
    fileOperations_ = &operations;
}

void ElevenLabsService::setTransferClock(Clock *clock)
{
    transferClock_ = clock ? clock : &Clock::system();
}

template <typename T>
void ElevenLabsService::assign(T &field, const T &value, void (ElevenLabsService::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void ElevenLabsService::setApiKey(const QString &apiKey) { assign(apiKey_, apiKey, &ElevenLabsService::apiKeyChanged); }
void ElevenLabsService::setIsAuthenticated(bool value) { assign(isAuthenticated_, value, &ElevenLabsService::isAuthenticatedChanged); }
void ElevenLabsService::setIsLoading(bool value) { assign(isLoading_, value, &ElevenLabsService::isLoadingChanged); }

void ElevenLabsService::setUser(const std::optional<ElevenLabsUser> &user)
{
    user_ = user;
    emit userChanged();
}

void ElevenLabsService::setVoices(const QList<Voice> &voices)
{
    voices_ = voices;
    emit voicesChanged();
}

void ElevenLabsService::setErrorMessage(const std::optional<QString> &message)
{
    assign(errorMessage_, message, &ElevenLabsService::errorMessageChanged);
}

void ElevenLabsService::setUsageRefreshTask(UsageRefreshTask *task)
{
    if (usageRefreshTask_ == task)
        return;
    usageRefreshTask_ = task;
    emit usageRefreshTaskChanged();
}

void ElevenLabsService::setOptimisticUsageReconciliationDeadline(const std::optional<QDateTime> &deadline)
{
    assign(optimisticUsageReconciliationDeadline_, deadline,
           &ElevenLabsService::optimisticUsageReconciliationDeadlineChanged);
}

void ElevenLabsService::setSelectedVoiceId(const std::optional<QString> &voiceId)
{
    assign(selectedVoiceId_, voiceId, &ElevenLabsService::selectedVoiceIdChanged);
}

void ElevenLabsService::setSelectedVoiceName(const QString &name)
{
    assign(selectedVoiceName_, name, &ElevenLabsService::selectedVoiceNameChanged);
}

void ElevenLabsService::setSelectedVoiceColor(const QColor &color)
{
    assign(selectedVoiceColor_, color, &ElevenLabsService::selectedVoiceColorChanged);
}


// --- Shared members

const SystemLogger &ElevenLabsService::rateLimitLogger()
{
    static const SystemLogger logger(QStringLiteral("elevenlabs.rate_limit"));
    return logger;
}

const SystemLogger &ElevenLabsService::usageLogger()
{
    static const SystemLogger logger(QStringLiteral("elevenlabs.usage"));
    return logger;
}

const SystemLogger &ElevenLabsService::credentialsLogger()
{
    static const SystemLogger logger(QStringLiteral("elevenlabs.credentials"));
    return logger;
}

const QList<QColor> &ElevenLabsService::voiceColorPalette()
{
    static const QList<QColor> palette = [] {
        static constexpr float rgb[20][3] = {
            {0.90f, 0.24f, 0.24f}, {0.11f, 0.62f, 0.46f}, {0.80f, 0.47f, 0.10f}, {0.23f, 0.35f, 0.82f},
            {0.84f, 0.33f, 0.50f}, {0.22f, 0.58f, 0.34f}, {0.55f, 0.27f, 0.80f}, {0.85f, 0.55f, 0.10f},
            {0.06f, 0.60f, 0.70f}, {0.76f, 0.15f, 0.45f}, {0.40f, 0.65f, 0.20f}, {0.26f, 0.26f, 0.72f},
            {0.92f, 0.38f, 0.15f}, {0.30f, 0.52f, 0.56f}, {0.75f, 0.15f, 0.65f}, {0.50f, 0.40f, 0.15f},
            {0.10f, 0.65f, 0.55f}, {0.60f, 0.22f, 0.30f}, {0.35f, 0.55f, 0.75f}, {0.72f, 0.42f, 0.60f},
        };
        QList<QColor> colors;
        for (const auto &c : rgb)
            colors.append(QColor::fromRgbF(c[0], c[1], c[2], 1.0f));
        return colors;
    }();
    return palette;
}

// --- Derived values

std::optional<QSet<QString>> ElevenLabsService::availableVoiceIds() const
{
    if (!isAuthenticated_)
        return std::nullopt;
    QSet<QString> ids;
    for (const Voice &voice : voices_)
        ids.insert(voice.voiceId);
    return ids;
}

bool ElevenLabsService::hasPCMAccess() const
{
    if (!user_)
        return false;
    const QString tier = user_->subscription.tier.toLower();
    return tier.contains(u"pro") || tier.contains(u"scale") || tier.contains(u"business")
        || tier.contains(u"enterprise");
}

bool ElevenLabsService::canUseMP3At192kbps() const
{
    // The service keeps MP3 at 192 kbps for the Creator tier and above.
    if (!user_)
        return true;
    const QString tier = user_->subscription.tier.toLower();
    return !tier.contains(u"free") && !tier.contains(u"starter");
}

// --- Request core

Result<ServiceRequest, ElevenLabsError> ElevenLabsService::makeRequest(const QString &path,
                                                                       const QString &apiKey) const
{
    // Joined as text, nothing inserted or removed.
    const QUrl url(baseURL_ + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return failure(ElevenLabsError::invalidURL());
    // The key travels in a header: only over TLS, or to this machine.
    if (!isSecureOrLoopbackAddress(url))
        return failure(ElevenLabsError::invalidURL());
    // A line break in a header value would end the header; no real key has one.
    if (hasControlCharacter(apiKey))
        return failure(ElevenLabsError::unauthorized());
    ServiceRequest request;
    request.url = url;
    request.apiKey = apiKey;
    return request;
}

Result<ServiceRequest, ElevenLabsError> ElevenLabsService::makePostRequest(const QString &path,
                                                                           const QString &apiKey,
                                                                           const QByteArray &contentType,
                                                                           const QByteArray &body) const
{
    auto request = makeRequest(path, apiKey);
    if (request) {
        request->method = "POST";
        request->contentType = contentType;
        request->body = body;
    }
    return request;
}

namespace {

ElevenLabsService::ReplyCompletion bodyOnly(ElevenLabsService::DataCompletion done)
{
    return [done = std::move(done)](ElevenLabsService::ReplyResult reply) {
        if (!done)
            return;
        if (reply)
            done(std::move(reply->body));
        else
            done(failure(reply.error()));
    };
}

} // namespace

ServiceCall ElevenLabsService::get(const QString &path, const QString &apiKey, DataCompletion done)
{
    return sendIfMade(makeRequest(path, apiKey), std::move(done));
}

ServiceCall ElevenLabsService::sendIfMade(const Result<ServiceRequest, ElevenLabsError> &request, DataCompletion done)
{
    return sendIfMade(request, bodyOnly(std::move(done)));
}

ServiceCall ElevenLabsService::post(const QString &path, const QString &apiKey, const QByteArray &contentType,
                                    const QByteArray &body, DataCompletion done)
{
    return postForReply(path, apiKey, contentType, body, bodyOnly(std::move(done)));
}

ServiceCall ElevenLabsService::postForReply(const QString &path, const QString &apiKey, const QByteArray &contentType,
                                            const QByteArray &body, ReplyCompletion done)
{
    return sendIfMade(makePostRequest(path, apiKey, contentType, body), std::move(done));
}

ServiceCall ElevenLabsService::sendIfMade(const Result<ServiceRequest, ElevenLabsError> &request, ReplyCompletion done)
{
    if (!request) {
        // Nothing is sent; the failure still arrives like any other, later.
        ServiceCall call = ServiceCall::make();
        QMetaObject::invokeMethod(
            this,
            [state = call.state(), done = std::move(done), error = request.error()] {
                state->finished = true;
                if (done)
                    done(failure(ServiceError(error)));
            },
            Qt::QueuedConnection);
        return call;
    }
    return sendForReply(*request, std::move(done));
}

ServiceCall ElevenLabsService::sendForReply(const ServiceRequest &request, ReplyCompletion done)
{
    ServiceCall call = ServiceCall::make();
    // Every request tells how the connection stands, before its caller hears.
    ReplyCompletion noted = [self = QPointer<ElevenLabsService>(this), key = request.apiKey,
                             done = std::move(done)](ReplyResult reply) {
        if (self)
            self->noteContact(key, reply ? nullptr : &reply.error());
        if (done)
            done(std::move(reply));
    };
    auto *send = new RetryingSend(this, request, std::move(noted), call.state());
    send->send();
    return call;
}

Outcome<ElevenLabsError> ElevenLabsService::validate(const ServiceResponse &response,
                                                     const std::optional<QByteArray> &data, const QDateTime &now)
{
    if (!response.statusCode)
        return failure(ElevenLabsError::invalidResponse());
    const int status = *response.statusCode;
    if (status >= 200 && status <= 299)
        return {};
    if (status == 429)
        return failure(ElevenLabsError::rateLimited(parseRetryAfter(response, now)));

    const std::optional<QJsonObject> body = jsonObject(data);
    const QJsonValue detail = body ? body->value(QLatin1StringView("detail")) : QJsonValue();
    if (status == 401) {
        if (detail.isObject()) {
            const QJsonObject detailObject = detail.toObject();
            const std::optional<QString> statusText = textMember(detailObject, QLatin1StringView("status"));
            const std::optional<QString> message = textMember(detailObject, QLatin1StringView("message"));
            if (statusText == u"quota_exceeded" && message)
                return failure(ElevenLabsError::quotaExceeded(*message));
            if (statusText == u"missing_permissions")
                return failure(ElevenLabsError::missingPermissions(missingPermissionName(message)));
        }
        return failure(ElevenLabsError::unauthorized());
    }
    const std::optional<QString> message = detailMessage(detail);
    return failure(ElevenLabsError::httpError(status, message ? QStringLiteral(": ") + *message : QString(),
                                              namesOutputFormat(detail)));
}

std::optional<QString> ElevenLabsService::serviceMessage(const std::optional<QByteArray> &data)
{
    const std::optional<QJsonObject> body = jsonObject(data);
    return body ? detailMessage(body->value(QLatin1StringView("detail"))) : std::nullopt;
}

std::optional<double> ElevenLabsService::parseRetryAfter(const ServiceResponse &response, const QDateTime &now)
{
    const std::optional<QByteArray> header = response.header("Retry-After");
    if (!header)
        return std::nullopt;
    const QString text = QString::fromUtf8(*header).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const std::optional<double> seconds = parseDecimal(text))
        return std::isnan(*seconds) || *seconds <= 0 ? 0.0 : *seconds;
    if (const std::optional<QDateTime> date = parseHttpDate(text))
        return std::max(0.0, double(now.msecsTo(*date)) / 1000.0);
    return std::nullopt;
}

std::optional<QString> ElevenLabsService::missingPermissionName(const std::optional<QString> &message)
{
    if (!message)
        return std::nullopt;
    static const QString marker = QStringLiteral("missing the permission ");
    const qsizetype start = message->indexOf(marker);
    if (start < 0)
        return std::nullopt;
    QString name;
    for (const char32_t c : QStringView(*message).mid(start + marker.size()).toUcs4()) {
        if (!QChar::isLetterOrNumber(c) && c != U'_')
            break;
        name += QString::fromUcs4(&c, 1);
    }
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace quillora
