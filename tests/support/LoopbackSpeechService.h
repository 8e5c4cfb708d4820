#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace quillora::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A request as the stand-in received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QString path;      // without the query
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;

    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// One part of a multipart form, as the stand-in read it.
struct FormPart {
    QString name;
    std::optional<QString> fileName;
    std::optional<QByteArray> contentType;
    QByteArray body;
};

// One HTTP answer of the stand-in.
struct ScriptedReply {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Close the connection without answering: a failed transfer.
    bool dropConnection = false;

    static ScriptedReply json(int status, const QJsonValue &body);
    // The service's error form: {"detail": {"status": ..., "message": ...}}.
    static ScriptedReply serviceError(int status, const QString &statusText, const QString &message);
    static ScriptedReply unauthorized();
    static ScriptedReply quotaExceeded(const QString &message);
    static ScriptedReply missingPermissions(const QString &permission);
    // 422 with the service's validation form: {"detail": [{"loc", "msg", "type"}]}.
    static ScriptedReply validationError(const QString &message);
    // 429; Retry-After only when given.
    static ScriptedReply rateLimited(std::optional<QByteArray> retryAfter = std::nullopt);
    static ScriptedReply serverError(const QString &detail);
    static ScriptedReply htmlError(int status);
    // 200 whose body is not JSON.
    static ScriptedReply malformedJson();
    static ScriptedReply redirect(int status, const QByteArray &location);
    static ScriptedReply dropped();
};

// A loopback stand-in of the speech service for tests: an HTTP/1.1 server on
// 127.0.0.1 in the test process, answering as the service does (same paths,
// status codes and JSON shapes). It records every request, answers from
// routes, lets a test script replies ahead of a route, and can hold replies
// back so that a test decides the order in which they arrive.
//
// Built-in routes: GET /v1/user and /v1/voices; POST /v1/text-to-speech/<voice>
// and /v1/speech-to-speech/<voice>, which answer real audio of the asked
// "output_format" (made at test time, see AudioFixtures); POST
// /v1/pronunciation-dictionaries/add-from-file. Each POST is checked against
// the service's API description (path, query, headers, body, multipart
// form); a request that breaks it is answered with the service's 422 and
// noted in problems(). Voices must be among voices(); PCM output needs a
// tier with PCM access and MP3 at 192 kbps the Creator tier or above (not
// "free" or "starter"); either is refused with 403 otherwise.
class LoopbackSpeechService : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit LoopbackSpeechService(QObject *parent = nullptr);
    ~LoopbackSpeechService() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseURL() const;

    // --- The account it serves. Requests whose "xi-api-key" is not one of
    // the accepted keys get the service's 401 ("invalid_api_key").
    void setAcceptedKeys(const QStringList &keys) { acceptedKeys_ = keys; }
    QStringList acceptedKeys() const { return acceptedKeys_; }
    void setUser(const QJsonObject &user) { user_ = user; }
    QJsonObject user() const { return user_; }
    void setCharacterCount(qint64 count);
    void setTier(const QString &tier);
    void setVoices(const QJsonArray &voices) { voices_ = voices; }
    void setVoicesHasMore(std::optional<bool> hasMore) { hasMore_ = hasMore; }

    // The service's reply shapes, filled as in its published examples.
    static QJsonObject exampleUser();
    static QJsonObject exampleVoice(const QString &voiceId, const QString &name);

    // --- Scripting
    void setRoute(const QByteArray &method, const QString &path, Handler handler);
    // Answers every path that starts with `prefix` and has no route of its own.
    void setRoutePrefix(const QByteArray &method, const QString &prefix, Handler handler);
    // Answered before the route's own answer, first in first out.
    void enqueueReply(const QByteArray &method, const QString &path, ScriptedReply reply);
    // While held, requests to the path are recorded but answered only when
    // released (each answer is made at its release).
    void setHolding(const QString &path, bool hold);
    int heldCount(const QString &path) const;
    // Answers the held request at `index` (in order of arrival).
    void releaseHeld(const QString &path, int index = 0);

    // --- What it received, in order.
    QList<RecordedRequest> requests() const { return requests_; }
    QList<RecordedRequest> requests(const QString &path) const;
    int requestCount(const QString &path) const { return int(requests(path).size()); }
    void clearRequests() { requests_.clear(); }
    // What was wrong with the requests that broke the service's rules.
    QStringList problems() const { return problems_; }

    // The parts of a multipart form body; none when it is not one.
    static std::optional<QList<FormPart>> parseMultipart(const QByteArray &body, const QByteArray &boundary);
    // The boundary named by a "multipart/form-data; boundary=..." type.
    static std::optional<QByteArray> multipartBoundary(const QByteArray &contentType);

signals:
    void requestReceived(const QString &path);

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        RecordedRequest request;
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const RecordedRequest &request);
    ScriptedReply answer(const RecordedRequest &request);
    void send(QTcpSocket *socket, const ScriptedReply &reply);
    bool authorized(const RecordedRequest &request) const;
    void addGenerationRoutes();
    // The 422 of a request that broke the rules, noted in problems().
    ScriptedReply rejected(const RecordedRequest &request, const QString &problem);
    std::optional<ScriptedReply> checkVoiceAndFormat(const RecordedRequest &request, const QString &prefix);
    ScriptedReply textToSpeech(const RecordedRequest &request);
    ScriptedReply speechToSpeech(const RecordedRequest &request);
    ScriptedReply addDictionary(const RecordedRequest &request);

    QTcpServer *server_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QHash<QString, Handler> routes_;
    QList<QPair<QString, Handler>> prefixRoutes_;
    QStringList problems_;
    int dictionaryCount_ = 0;
    QHash<QString, std::deque<ScriptedReply>> scripted_;
    QHash<QString, QList<Held>> held_;
    QSet<QString> holding_;
    QList<RecordedRequest> requests_;
    QStringList acceptedKeys_;
    QJsonObject user_;
    QJsonArray voices_;
    std::optional<bool> hasMore_;
};

} // namespace quillora::test
