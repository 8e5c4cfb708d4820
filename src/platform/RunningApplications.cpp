/*
 * Keeps the process-wide RunningApplications. shared() creates a LinuxRunningApplications on first
 * use, and setShared() installs a replacement while keeping the old one alive.
 */
#include "platform/RunningApplications.h"

#include "platform/SharedInstance.h"

namespace quillora {

namespace {
SharedInstance<RunningApplications> &sharedInstance()
{
    static SharedInstance<RunningApplications> instance;
    return instance;
}
} // namespace

RunningApplications &RunningApplications::shared()
{
    return sharedInstance().get([] { return std::make_shared<LinuxRunningApplications>(); });
}

void RunningApplications::setShared(std::shared_ptr<RunningApplications> directory)
{
    // After setShared(nullptr), the next shared() builds a fresh Linux instance.
    sharedInstance().set(std::move(directory));
}

} // namespace quillora
