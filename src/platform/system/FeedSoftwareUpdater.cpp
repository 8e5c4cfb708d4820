#include "platform/system/FeedSoftwareUpdater.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/NetworkAddress.h"
#include "platform/system/Preferences.h"
#include "platform/formats/VersionFeed.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quillora {

namespace {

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
                                         QNetworkAccessManager *network, QObject *parent)
    : SoftwareUpdater(parent),
      currentVersion_(std::move(currentVersion)),
      preferences_(preferences),
      clock_(clock),
      network_(network ? network : new QNetworkAccessManager(this))
{
}

FeedSoftwareUpdater::~FeedSoftwareUpdater()
{
    timeoutTimer_.reset();
    if (QNetworkReply *reply = reply_) {
        reply_ = nullptr;
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void FeedSoftwareUpdater::startUpdater()
{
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
    if (!canCheckForUpdates())
        return;
    setChecking(true);
    const QString address = preferences_.updateFeedURL().trimmed();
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
    if (!url.isValid() || url.host().isEmpty() || !isSecureOrLoopbackAddress(url)) {
        AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: feed address refused: ") + url.toString(QUrl::RemoveUserInfo));
        reportLater(failed(tr("The update feed address is not a valid HTTPS address.")));
        return;
    }

    QNetworkRequest request(url);
    // Every hop is checked as the first one was: plain HTTP only to this
    // computer, so a loopback feed cannot hand the check on to a remote host
    // in the clear.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillora/") + currentVersion_);
    AudioDebugLogger::log(QStringLiteral("SoftwareUpdater check started url=") + url.toString(QUrl::RemoveUserInfo));
    timedOut_ = false;
    tooLarge_ = false;
    unsafeRedirect_ = false;
    redirectsFollowed_ = 0;
    if (!timeoutTimer_) {
        timeoutTimer_ = clock_.createTimer();
        timeoutTimer_->setCallback([this] {
            if (!reply_)
                return;
            timedOut_ = true;
            reply_->abort();
        });
    }
    QNetworkReply *reply = network_->get(request);
    reply_ = reply;
    // The feed is small: anything beyond the cap is not read any further.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() > maximumVersionFeedBytes) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::redirected, this, [this, reply, hop = url](const QUrl &target) mutable {
        const QUrl next = hop.resolved(target);
        const bool lessSafe = hop.scheme() == u"https" && next.scheme() != u"https";
        if (next.isValid() && !next.host().isEmpty() && isSecureOrLoopbackAddress(next) && !lessSafe) {
            hop = next;
            ++redirectsFollowed_;
            emit reply->redirectAllowed();
            return;
        }
        AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: redirect refused: ") + next.toString(QUrl::RemoveUserInfo));
        unsafeRedirect_ = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Stopped, not destroyed: the time-out's own callback may be what
        // aborted the reply.
        timeoutTimer_->stop();
        reply_ = nullptr;
        reply->deleteLater();
        finish(outcomeOf(*reply));
    });
    timeoutTimer_->start(timeout);
}

UpdateCheckOutcome FeedSoftwareUpdater::outcomeOf(QNetworkReply &reply)
{
    if (timedOut_)
        return failed(tr("The update feed did not answer in time."));
    if (tooLarge_)
        return failed(VersionFeedError{}.description());
    if (unsafeRedirect_)
        return failed(tr("The update feed sent Quillora on to an address that is not HTTPS."));
    // A loop of redirects ends without an error, on a status that is none
    // of the server's (100) or on the last redirect: told as what it is.
    const int finalStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirectLoop = reply.error() == QNetworkReply::TooManyRedirectsError
        || (reply.error() == QNetworkReply::NoError && redirectsFollowed_ > 0
            && (finalStatus < 200 || (finalStatus >= 300 && finalStatus < 400)));
    if (redirectLoop)
        return failed(tr("The update feed kept sending Quillora on to other addresses, so no version could be "
                         "read. The feed's address may be out of date."));
    if (reply.error() != QNetworkReply::NoError) {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: ") + reply.errorString());
        if (status.isValid() && status.toInt() >= 400)
            return failed(tr("The update feed answered with HTTP status %1.").arg(status.toInt()));
        // A good status whose body failed on the way (cut off, or a
        // compressed body that grows without bound): no feed could be read.
        if (status.isValid())
            return failed(VersionFeedError{}.description());
        return failed(tr("The update feed could not be reached."));
    }
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return failed(tr("The update feed answered with HTTP status %1.").arg(status));
    const auto feed = parseVersionFeed(reply.read(maximumVersionFeedBytes + 1));
    if (!feed) {
        AudioDebugLogger::log(QStringLiteral("SoftwareUpdater ERROR: malformed feed: ") + feed.error().detail);
        return failed(feed.error().description());
    }
    const std::optional<ReleaseVersion> current = ReleaseVersion::parse(currentVersion_);
    if (!current)
        return failed(tr("This copy of Quillora has no release number to compare with the feed."));
    UpdateCheckOutcome outcome;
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
    setChecking(false);
    emit checkFinished(outcome);
}

} // namespace quillora
