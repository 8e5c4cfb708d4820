/*
 * Serves the language model interface from a model server on a loopback address over HTTP. Server,
 * shared by the model and its sessions, checks the server's models list at most once per
 * availabilityLifetime, under a probe timeout. It keeps the availability and model found under a
 * mutex and queues each listener when they change. A session queues requests and runs one chat
 * completion at a time, ending it on reply, timeout or its caller's context going away, then
 * starting the next. shared() builds the process-wide instance on first use and releases it from a
 * Qt post routine.
 */
#include "platform/languagemodel/LocalServerLanguageModel.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/formats/ChatCompletions.h"
#include "platform/net/HttpTransport.h"
#include "platform/system/NetworkAddress.h"
#include "platform/system/Preferences.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <deque>
#include <mutex>
#include <optional>

namespace quillora {

namespace {

// The address of an API path on the server of `address`, when that is a
// loopback address: "http://127.0.0.1:11434" and ".../v1" both lead to
// ".../v1/models".
std::optional<QUrl> endpoint(const QString &address, const QString &path)
{
    // Any address that is not plain http or https to a loopback host, or that carries user info, a
    // query or a fragment, gives nullopt. Callers treat that as no server to use.
    QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || !isLoopbackHost(url.host())
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.endsWith(u"/v1"))
        base.chop(3);
    url.setPath(base + path);
    return url;
}

// A request of JSON to the server; `body` makes it a POST. Nothing passes a
// proxy (the text stays on this machine), no redirect is followed (the
// transport follows none), and a reply beyond what any answer needs is not
// read any further.
HttpRequest jsonRequest(const QUrl &url, std::optional<QByteArray> body = std::nullopt)
{
    HttpRequest request;
    request.url = url;
    request.headers.emplaceBack("Accept", "application/json");
    if (body) {
        request.method = "POST";
        request.headers.emplaceBack("Content-Type", "application/json");
        request.body = HttpRequestBody{std::move(*body), {}, 0, {}};
    }
    // One cap serves the model list and chat replies alike. Past it the transfer reports TooLarge,
    // which read() and resultOf() check before using the body.
    request.largestReply = maximumChatReplyBytes;
    request.proxyAllowed = false;
    return request;
}

// Ollama lists "llama3.2:latest" for a model asked for as "llama3.2".
bool namesModel(const QString &listed, const QString &wanted)
{
    // Only the exact name, or the name with ":latest" added, matches; another tag on the listed
    // name does not.
    return listed == wanted || listed == wanted + QStringLiteral(":latest");
}

} // namespace

// The server as last seen, and the transport to it.
class LocalServerLanguageModel::Server final : public QObject {
public:
    Server(Preferences &preferences, Clock &clock)
        : preferences_(preferences), clock_(clock), transport_(new HttpTransport(this))
    {
    }

    // The timer goes first, as its callback touches probe_. Deleting an unfinished probe also
    // drops its finished connection.
    ~Server() override
    {
        probeTimer_.reset();
        delete probe_.data();
    }

    Preferences &preferences() const { return preferences_; }
    Clock &clock() const { return clock_; }
    HttpTransport &transport() const { return *transport_; }

    std::optional<QUrl> url(const QString &path) const
    {
        return endpoint(preferences_.languageModelServerURL(), path);
    }

    // A look starts only on the server's own thread, where its transfer and timer live. Any other
    // thread reads the last answer under the mutex.
    LanguageModelAvailability availability()
    {
        if (QThread::currentThread() == thread())
            lookIfStale();
        std::lock_guard lock(mutex_);
        // Until the first look is done the model is taken as not ready yet.
        return known_.value_or(LanguageModelAvailability::ModelNotReady);
    }

    bool isKnown() const
    {
        std::lock_guard lock(mutex_);
        return known_.has_value();
    }

    QString modelName() const
    {
        std::lock_guard lock(mutex_);
        return model_;
    }

    // The model a request names: the one the last look found, else the
    // preference's.
    QString requestModel() const
    {
        const QString found = modelName();
        // Until a look settles, the trimmed preference is sent. An empty result means no request
        // can be made, which prewarm() and send() check.
        return found.isEmpty() ? preferences_.languageModelName().trimmed() : found;
    }

