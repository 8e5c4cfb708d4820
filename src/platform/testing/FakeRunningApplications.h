#pragma once

#include "platform/system/RunningApplications.h"

namespace quillora {

// A directory of running applications that a test fills. launch() and
// terminate() change the list and send the notice; setApplications()
// changes it silently (a program that quit while nobody looked).
class FakeRunningApplications final : public RunningApplications {
public:
    using RunningApplications::RunningApplications;

    static RunningApplication application(const QString &bundleIdentifier, qint32 processIdentifier)
    {
        return {bundleIdentifier, processIdentifier};
    }

    void setApplications(const QList<RunningApplication> &applications) { applications_ = applications; }
    void launch(const RunningApplication &application);
    // Removes every application with this bundle identifier.
    void terminate(const QString &bundleIdentifier);

    int lookupCount() const { return lookups_; }

    QList<RunningApplication> runningApplications(const QString &bundleIdentifier) const override;
    QList<RunningApplication> allRunningApplications() const override;

private:
    QList<RunningApplication> applications_;
    mutable int lookups_ = 0;
};

} // namespace quillora
