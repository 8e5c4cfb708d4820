#pragma once

#include "platform/system/Clock.h"
#include "platform/system/SoftwareUpdater.h"

#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace quillora {

class HttpTransfer;
class HttpTransport;
class Preferences;

// The updater over a version feed (see VersionFeed.h) at the address of the
// preference "updateFeedURL", read afresh for every check. The preference is
// empty unless the user sets it, and without it nothing is ever asked. The
// address must be HTTPS (plain HTTP only to this machine); every redirect hop
// is checked as the first address was and may not lead to a less safe one;
// the answer is read up to the feed's size cap, counts only when its protocol
// marked its end, and must arrive within `timeout` on the clock.
class FeedSoftwareUpdater final : public SoftwareUpdater {
    Q_OBJECT

public:
    // `preferences` and `clock` must outlive the updater; `transport` (the
    // process's when null) too.
    FeedSoftwareUpdater(QString currentVersion, Preferences &preferences, Clock &clock = Clock::system(),
                        HttpTransport *transport = nullptr, QObject *parent = nullptr);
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
    void ask(const QUrl &url);
    void received(HttpTransfer &transfer);
    UpdateCheckOutcome outcomeOf(HttpTransfer &transfer);
    UpdateCheckOutcome failed(const QString &reason) const;

    QString currentVersion_;
    Preferences &preferences_;
    Clock &clock_;
    HttpTransport *transport_;
    bool started_ = false;
    bool checking_ = false;
    QPointer<HttpTransfer> transfer_;
    QUrl hop_; // the address asked now
    std::unique_ptr<ClockTimer> timeoutTimer_;
    int redirectsFollowed_ = 0;
};

} // namespace quillora