    // listeners_ is used without the mutex, and settle() drops entries whose context is gone.
    void addListener(QObject *context, std::function<void()> changed)
    {
        listeners_.append({QPointer<QObject>(context), std::move(changed)});
    }

private:
    // Starts at most one probe at a time, and no sooner than availabilityLifetime after the last
    // one began. The reply and probeTimeout race. finished stops the timer. The timer deletes the
    // transfer, which nulls probe_ and cuts its finished connection, then settles as
    // DeviceNotEligible.
    void lookIfStale()
    {
        const std::chrono::milliseconds now = clock_.elapsed();
        // lastLook_ is set before the request, so even a failed look waits out the lifetime.
        if (probe_ || (lastLook_ && now - *lastLook_ < availabilityLifetime))
            return;
        lastLook_ = now;
        const std::optional<QUrl> models = url(QStringLiteral("/v1/models"));
        if (!models) {
            AudioDebugLogger::log(QStringLiteral("LanguageModel: the server address is not a loopback address"));
            return settle(LanguageModelAvailability::DeviceNotEligible, {});
        }
        HttpTransfer *transfer = transport_->start(jsonRequest(*models), this);
        probe_ = transfer;
        connect(transfer, &HttpTransfer::finished, this, [this, transfer] {
            probeTimer_->stop();
            probe_ = nullptr;
            // deleteLater rather than delete, since the transfer is still emitting finished.
            transfer->deleteLater();
            read(*transfer);
        });
        if (!probeTimer_) {
            probeTimer_ = clock_.createTimer();
            probeTimer_->setCallback([this] {
                if (!probe_)
                    return;
                // Nothing that answers in time is a server to use.
                delete probe_.data();
                settle(LanguageModelAvailability::DeviceNotEligible, {});
            });
        }
        // The timer is made once and restarted for each probe.
        probeTimer_->start(probeTimeout);
    }

    // No status, or a list past the cap, counts as no usable server. A 200 with a whole, readable
    // list decides between Available and ModelNotReady. Other statuses and broken bodies give
    // OtherReason.
    void read(HttpTransfer &transfer)
    {
        const std::optional<int> answered = transfer.status();
        if (!answered || transfer.failure() == HttpFailure::TooLarge)
            return settle(LanguageModelAvailability::DeviceNotEligible, {});
        const int status = *answered;
        // llama-server answers 503 while it loads its model.
        if (status == 503)
            return settle(LanguageModelAvailability::ModelNotReady, {});
        if (status != 200)
            return settle(LanguageModelAvailability::OtherReason, {});
        if (!transfer.isWhole())
            return settle(LanguageModelAvailability::OtherReason, {});
        const auto names = parseModelList(transfer.takeBody());
        if (!names) {
            AudioDebugLogger::log(QStringLiteral("LanguageModel: unreadable model list: ") + names.error());
            return settle(LanguageModelAvailability::OtherReason, {});
        }
        const QString wanted = preferences_.languageModelName().trimmed();
        // With no name set, the first listed model is taken; otherwise the first one namesModel()
        // matches. Its listed name is kept for requests, and no match counts as ModelNotReady.
        for (const QString &name : *names)
            if (wanted.isEmpty() || namesModel(name, wanted))
                return settle(LanguageModelAvailability::Available, name);
        settle(LanguageModelAvailability::ModelNotReady, {});
    }

    // Availability and model change together under the lock, and an unchanged pair tells no one.
    // The lock is released before any listener is queued.
    void settle(LanguageModelAvailability availability, const QString &model)
    {
        {
            std::lock_guard lock(mutex_);
            // The first look is always told, even when it finds what was
            // assumed meanwhile.
            if (known_ == availability && model_ == model)
                return;
            known_ = availability;
            model_ = model;
        }
        // Told on a later turn: the change may be found while a caller is
        // still inside availability().
        listeners_.removeIf([](const Listener &listener) { return !listener.context; });
        for (const Listener &listener : std::as_const(listeners_))
            QMetaObject::invokeMethod(listener.context.data(), listener.changed, Qt::QueuedConnection);
    }

    struct Listener {
        QPointer<QObject> context;
        std::function<void()> changed;
    };

    Preferences &preferences_;
    Clock &clock_;
    HttpTransport *transport_;
    // Guards only known_ and model_, the state that availability(), isKnown() and modelName() may
    // read from other threads.
    mutable std::mutex mutex_;
    std::optional<LanguageModelAvailability> known_;
    QString model_;
    std::optional<std::chrono::milliseconds> lastLook_;
    QPointer<HttpTransfer> probe_;
    std::unique_ptr<ClockTimer> probeTimer_;
    QList<Listener> listeners_;
};

namespace {

// Runs requests over the shared server one at a time. guard_ is the parent of every transfer and
// the receiver of every connection, so deleting it in the destructor ends the transfers and cuts
// all callbacks into this session.
class LocalServerSession final : public LanguageModelSession {
public:
    // guard_ belongs to the creating thread, so finished handlers and queued next() calls run on
    // that thread.
    LocalServerSession(std::shared_ptr<LocalServerLanguageModel::Server> server, QString instructions)
        : server_(std::move(server)), instructions_(std::move(instructions)), guard_(new QObject)
    {
    }

