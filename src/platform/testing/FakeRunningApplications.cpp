/*
 * Holds the list of running applications a test edits; launch and terminate change it and then
 * emit their notice, and each lookup, though const, bumps the count that lookupCount() reports.
 */
#include "platform/testing/FakeRunningApplications.h"

namespace quillora {

void FakeRunningApplications::launch(const RunningApplication &application)
{
    applications_.append(application);
    emit applicationLaunched();
}

void FakeRunningApplications::terminate(const QString &bundleIdentifier)
{
    applications_.removeIf([&](const RunningApplication &application) {
        return application.bundleIdentifier == bundleIdentifier;
    });
    // Emitted even when no entry matched and the list did not change.
    emit applicationTerminated();
}

QList<RunningApplication> FakeRunningApplications::runningApplications(const QString &bundleIdentifier) const
{
    ++lookups_;
    QList<RunningApplication> matching;
    for (const RunningApplication &application : applications_) {
        if (application.bundleIdentifier == bundleIdentifier)
            matching.append(application);
    }
    return matching;
}

QList<RunningApplication> FakeRunningApplications::allRunningApplications() const
{
    ++lookups_;
    return applications_;
}

} // namespace quillora
