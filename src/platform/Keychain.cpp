/*
 * Keeps the process-wide Keychain in a SharedInstance: shared() asks it for the instance with a
 * factory that builds a SecretServiceKeychain, and setShared hands it a replacement.
 */
#include "platform/Keychain.h"

#include "platform/SecretServiceKeychain.h"
#include "platform/SharedInstance.h"

namespace quillora {

namespace {

SharedInstance<Keychain> &sharedInstance()
{
    static SharedInstance<Keychain> instance;
    return instance;
}

} // namespace

Keychain &Keychain::shared()
{
    return sharedInstance().get([] { return std::make_shared<SecretServiceKeychain>(); });
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    sharedInstance().set(std::move(keychain));
}

} // namespace quillora
