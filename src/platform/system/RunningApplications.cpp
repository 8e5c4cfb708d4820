/*
 * Keeps the process-wide directory of running applications in a static slot. shared() passes a
 * factory for LinuxRunningApplications, which always lists nothing, and setShared() puts another
 * directory in its place.
 */
#include "platform/system/RunningApplications.h"

#include "platform/SharedInstance.h"

namespace quillora {

namespace {
SharedInstance<RunningApplications> &runningApplicationsInstance()
{
    static SharedInstance<RunningApplications> instance;
    return instance;
}
} // namespace

RunningApplications &RunningApplications::shared()
{
    return runningApplicationsInstance().get([] { return std::make_shared<LinuxRunningApplications>(); });
}

void RunningApplications::setShared(std::shared_ptr<RunningApplications> directory)
{
    runningApplicationsInstance().set(std::move(directory));
}

} // namespace quillora
