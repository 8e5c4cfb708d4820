/*
 * Keeps one process-wide SystemSettingsPages in a function-local SharedInstance that shared()
 * reads and setShared() replaces.
 */
#include "platform/system/SystemSettingsPages.h"

#include "platform/SharedInstance.h"

namespace quillora {

namespace {
SharedInstance<SystemSettingsPages> &systemSettingsPagesInstance()
{
    static SharedInstance<SystemSettingsPages> instance;
    return instance;
}
} // namespace

SystemSettingsPages &SystemSettingsPages::shared()
{
    // When none is set, the factory supplies a LinuxSystemSettingsPages, whose open returns false
    // for every page.
    return systemSettingsPagesInstance().get([] { return std::make_shared<LinuxSystemSettingsPages>(); });
}

void SystemSettingsPages::setShared(std::shared_ptr<SystemSettingsPages> replacement)
{
    systemSettingsPagesInstance().set(std::move(replacement));
}

} // namespace quillora
