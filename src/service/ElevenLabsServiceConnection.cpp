// The API key and the connection of the account: ElevenLabsService's
// loadStoredKey, connect and clearAPIKey.

#include "service/ElevenLabsService.h"

#include "platform/system/Clock.h"
#include "service/KeychainHelper.h"
#include "service/UsageRefreshTask.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace quillora {

namespace {

// The text of stored key bytes; none when they are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void ElevenLabsService::loadStoredKey()
{
    // The store answers later; by then a connection or sign-out started
    // meanwhile, or a key the user typed, wins over the stored key.
    const qint64 epoch = sessionEpoch_;
    KeychainHelper::read(keychainKey(), this, [this, epoch](std::optional<QByteArray> data) {
        if (!data || sessionEpoch_ != epoch || !apiKey_.isEmpty())
            return;
        const std::optional<QString> key = decodeUtf8(*data);
        if (!key || key->isEmpty())
            return;
        setApiKey(*key);
        QMetaObject::invokeMethod(this, [this] { connect(false); }, Qt::QueuedConnection);
    });
}

void ElevenLabsService::connect(bool userInitiated, std::function<void()> finished)
{
    if (apiKey_.isEmpty()) {
        if (finished)
            finished();
        return;
    }
    const qint64 epoch = ++sessionEpoch_;
    const QString key = apiKey_;
    // This attempt replaces a try that was waiting; its own failure may
    // start the waiting again.
    if (reconnectTimer_)
        reconnectTimer_->stop();
    isKeyRefused_ = false;
    setIsLoading(true);
    setErrorMessage(std::nullopt);

    fetchUser(key, [this, epoch, key, userInitiated, finished](Result<ElevenLabsUser, ServiceError> user) {
        if (!user) {
            connectFailed(epoch, user.error(), finished);
            return;
        }
        if (sessionEpoch_ != epoch) {
            if (finished)
                finished();
            return;
        }
        fetchVoices(key, [this, epoch, key, userInitiated, finished,
                          account = *user](Result<QList<Voice>, ServiceError> voices) {
            if (!voices) {
                connectFailed(epoch, voices.error(), finished);
                return;
            }
            if (sessionEpoch_ != epoch) {
                if (finished)
                    finished();
                return;
            }
            stopReconnecting();
            setUser(account);
            setVoices(*voices);
            setIsAuthenticated(true);
            if (!voices->isEmpty()) {
                setSelectedVoiceId(voices->first().voiceId);
                setSelectedVoiceName(voices->first().name);
                setSelectedVoiceColor(voiceColorPalette().at(0));
            }
            finishConnection(epoch, key, userInitiated, finished);
        });
    });
}

void ElevenLabsService::finishConnection(qint64 epoch, const QString &key, bool userInitiated,
                                         const std::function<void()> &finished)
{
    // Saved after every successful attempt, also for a key that came from
    // the keychain.
    KeychainHelper::save(key.toUtf8(), keychainKey(), this,
                         [this, epoch, userInitiated, finished](Outcome<KeychainHelper::KeychainError> saved) {
                             const bool current = sessionEpoch_ == epoch;
                             if (!saved) {
                                 credentialsLogger().error(
                                     QStringLiteral("Failed to save ElevenLabs API key to Keychain: %1")
                                         .arg(saved.error().description()));
                                 if (userInitiated && current)
                                     setErrorMessage(QCoreApplication::translate(
                                         "ElevenLabsService",
                                         "Couldn't save your API key to the keyring. Please try again."));
                             }
                             if (current)
                                 setIsLoading(false);
                             if (finished)
                                 finished();
                         });
}

void ElevenLabsService::connectFailed(qint64 epoch, const ServiceError &error,
                                      const std::function<void()> &finished)
{
    if (sessionEpoch_ == epoch) {
        isKeyRefused_ = error.isKeyRefused();
        setErrorMessage(accountErrorText(error));
        setIsAuthenticated(false);
        setUser(std::nullopt);
        setVoices({});
        setIsLoading(false);
        // A key the service refused stays refused; one it never saw is
        // tried again once the service can be reached.
        if (isUnreachable(error))
            scheduleReconnect();
        else
            stopReconnecting();
    }
    if (finished)
        finished();
}

bool ElevenLabsService::isUnreachable(const ServiceError &error)
{
    if (error.transport())
        return true;
    const ElevenLabsError *refusal = error.elevenLabsError();
    return refusal && refusal->kind() == ElevenLabsError::Kind::HttpError && refusal->statusCode() >= 500;
}

void ElevenLabsService::noteRefusedKey(const QString &key)
{
    // A connect in progress has its own outcome to report.
    if (key != apiKey_ || !isAuthenticated_ || isLoading_)
        return;
    // What the account's other requests still bring belongs to a session
    // that has ended.
    ++sessionEpoch_;
    stopReconnecting();
    isKeyRefused_ = true;
    setErrorMessage(QCoreApplication::translate("ElevenLabsService",
                                                "ElevenLabs no longer accepts this API key. Paste a valid key "
                                                "above and connect again."));
    setIsAuthenticated(false);
    setUser(std::nullopt);
    setVoices({});
}

QString ElevenLabsService::accountErrorText(const ServiceError &error)
{
    const ElevenLabsError *refusal = error.elevenLabsError();
    if (refusal && refusal->kind() == ElevenLabsError::Kind::HttpError && refusal->statusCode() >= 500)
        return QCoreApplication::translate("ElevenLabsService",
                                           "ElevenLabs had a problem and couldn't answer. Please try again "
                                           "later. (%1)")
            .arg(error.description());
    return error.description();
}

bool ElevenLabsService::isReconnectScheduled() const { return reconnectTimer_ && reconnectTimer_->isActive(); }

void ElevenLabsService::scheduleReconnect()
{
    if (apiKey_.isEmpty())
        return;
    if (!reconnectTimer_) {
        reconnectTimer_ = clock_->createTimer();
        reconnectTimer_->setCallback([this] {
            // A connected account keeps its voices while the service is
            // away: only a read of the account checks for its return.
            if (isAuthenticated_)
                checkService();
            else
                connect(false);
            updateConnection();
        });
    }
    reconnectTimer_->start(nextReconnectDelay_);
    nextReconnectDelay_ = std::min(nextReconnectDelay_ * 2, longestReconnectDelay);
    updateConnection();
}

void ElevenLabsService::stopReconnecting()
{
    if (reconnectTimer_)
        reconnectTimer_->stop();
    nextReconnectDelay_ = firstReconnectDelay;
    updateConnection();
}

void ElevenLabsService::checkService()
{
    isCheckingService_ = true;
    fetchUser(apiKey_, [this](const Result<ElevenLabsUser, ServiceError> &) {
        // noteContact has taken the outcome in; while the service is still
        // out of reach, the next check waits longer.
        isCheckingService_ = false;
        if (isAuthenticated_ && isServiceUnreachable_ && !isLoading_ && !isReconnectScheduled())
            scheduleReconnect();
        updateConnection();
    });
}

void ElevenLabsService::noteContact(const QString &key, const ServiceError *failure)
{
    // A request with another key (one since replaced, say) tells nothing of
    // this one's connection; a failure of our own side (a cancel, a file)
    // tells nothing either way.
    if (key != apiKey_)
        return;
    const bool answered = !failure || failure->elevenLabsError();
    if (!answered && !isUnreachable(*failure))
        return;
    isServiceUnreachable_ = !answered;
    // The service took the key it refused before (a refusal of a moment,
    // or a key it took back): the account follows what it said last, and
    // is read again with its voices.
    if (!failure && isKeyRefused_ && !isAuthenticated_ && !isLoading_) {
        connect(false);
    } else if (isAuthenticated_ && !isLoading_) {
        // A connect under way decides for itself whether to try again, and
        // a check under way when it ends.
        if (answered)
            stopReconnecting();
        else if (!isReconnectScheduled() && !isCheckingService_)
            scheduleReconnect();
    }
    updateConnection();
}

ElevenLabsService::Connection ElevenLabsService::connection() const
{
    if (isAuthenticated_ && user_ && !isServiceUnreachable_)
        return Connection::Connected;
    if (isLoading_ || isReconnectScheduled() || isCheckingService_)
        return Connection::Connecting;
    return Connection::NotConnected;
}

void ElevenLabsService::updateConnection()
{
    const Connection now = connection();
    if (now == connection_)
        return;
    connection_ = now;
    emit connectionChanged();
}

void ElevenLabsService::clearAPIKey()
{
    const qint64 epoch = ++sessionEpoch_;
    stopReconnecting();
    if (usageRefreshTask_) {
        usageRefreshTask_->cancel();
        usageRefreshTask_->deleteLater();
    }
    setUsageRefreshTask(nullptr);
    setOptimisticUsageReconciliationDeadline(std::nullopt);
    KeychainHelper::deleteItem(keychainKey(), this, [this, epoch](bool deleted) {
        // A connection started since then owns the message.
        if (!deleted && sessionEpoch_ == epoch)
            setErrorMessage(QCoreApplication::translate("ElevenLabsService",
                                                        "Couldn't remove the saved key from the keyring. The app "
                                                        "may reconnect automatically on next launch."));
    });
    setApiKey(QString());
    isKeyRefused_ = false;
    isServiceUnreachable_ = false;
    setIsAuthenticated(false);
    setIsLoading(false);
    setUser(std::nullopt);
    setVoices({});
    setSelectedVoiceId(std::nullopt);
    setErrorMessage(std::nullopt);
}

} // namespace quillora
