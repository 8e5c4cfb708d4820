#include "platform/MicrophoneAuthorization.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace quillora {

namespace {
std::mutex instanceMutex;
std::shared_ptr<MicrophoneAuthorization> &instance()
{
    static std::shared_ptr<MicrophoneAuthorization> current;
    return current;
}
} // namespace

MicrophoneAuthorization &MicrophoneAuthorization::shared()
{
    std::lock_guard lock(instanceMutex);
    auto &current = instance();
    if (!current)
        current = std::make_shared<LinuxMicrophoneAuthorization>();
    return *current;
}

void MicrophoneAuthorization::setShared(std::shared_ptr<MicrophoneAuthorization> replacement)
{
    std::lock_guard lock(instanceMutex);
    instance() = std::move(replacement);
}

void LinuxMicrophoneAuthorization::requestAccess(std::function<void(bool granted)> done)
{
    // Answer on a later turn of the event loop, as a real permission prompt
    // would, so callers never see a re-entrant callback.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done)] { done(true); },
        Qt::QueuedConnection);
}

} // namespace quillora
