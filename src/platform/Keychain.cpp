#include "platform/Keychain.h"

#include "platform/SecretServiceKeychain.h"

#include <mutex>

namespace quillora {

namespace {

std::mutex sharedMutex;

std::shared_ptr<Keychain> &sharedInstance()
{
    static std::shared_ptr<Keychain> instance;
    return instance;
}

} // namespace

Keychain &Keychain::shared()
{
    std::lock_guard lock(sharedMutex);
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_shared<SecretServiceKeychain>();
    return *instance;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    std::lock_guard lock(sharedMutex);
    sharedInstance() = std::move(keychain);
}

} // namespace quillora
