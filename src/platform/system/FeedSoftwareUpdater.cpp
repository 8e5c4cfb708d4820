/*
 * Runs one update check at a time against a version feed. checkForUpdates() vets the preferred
 * address and starts a single time-out, ask() sends each request and records it in transfer_ and
 * hop_, and the transfer's finished signal leads to received(). That either follows a redirect
 * through ask() again or stops the timer and hands outcomeOf() to finish(). Each check ends in
 * finish(), which clears checking_ and emits checkFinished; no check starts before startUpdater().
 */
#include "platform/system/FeedSoftwareUpdater.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/net/HttpTransport.h"
#include "platform/system/NetworkAddress.h"
#include "platform/system/Preferences.h"
#include "platform/formats/VersionFeed.h"

#include <QCoreApplication>

namespace quillora {

namespace {

// Words for the log line only; the switch covers all four kinds, and the empty fallback is never
// reached for a valid kind.
QString kindText(UpdateCheckOutcome::Kind kind)
{
    switch (kind) {
    case UpdateCheckOutcome::Kind::UpdateAvailable:
        return QStringLiteral("update available");
    case UpdateCheckOutcome::Kind::UpToDate:
        return QStringLiteral("up to date");
    case UpdateCheckOutcome::Kind::NotConfigured:
        return QStringLiteral("no feed configured");
    case UpdateCheckOutcome::Kind::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

FeedSoftwareUpdater::FeedSoftwareUpdater(QString currentVersion, Preferences &preferences, Clock &clock,
                                         HttpTransport *transport, QObject *parent)
    : SoftwareUpdater(parent),
      currentVersion_(std::move(currentVersion)),
      preferences_(preferences),
      clock_(clock),
      transport_(transport ? transport : &HttpTransport::shared())
{
}

FeedSoftwareUpdater::~FeedSoftwareUpdater()
{
    // The timer goes first, so its callback, which deletes transfer_ and emits, cannot run while
    // the object is being destroyed. Then any transfer still in flight is deleted; data() is null
    // when there is none, and deleting null does nothing.
    timeoutTimer_.reset();
    delete transfer_.data();
}

void FeedSoftwareUpdater::startUpdater()
{
    // A second call is ignored, so canCheckForUpdatesChanged is emitted only once, on the first
    // start.
    if (started_)
        return;
    started_ = true;
    AudioDebugLogger::log(QStringLiteral("SoftwareUpdater started currentVersion=") + currentVersion_);
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

bool FeedSoftwareUpdater::canCheckForUpdates() const
{
    return started_ && !checking_;
}

void FeedSoftwareUpdater::setChecking(bool checking)
{
    // Emits only when the derived value flips: before startUpdater(), setting checking_ leaves
    // canCheckForUpdates() false and sends nothing.
    const bool before = canCheckForUpdates();
    checking_ = checking;
    if (canCheckForUpdates() != before)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

UpdateCheckOutcome FeedSoftwareUpdater::failed(const QString &reason) const
{
    UpdateCheckOutcome outcome;
    outcome.kind = UpdateCheckOutcome::Kind::Failed;
    outcome.currentVersion = currentVersion_;
    outcome.failure = reason;
    return outcome;
}

void FeedSoftwareUpdater::checkForUpdates()
{
    // A call before startUpdater() or during a running check is ignored.
    if (!canCheckForUpdates())
        return;
    setChecking(true);
    const QString address = preferences_.updateFeedURL().trimmed();
    // The queued call keeps checking_ true until the outcome is delivered, so a second check
    // cannot start in between.
    const auto reportLater = [this](UpdateCheckOutcome outcome) {
        // Reported on the next turn: the caller is still in the middle of
        // asking.
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)] { finish(outcome); }, Qt::QueuedConnection);
    };
    if (address.isEmpty()) {
        UpdateCheckOutcome outcome;
        outcome.kind = UpdateCheckOutcome::Kind::NotConfigured;
        outcome.currentVersion = currentVersion_;
        reportLater(outcome);
        return;
    }
    const QUrl url(address, QUrl::StrictMode);
    // Needs a parsable address with a host that is HTTPS or loopback; the log drops user info, so
    // credentials written in the address stay out of it.
    if (!url.isValid() || url.host().isEmpty() || !isSecureOrLoopbackAddress(url)) {
        AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: feed address refused: ") + url.toString(QUrl::RemoveUserInfo));
        reportLater(failed(tr("The update feed address is not a valid HTTPS address.")));
        return;
    }

    AudioDebugLogger::log(QStringLiteral("SoftwareUpdater check started url=") + url.toString(QUrl::RemoveUserInfo));
    // Reset for each check, so the redirect limit counts hops of this check only.
    redirectsFollowed_ = 0;
    // Made once and reused. When transfer_ is already null, the finished handler has run and the
    // check is already finishing, so the callback does nothing.
    if (!timeoutTimer_) {
        timeoutTimer_ = clock_.createTimer();
        timeoutTimer_->setCallback([this] {
            if (!transfer_)
                return;
            delete transfer_.data();
            finish(failed(tr("The update feed did not answer in time.")));
        });
    }
    // Started here and not in ask(), so the 30000 ms cover the whole check, every redirect hop
    // included.
    timeoutTimer_->start(timeout);
    ask(url);
}

void FeedSoftwareUpdater::ask(const QUrl &url)
{
    hop_ = url;
    HttpRequest request;
    request.url = url;
    request.headers.emplaceBack("Accept", "application/json");
    request.headers.emplaceBack("User-Agent", ("Quillora/" + currentVersion_).toUtf8());
    // The feed is small: anything beyond the cap is not read any further.
    request.largestReply = maximumVersionFeedBytes;
    HttpTransfer *transfer = transport_->start(request, this);
    transfer_ = transfer;
    // transfer_ is cleared before received() runs, so a time-out firing afterwards finds no
    // transfer. deleteLater is used because this runs inside the transfer's own signal.
    connect(transfer, &HttpTransfer::finished, this, [this, transfer] {
        transfer_ = nullptr;
        transfer->deleteLater();
        received(*transfer);
    });
}

void FeedSoftwareUpdater::received(HttpTransfer &transfer)
{
    // No status counts as 0, which is not a redirect.
    const int status = transfer.status().value_or(0);
    const std::optional<QByteArray> location = transfer.header("Location");
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (transfer.failure() == HttpFailure::None && redirect && location) {
        // Every hop is checked as the first one was: plain HTTP only to this
        // computer, so a loopback feed cannot hand the check on to a remote
        // host in the clear.
        const QUrl next = hop_.resolved(QUrl::fromEncoded(location->trimmed(), QUrl::StrictMode));
        // HTTPS to plain HTTP is refused even when the HTTP address is loopback, which
        // isSecureOrLoopbackAddress alone would allow.
        const bool lessSafe = hop_.scheme() == u"https" && next.scheme() != u"https";
        if (!next.isValid() || next.host().isEmpty() || !isSecureOrLoopbackAddress(next) || lessSafe) {
            AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: redirect refused: ")
                                  + next.toString(QUrl::RemoveUserInfo));
            timeoutTimer_->stop();
            return finish(failed(tr("The update feed sent Quillora on to an address that is not HTTPS.")));
        }
        // With 5 followed, a sixth redirect falls through to outcomeOf(), which reports it as a
        // redirect loop.
        if (redirectsFollowed_ < maximumRedirects) {
            ++redirectsFollowed_;
            return ask(next);
        }
    }
    // Stopped, not destroyed: the time-out's own callback may be running.
    timeoutTimer_->stop();
    finish(outcomeOf(transfer));
}

UpdateCheckOutcome FeedSoftwareUpdater::outcomeOf(HttpTransfer &transfer)
{
    const std::optional<int> answered = transfer.status();
    // A loop of redirects ends on the last redirect: told as what it is.
    if (answered && redirectsFollowed_ > 0 && *answered >= 300 && *answered < 400)
        return failed(tr("The update feed kept sending Quillora on to other addresses, so no version could be "
                         "read. The feed's address may be out of date."));
    if (transfer.failure() != HttpFailure::None)
        AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: ") + transfer.failureDetail());
    // No status at all means no answer came back from the server.
    if (!answered)
        return failed(tr("The update feed could not be reached."));
    const int status = *answered;
    // Only 200 counts: 204 or 206 fail here too.
    if (status != 200)
        return failed(tr("The update feed answered with HTTP status %1.").arg(status));
    // A good status whose body failed on the way (cut off, past the cap, or
    // ended only where the connection closed): no feed could be read.
    if (!transfer.isWhole())
        return failed(VersionFeedError{}.description());
    const auto feed = parseVersionFeed(transfer.takeBody());
    if (!feed) {
        AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: malformed feed: ") + feed.error().detail);
        return failed(feed.error().description());
    }
    const std::optional<ReleaseVersion> current = ReleaseVersion::parse(currentVersion_);
    // Without a parsable current version there is nothing to compare against, even if the feed
    // itself is good.
    if (!current)
        return failed(tr("This copy of Quillora has no release number to compare with the feed."));
    UpdateCheckOutcome outcome;
    // Only a strictly greater feed version is an update; an equal or older one is UpToDate.
    outcome.kind = feed->latestVersion > *current ? UpdateCheckOutcome::Kind::UpdateAvailable
                                                  : UpdateCheckOutcome::Kind::UpToDate;
    outcome.currentVersion = currentVersion_;
    outcome.latestVersion = feed->latestVersion.text();
    return outcome;
}

void FeedSoftwareUpdater::finish(UpdateCheckOutcome outcome)
{
    AudioDebugLogger::log(QStringLiteral("SoftwareUpdater check finished: ") + kindText(outcome.kind)
                          + QStringLiteral(" current=") + outcome.currentVersion + QStringLiteral(" latest=")
                          + outcome.latestVersion);
    // Cleared before the signal, so a checkFinished handler can start the next check at once.
    setChecking(false);
    emit checkFinished(outcome);
}

} // namespace quillora