    ~LocalServerSession() override
    {
        timer_.reset();
        prewarmTimer_.reset();
        // The transfers are the guard's: they end with it.
        delete guard_;
    }

    // Sends one request whose answer is never awaited. It is skipped while one is out or a request
    // is running, or when there is no address or model name. The timer deletes a transfer still
    // unfinished after requestTimeout; a finished one is just dropped.
    void prewarm() override
    {
        if (prewarm_ || current_)
            return;
        const std::optional<QUrl> url = server_->url(QStringLiteral("/v1/chat/completions"));
        const QString model = server_->requestModel();
        if (!url || model.isEmpty())
            return;
        HttpTransfer *transfer =
            server_->transport().start(jsonRequest(*url, prewarmRequest(model, instructions_)), guard_);
        prewarm_ = transfer;
        QObject::connect(transfer, &HttpTransfer::finished, guard_, [this, transfer] {
            prewarmTimer_->stop();
            prewarm_ = nullptr;
            transfer->deleteLater();
        });
        if (!prewarmTimer_) {
            prewarmTimer_ = server_->clock().createTimer();
            prewarmTimer_->setCallback([this] { delete prewarm_.data(); });
        }
        prewarmTimer_->start(LocalServerLanguageModel::requestTimeout);
    }

    // A null context gets no answer at all. The id ties the context's destruction to this request
    // alone: it is removed from the queue, or ended with no answer if running.
    void respond(const QString &prompt, const LanguageModelChoice &choice, bool includeSchemaInPrompt,
                 const LanguageModelOptions &options, QObject *context, Reply reply) override
    {
        if (!context)
            return;
        const quint64 id = ++lastId_;
        waiting_.push_back(
            Request{id, prompt, choice, includeSchemaInPrompt, options, QPointer<QObject>(context), std::move(reply)});
        QObject::connect(context, &QObject::destroyed, guard_, [this, id] { cancel(id); });
        // Never answered inside respond(): the next request starts on a
        // later turn.
        QMetaObject::invokeMethod(guard_, [this] { next(); }, Qt::QueuedConnection);
    }

private:
    struct Request {
        quint64 id = 0;
        QString prompt;
        LanguageModelChoice choice;
        bool includeSchemaInPrompt = false;
        LanguageModelOptions options;
        QPointer<QObject> context;
        Reply reply;
    };
    struct Running {
        Request request;
        QPointer<HttpTransfer> transfer;
    };

    void cancel(quint64 id)
    {
        std::erase_if(waiting_, [id](const Request &request) { return request.id == id; });
        // One running is abandoned; no one is left to answer.
        if (current_ && current_->request.id == id)
            end(std::nullopt);
    }

    // Loops until one request runs or the queue is empty. Requests whose context is gone are
    // dropped. send() can answer at once with an error and leave current_ empty, in which case the
    // loop goes on.
    void next()
    {
        while (!current_ && !waiting_.empty()) {
            Request request = std::move(waiting_.front());
            waiting_.pop_front();
            if (request.context)
                send(std::move(request));
        }
    }

