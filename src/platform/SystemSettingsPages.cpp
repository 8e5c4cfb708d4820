/*
 * Holds the one SystemSettingsPages of the process. shared() lazily builds a
 * LinuxSystemSettingsPages, and setShared() installs a replacement; the previous instance is
 * retired but never destroyed.
 */
#include "platform/SystemSettingsPages.h"

#include "platform/SharedInstance.h"

namespace quillora {

namespace {
SharedInstance<SystemSettingsPages> &sharedInstance()
{
    static SharedInstance<SystemSettingsPages> instance;
    return instance;
}
} // namespace

SystemSettingsPages &SystemSettingsPages::shared()
{
    return sharedInstance().get([] { return std::make_shared<LinuxSystemSettingsPages>(); });
}

void SystemSettingsPages::setShared(std::shared_ptr<SystemSettingsPages> replacement)
{
    // A null replacement makes the next shared() build a new Linux instance.
    sharedInstance().set(std::move(replacement));
}

} // namespace quillora
