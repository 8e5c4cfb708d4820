#include "support/LoopbackSpeechService.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

namespace quillora::test {

namespace {

QString routeKey(const QByteArray &method, const QString &path)
{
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
    default: return "Status";
    }
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// --- Replies

ScriptedReply ScriptedReply::json(int status, const QJsonValue &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return reply;
}

ScriptedReply ScriptedReply::serviceError(int status, const QString &statusText, const QString &message)
{
    return json(status, QJsonObject{{"detail", QJsonObject{{"status", statusText}, {"message", message}}}});
}

ScriptedReply ScriptedReply::unauthorized()
{
    return serviceError(401, QStringLiteral("invalid_api_key"), QStringLiteral("Invalid API key"));
}

ScriptedReply ScriptedReply::quotaExceeded(const QString &message)
{
    return serviceError(401, QStringLiteral("quota_exceeded"), message);
}

ScriptedReply ScriptedReply::missingPermissions(const QString &permission)
{
    return serviceError(401, QStringLiteral("missing_permissions"),
                        QStringLiteral("The API key you used is missing the permission %1 to execute this "
                                       "operation.")
                            .arg(permission));
}

ScriptedReply ScriptedReply::validationError(const QString &message)
{
    return json(422, QJsonObject{{"detail", QJsonArray{QJsonObject{{"loc", QJsonArray{"body", "text"}},
                                                                   {"msg", message},
                                                                   {"type", "value_error"}}}}});
}

ScriptedReply ScriptedReply::rateLimited(std::optional<QByteArray> retryAfter)
{
    ScriptedReply reply = serviceError(429, QStringLiteral("too_many_concurrent_requests"),
                                       QStringLiteral("Too many concurrent requests for your subscription."));
    if (retryAfter)
        reply.headers.append({"Retry-After", *retryAfter});
    return reply;
}

ScriptedReply ScriptedReply::serverError(const QString &detail)
{
    return json(500, QJsonObject{{"detail", detail}});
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
    reply.dropConnection = true;
    return reply;
}

// --- The server

QJsonObject LoopbackSpeechService::exampleUser()
{
    const QJsonObject subscription{
        {"tier", "creator"},
        {"character_count", 17231},
        {"character_limit", 100000},
        {"max_character_limit_extension", 10000},
        {"can_extend_character_limit", false},
        {"allowed_to_extend_character_limit", false},
        {"next_character_count_reset_unix", 1738356858},
        {"voice_slots_used", 1},
        {"professional_voice_slots_used", 0},
        {"voice_limit", 120},
        {"voice_add_edit_counter", 212},
        {"professional_voice_limit", 1},
        {"can_extend_voice_limit", false},
        {"can_use_instant_voice_cloning", true},
        {"can_use_professional_voice_cloning", true},
        {"currency", "usd"},
        {"status", "active"},
        {"billing_period", "monthly_period"},
        {"character_refresh_period", "monthly_period"},
    };
    return QJsonObject{
        {"user_id", "1234567890"},
        {"subscription", subscription},
        {"is_new_user", false},
        {"can_use_delayed_payment_methods", false},
        {"is_onboarding_completed", true},
        {"is_onboarding_checklist_completed", true},
        {"first_name", "John"},
        {"is_api_key_hashed", false},
        {"created_at", 1753999199},
    };
}

QJsonObject LoopbackSpeechService::exampleVoice(const QString &voiceId, const QString &name)
{
    return QJsonObject{
        {"voice_id", voiceId},
        {"name", name},
        {"samples", QJsonValue::Null},
        {"category", "premade"},
        {"fine_tuning", QJsonValue::Null},
        {"labels", QJsonObject{{"accent", "American"}, {"gender", "female"}, {"use_case", "narration"}}},
        {"description", "A warm, expressive voice."},
        {"preview_url", "https://storage.googleapis.com/eleven-public-prod/premade/voices/" + voiceId + "/preview.mp3"},
        {"available_for_tiers", QJsonArray{}},
        {"settings", QJsonValue::Null},
        {"sharing", QJsonValue::Null},
        {"high_quality_base_model_ids", QJsonArray{"eleven_multilingual_v2", "eleven_flash_v2_5"}},
        {"verified_languages", QJsonArray{}},
        {"safety_control", QJsonValue::Null},
        {"is_owner", false},
        {"is_legacy", false},
        {"is_mixed", false},
        {"created_at_unix", QJsonValue::Null},
    };
}

LoopbackSpeechService::LoopbackSpeechService(QObject *parent)
    : QObject(parent), server_(new QTcpServer(this)), user_(exampleUser())
{
    voices_ = QJsonArray{exampleVoice(QStringLiteral("21m00Tcm4TlvDq8ikWAM"), QStringLiteral("Rachel")),
                         exampleVoice(QStringLiteral("AZnzlk1XvdvUeBnXmlld"), QStringLiteral("Domi"))};
    connect(server_, &QTcpServer::newConnection, this, &LoopbackSpeechService::accept);

    setRoute("GET", QStringLiteral("/v1/user"), [this](const RecordedRequest &) {
        return ScriptedReply::json(200, user_);
    });
    setRoute("GET", QStringLiteral("/v1/voices"), [this](const RecordedRequest &) {
        QJsonObject body{{"voices", voices_}};
        if (hasMore_)
            body.insert("has_more", *hasMore_);
        return ScriptedReply::json(200, body);
    });
    addGenerationRoutes();
}

LoopbackSpeechService::~LoopbackSpeechService() = default;

bool LoopbackSpeechService::listen()
{
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackSpeechService::port() const
{
    return server_->serverPort();
}

QString LoopbackSpeechService::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackSpeechService::setCharacterCount(qint64 count)
{
    QJsonObject subscription = user_.value("subscription").toObject();
    subscription.insert("character_count", count);
    user_.insert("subscription", subscription);
}

void LoopbackSpeechService::setTier(const QString &tier)
{
    QJsonObject subscription = user_.value("subscription").toObject();
    subscription.insert("tier", tier);
    user_.insert("subscription", subscription);
}

void LoopbackSpeechService::setRoute(const QByteArray &method, const QString &path, Handler handler)
{
    routes_.insert(routeKey(method, path), std::move(handler));
}

void LoopbackSpeechService::setRoutePrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    prefixRoutes_.append({routeKey(method, prefix), std::move(handler)});
}

void LoopbackSpeechService::enqueueReply(const QByteArray &method, const QString &path, ScriptedReply reply)
{
    scripted_[routeKey(method, path)].push_back(std::move(reply));
}

void LoopbackSpeechService::setHolding(const QString &path, bool hold)
{
    if (hold)
        holding_.insert(path);
    else
        holding_.remove(path);
}

int LoopbackSpeechService::heldCount(const QString &path) const
{
    return int(held_.value(path).size());
}

void LoopbackSpeechService::releaseHeld(const QString &path, int index)
{
    QList<Held> &held = held_[path];
    if (index < 0 || index >= held.size())
        return;
    const Held entry = held.takeAt(index);
    if (entry.socket)
        send(entry.socket, answer(entry.request));
}

QList<RecordedRequest> LoopbackSpeechService::requests(const QString &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : requests_)
        if (request.path == path)
            out.append(request);
    return out;
}

void LoopbackSpeechService::accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackSpeechService::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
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

void LoopbackSpeechService::handle(QTcpSocket *socket, const RecordedRequest &request)
{
    requests_.append(request);
    emit requestReceived(request.path);
    if (holding_.contains(request.path)) {
        held_[request.path].append({socket, request});
        return;
    }
    send(socket, answer(request));
}

bool LoopbackSpeechService::authorized(const RecordedRequest &request) const
{
    const std::optional<QByteArray> key = request.header("xi-api-key");
    return key && acceptedKeys_.contains(QString::fromUtf8(*key));
}

ScriptedReply LoopbackSpeechService::answer(const RecordedRequest &request)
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
    if (!authorized(request))
        return ScriptedReply::unauthorized();
    return handler(request);
}

void LoopbackSpeechService::send(QTcpSocket *socket, const ScriptedReply &reply)
{
    if (reply.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.body.isEmpty() || reply.status != 204)
        out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += reply.body;
    socket->write(out);
}

} // namespace quillora::test
