#pragma once

#include "support/LoopbackHttpServer.h"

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

// One part of a multipart form, as the stand-in read it.
struct FormPart {
    QString name;
    std::optional<QString> fileName;
    std::optional<QByteArray> contentType;
    QByteArray body;
};

// A loopback stand-in of the speech service for tests, answering as the
// service does (same paths, status codes and JSON shapes).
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
class LoopbackSpeechService : public LoopbackHttpServer {
    Q_OBJECT

public:
    explicit LoopbackSpeechService(QObject *parent = nullptr);
    ~LoopbackSpeechService() override;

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

    // The parts of a multipart form body; none when it is not one.
    static std::optional<QList<FormPart>> parseMultipart(const QByteArray &body, const QByteArray &boundary);
    // The boundary named by a "multipart/form-data; boundary=..." type.
    static std::optional<QByteArray> multipartBoundary(const QByteArray &contentType);

protected:
    std::optional<ScriptedReply> refusal(const RecordedRequest &request) const override;

private:
    bool authorized(const RecordedRequest &request) const;
    void addGenerationRoutes();
    // The 422 of a request that broke the rules, noted in problems().
    ScriptedReply rejected(const RecordedRequest &request, const QString &problem);
    std::optional<ScriptedReply> checkVoiceAndFormat(const RecordedRequest &request, const QString &prefix);
    ScriptedReply textToSpeech(const RecordedRequest &request);
    ScriptedReply speechToSpeech(const RecordedRequest &request);
    ScriptedReply addDictionary(const RecordedRequest &request);

    int dictionaryCount_ = 0;
    QStringList acceptedKeys_;
    QJsonObject user_;
    QJsonArray voices_;
    std::optional<bool> hasMore_;
};

} // namespace quillora::test
