#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quillora {

// One program that runs, as the system's directory of running applications
// lists it.
struct RunningApplication {
    std::optional<QString> bundleIdentifier; // none for a program without one
    qint32 processIdentifier = -1;           // -1 when the system gives none
    bool operator==(const RunningApplication &) const = default;
};

// The running applications, and notices when one starts or quits. Lives on
// the GUI thread; the notices come on it.
//
// Linux has no directory of application bundles, and neither DAW it serves
// runs here: the Linux directory is always empty and never sends a notice.
class RunningApplications : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The running applications whose bundle identifier is exactly this one.
    virtual QList<RunningApplication> runningApplications(const QString &bundleIdentifier) const = 0;
    // Every running application, in the system's order.
    virtual QList<RunningApplication> allRunningApplications() const = 0;

    static RunningApplications &shared();
    // Replaces the shared instance (tests); nullptr restores the system one.
    static void setShared(std::shared_ptr<RunningApplications> directory);

signals:
    void applicationLaunched();
    void applicationTerminated();
};

class LinuxRunningApplications final : public RunningApplications {
public:
    using RunningApplications::RunningApplications;
    QList<RunningApplication> runningApplications(const QString &) const override { return {}; }
    QList<RunningApplication> allRunningApplications() const override { return {}; }
};

} // namespace quillora
