/*
 * Holds the process-wide keychain in a function-local static SharedInstance; shared() hands it a
 * factory for a SecretServiceKeychain, and setShared() passes it a replacement.
 */
#include "platform/system/Keychain.h"

#include "platform/system/SecretServiceKeychain.h"
#include "platform/SharedInstance.h"

namespace quillora {

namespace {

SharedInstance<Keychain> &keychainInstance()
{
    static SharedInstance<Keychain> instance;
    return instance;
}

} // namespace

Keychain &Keychain::shared()
{
    return keychainInstance().get([] { return std::make_shared<SecretServiceKeychain>(); });
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    keychainInstance().set(std::move(keychain));
}

} // namespace quillora
