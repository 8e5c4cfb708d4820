// The account, the voices and the usage: ElevenLabsService's fetchUser,
// fetchVoices, refreshAccount and the usage estimate and re-reads.

#include "service/ElevenLabsService.h"

#include "platform/system/Clock.h"
#include "platform/formats/Graphemes.h"
#include "service/UsageRefreshTask.h"

#include <QCoreApplication>

namespace quillora {

namespace {

// How long after a local estimate a re-read of the account may not lower its character count;
// applyLocalUsageEstimate sets the deadline and reconcileUsage checks it.
constexpr qint64 reconciliationWindowSeconds = 20;

} // namespace

namespace {

// A completion for a GET whose body `read` turns into the caller's value;
// request failures and unreadable bodies reach the caller unchanged.
template <typename Value, typename Read>
ElevenLabsService::DataCompletion reading(std::function<void(Result<Value, ServiceError>)> done, Read read)
{
    // done is moved into the completion and read is copied; done then gets the request's error,
    // the decode error wrapped as a ServiceError, or the decoded value.
    return [done = std::move(done), read](ElevenLabsService::DataResult data) {
        if (!data) {
            done(failure(data.error()));
            return;
        }
        auto value = read(*data);
        if (!value) {
            done(failure(ServiceError(value.error())));
            return;
        }
        done(std::move(*value));
    };
}

} // namespace

ServiceCall ElevenLabsService::fetchUser(const QString &apiKey, UserCompletion done)
{
    return get(QStringLiteral("/v1/user"), apiKey,
               reading(std::move(done), [](const QByteArray &body) { return ElevenLabsUser::decode(body); }));
}

ServiceCall ElevenLabsService::fetchVoices(const QString &apiKey, VoicesCompletion done)
{
    // One page only: "has_more" is not followed.
    return get(QStringLiteral("/v1/voices"), apiKey,
               reading(std::move(done), [](const QByteArray &body) -> Result<QList<Voice>, JsonDecodeError> {
                   // The voice list is moved out of the decoded response, and the rest of the
                   // response is dropped.
                   auto response = VoicesResponse::decode(body);
                   if (!response)
                       return failure(response.error());
                   return std::move(response->voices);
               }));
}

// Reads the account, then its voices, and stores both only after the second answer, so user and
// voices always come from the same refresh. finished runs on every path, including when not signed
// in. The epoch taken here keeps answers from a session that has since ended from changing state
// or setting an error; connect, noteRefusedKey and clearAPIKey bump sessionEpoch_.
void ElevenLabsService::refreshAccount(std::function<void()> finished)
{
    if (!isAuthenticated_) {
        if (finished)
            finished();
        return;
    }
    const qint64 epoch = sessionEpoch_;
    const QString key = apiKey_;
    auto fail = [this, epoch, finished](const ServiceError &error) {
        if (sessionEpoch_ == epoch)
            setErrorMessage(QCoreApplication::translate("ElevenLabsService", "Failed to refresh: ")
                            + accountErrorText(error));
        if (finished)
            finished();
    };
    fetchUser(key, [this, epoch, key, finished, fail](Result<ElevenLabsUser, ServiceError> user) {
        if (!user) {
            fail(user.error());
            return;
        }
        // A session change while the account was being read skips the voices request altogether.
        if (sessionEpoch_ != epoch) {
            if (finished)
                finished();
            return;
        }
        fetchVoices(key, [this, epoch, finished, fail, account = *user](Result<QList<Voice>, ServiceError> voices) {
            if (!voices) {
                fail(voices.error());
                return;
            }
            if (sessionEpoch_ == epoch) {
                setUser(account);
                setVoices(*voices);
            }
            if (finished)
                finished();
        });
    });
}

// Each call replaces any pending re-read schedule: the old task is cancelled and handed to
// deleteLater, so it is deleted once control returns to the event loop.
void ElevenLabsService::recordUsage(const QString &operation, qint64 characters, bool skipLocalEstimate)
{
    // With skipLocalEstimate the count is left as it is, and only the re-reads are scheduled.
    if (!skipLocalEstimate)
        applyLocalUsageEstimate(characters, operation);
    if (usageRefreshTask_) {
        usageRefreshTask_->cancel();
        usageRefreshTask_->deleteLater();
    }
    // The task reaches the service only through refreshUsage, with operation as the label its log
    // lines carry.
    auto *task = new UsageRefreshTask(
        this, clock(), [this](const QString &label, std::function<void()> finished) {
            return refreshUsage(label, std::move(finished));
        },
        operation);
    setUsageRefreshTask(task);
    task->start();
}

ServiceCall ElevenLabsService::refreshUsage(const QString &label, std::function<void()> finished)
{
    if (!isAuthenticated_) {
        if (finished)
            finished();
        return {};
    }
    const qint64 epoch = sessionEpoch_;
    // A busy service is not asked again at once: the schedule's next re-read
    // comes soon enough, and retrying each of them multiplies the load.
    auto request = makeRequest(QStringLiteral("/v1/user"), apiKey_);
    if (request)
        request->retriesRateLimited = false;
    // A failed re-read is only logged; the counts shown stay as they were, and no error message is
    // set.
    UserCompletion done = [this, epoch, label, finished](Result<ElevenLabsUser, ServiceError> user) {
        if (!user) {
            usageLogger().error(QStringLiteral("Failed to refresh ElevenLabs usage after %1: %2")
                                    .arg(label, user.error().description()));
        } else if (sessionEpoch_ == epoch) {
            setUser(reconcileUsage(*user));
        }
        if (finished)
            finished();
    };
    return sendIfMade(request, reading(std::move(done), [](const QByteArray &body) { return ElevenLabsUser::decode(body); }));
}

void ElevenLabsService::applyLocalUsageEstimate(qint64 characters, const QString &operation)
{
    // Zero or negative counts are ignored, and there is nothing to raise without a loaded account.
    if (characters < 1 || !user_)
        return;
    ElevenLabsUser raised = *user_;
    raised.subscription.characterCount += characters;
    setUser(raised);
    // Each estimate moves the deadline to 20 seconds from now, so a burst of operations keeps the
    // window open from the last one.
    setOptimisticUsageReconciliationDeadline(clock_->now().addSecs(reconciliationWindowSeconds));
    usageLogger().info(QStringLiteral("Applied local ElevenLabs usage estimate after %1: +%2")
                           .arg(operation)
                           .arg(characters));
}

ElevenLabsUser ElevenLabsService::reconcileUsage(const ElevenLabsUser &fetched)
{
    // Example: the count was 1000, an estimate raised it to 1200, and a re-read within the window
    // says 1000. The fetched user is kept, but with 1200. A re-read at or above 1200, or any read
    // after the deadline, is taken as it is and ends the window.
    if (user_ && optimisticUsageReconciliationDeadline_ && clock_->now() < *optimisticUsageReconciliationDeadline_
        && fetched.subscription.characterCount < user_->subscription.characterCount) {
        ElevenLabsUser kept = fetched;
        kept.subscription.characterCount = user_->subscription.characterCount;
        return kept;
    }
    setOptimisticUsageReconciliationDeadline(std::nullopt);
    return fetched;
}

qint64 ElevenLabsService::estimatedCharacterCost(const QString &text, const QString &modelId)
{
    const qint64 count = graphemeCount(text);
    // For this model the cost is half a grapheme count rounded up: 5 graphemes cost 3, and 4 cost
    // 2. Other models cost one per grapheme, and empty text costs 0 either way.
    if (modelId == u"eleven_flash_v2_5")
        return (count + 1) / 2;
    return count;
}

} // namespace quillora
