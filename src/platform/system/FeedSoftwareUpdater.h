#pragma once

#include "platform/system/Clock.h"
#include "platform/system/SoftwareUpdater.h"

#include <QPointer>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillora {

class Preferences;

// The updater over a version feed (see VersionFeed.h) at the address of the
// preference "updateFeedURL", read afresh for every check. The preference is
// empty unless the user sets it, and without it nothing is ever asked. The
// address must be HTTPS (plain HTTP only to this machine); redirects may not
// lead to a less safe address; the answer is read up to the feed's size cap
// and must arrive within `timeout` on the clock.
class FeedSoftwareUpdater final : public SoftwareUpdater {
    Q_OBJECT

public:
    // `preferences` and `clock` must outlive the updater; `network` (the
    // updater's own when null) too.
    FeedSoftwareUpdater(QString currentVersion, Preferences &preferences, Clock &clock = Clock::system(),
                        QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~FeedSoftwareUpdater() override;

    // Checks may start from now on.
    void startUpdater();

    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

    static constexpr std::chrono::milliseconds timeout{30000};
    static constexpr int maximumRedirects = 5;

private:
    void setChecking(bool checking);
    void finish(UpdateCheckOutcome outcome);
    UpdateCheckOutcome outcomeOf(QNetworkReply &reply);
    UpdateCheckOutcome failed(const QString &reason) const;

    QString currentVersion_;
    Preferences &preferences_;
    Clock &clock_;
    QNetworkAccessManager *network_;
    bool started_ = false;
    bool checking_ = false;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<ClockTimer> timeoutTimer_;
    bool timedOut_ = false;
    bool tooLarge_ = false;
    bool unsafeRedirect_ = false;
    int redirectsFollowed_ = 0;
};

} // namespace quillora