    void send(Request request)
    {
        const std::optional<QUrl> url = server_->url(QStringLiteral("/v1/chat/completions"));
        const QString model = server_->requestModel();
        if (!url || model.isEmpty())
            return answer(request, failure(LanguageModelError{LanguageModelError::Kind::Unavailable, {}}));
        const QByteArray body = chatCompletionRequest(model, instructions_, request.prompt, request.choice,
                                                      request.includeSchemaInPrompt, request.options);
        if (body.isEmpty())
            return answer(request, failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed,
                                                              QStringLiteral("the options cannot be sent")}));
        HttpTransfer *transfer = server_->transport().start(jsonRequest(*url, body), guard_);
        current_.emplace(Running{std::move(request), transfer});
        QObject::connect(transfer, &HttpTransfer::finished, guard_,
                         [this, transfer] { end(resultOf(*transfer, current_->request)); });
        // Made on first use and restarted per request. Its timeout ends the running request as
        // GenerationFailed, and end() stops it when a reply comes first.
        if (!timer_) {
            timer_ = server_->clock().createTimer();
            timer_->setCallback([this] {
                end(failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed,
                                               QStringLiteral("the model server did not answer in time")}));
            });
        }
        timer_->start(LocalServerLanguageModel::requestTimeout);
    }

    // Ends the running request with `result` (none: nobody to answer) and
    // starts the next.
    void end(std::optional<Result<QString, LanguageModelError>> result)
    {
        // A late finish, timeout or cancel after the request has ended finds no current_ and does
        // nothing.
        if (!current_)
            return;
        timer_->stop();
        // current_ is cleared before the reply runs, so a reply that calls respond() only queues
        // its request. next() below, or the posted call, then starts it.
        Running running = std::move(*current_);
        current_.reset();
        // Aborted and freed later, since this may run inside the transfer's own finished signal.
        if (running.transfer) {
            running.transfer->abort();
            running.transfer->deleteLater();
        }
        if (result)
            answer(running.request, std::move(*result));
        next();
    }

    // No status means no HTTP answer came, so the server is Unavailable with the transport's
    // detail. The other failures are GenerationFailed, and parseChatCompletion() reads the chosen
    // value from a whole 200 body.
    static Result<QString, LanguageModelError> resultOf(HttpTransfer &transfer, const Request &request)
    {
        const auto failed = [](const QString &detail) {
            return failure(LanguageModelError{LanguageModelError::Kind::GenerationFailed, detail});
        };
        if (transfer.failure() == HttpFailure::TooLarge)
            return failed(QStringLiteral("the reply is too large"));
        const std::optional<int> status = transfer.status();
        if (!status)
            return failure(LanguageModelError{LanguageModelError::Kind::Unavailable, transfer.failureDetail()});
        if (*status != 200) {
            AudioDebugLogger::log(QStringLiteral("LanguageModel: the server answered HTTP %1").arg(*status));
            return failed(QStringLiteral("the model server answered with HTTP status %1").arg(*status));
        }
        if (!transfer.isWhole())
            return failed(QStringLiteral("the reply did not arrive whole"));
        return parseChatCompletion(transfer.takeBody(), request.choice);
    }

    static void answer(const Request &request, Result<QString, LanguageModelError> result)
    {
        if (request.context && request.reply)
            request.reply(std::move(result));
    }

    std::shared_ptr<LocalServerLanguageModel::Server> server_;
    QString instructions_;
    QObject *guard_;
    // Requests not yet sent, oldest first.
    std::deque<Request> waiting_;
    std::optional<Running> current_;
    std::unique_ptr<ClockTimer> timer_;
    QPointer<HttpTransfer> prewarm_;
    std::unique_ptr<ClockTimer> prewarmTimer_;
    quint64 lastId_ = 0;
};

} // namespace

// Sessions hold the server by shared_ptr, so it lives as long as any session does, even after the
// model.
LocalServerLanguageModel::LocalServerLanguageModel(Preferences &preferences, Clock &clock)
    : server_(std::make_shared<Server>(preferences, clock))
{
}

LocalServerLanguageModel::~LocalServerLanguageModel() = default;

// Every use case gets the same server's answer.
LanguageModelAvailability LocalServerLanguageModel::availability(LanguageModelUseCase) const
{
    return server_->availability();
}

std::shared_ptr<LanguageModelSession> LocalServerLanguageModel::makeSession(LanguageModelUseCase,
                                                                            const QString &instructions)
{
    return std::make_shared<LocalServerSession>(server_, instructions);
}

bool LocalServerLanguageModel::isAvailabilityKnown() const { return server_->isKnown(); }

void LocalServerLanguageModel::onAvailabilityChange(QObject *context, std::function<void()> changed)
{
    server_->addListener(context, std::move(changed));
}

// The preference as typed, trimmed, whether or not endpoint() accepts it.
QString LocalServerLanguageModel::serverAddress() const
{
    return server_->preferences().languageModelServerURL().trimmed();
}

QString LocalServerLanguageModel::modelName() const
{
    return server_->modelName();
}

namespace {

// Built on first use as a function-local static.
SharedInstance<LanguageModelSystem> &languageModelInstance()
{
    static SharedInstance<LanguageModelSystem> instance;
    return instance;
}

} // namespace

LanguageModelSystem &LanguageModelSystem::shared()
{
    return languageModelInstance().get([] {
        // The local server's transport, its timers and the transfers under
        // way are objects of the application's thread: they go as the
        // application object goes (its post routines run inside main), not
        // in static destruction, when the network libraries' own statics may
        // already be gone. Whoever holds the model must be gone
        // by then too (the application's tag classifier goes just before).
        static std::once_flag once;
        // The post routine is registered once, however often this factory runs.
        std::call_once(once, [] { qAddPostRoutine([] { languageModelInstance().release(); }); });
        return std::make_shared<LocalServerLanguageModel>(Preferences::shared());
    });
}

void LanguageModelSystem::setShared(std::shared_ptr<LanguageModelSystem> system)
{
    languageModelInstance().set(std::move(system));
}

} // namespace quillora
