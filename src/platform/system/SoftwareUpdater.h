#pragma once

#include <QObject>
#include <QString>

namespace quillora {

// How one update check ended.
struct UpdateCheckOutcome {
    enum class Kind {
        UpdateAvailable, // the feed names a newer release
        UpToDate,        // the feed names this release or an older one
        NotConfigured,   // no feed address is set, so nothing was asked
        Failed,          // the feed could not be reached or read
    };
    Kind kind = Kind::Failed;
    QString currentVersion;
    // The release the feed names (available and up to date).
    QString latestVersion;
    // Why the check failed, for the user (plain text).
    QString failure;
};

// The application's updater: it reads a version feed and says whether a newer
// release exists. It never downloads or runs anything.
//
// GUI thread only.
class SoftwareUpdater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a check may start now: after the updater was started and while
    // no check runs.
    virtual bool canCheckForUpdates() const = 0;
    // Starts a check when one may start; its end is reported by checkFinished.
    virtual void checkForUpdates() = 0;

signals:
    // Sent only on a real change.
    void canCheckForUpdatesChanged(bool canCheck);
    // Sent once per check, never from inside checkForUpdates().
    void checkFinished(const quillora::UpdateCheckOutcome &outcome);
};

} // namespace quillora
