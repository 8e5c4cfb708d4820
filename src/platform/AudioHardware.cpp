/*
 * Keeps one process-wide AudioHardware behind a mutex. It is created lazily as PulseAudioHardware
 * on first use, or replaced through setShared.
 */
#include "platform/AudioHardware.h"

#include "platform/PulseAudioHardware.h"

#include <QCoreApplication>
#include <QThread>

#include <pulse/error.h>

#include <mutex>

namespace quillora {

namespace {

std::mutex sharedMutex;
std::shared_ptr<AudioHardware> &sharedInstance()
{
    // A function-local static, so the pointer exists from its first use whatever the order in
    // which statics are set up.
    static std::shared_ptr<AudioHardware> instance;
    return instance;
}

} // namespace

QString AudioHardwareError::description() const
{
    // Falls back to a numbered message when PulseAudio gives no text for the status.
    if (const char *text = pa_strerror(status))
        return QString::fromUtf8(text);
    return QStringLiteral("Audio system error %1").arg(status);
}

AudioHardware &AudioHardware::shared()
{
    // The mutex makes the check and the creation one step, so two threads asking at once still get
    // a single instance.
    std::lock_guard lock(sharedMutex);
    auto &instance = sharedInstance();
    if (!instance) {
        auto hardware = std::make_shared<PulseAudioHardware>();
        // Its reconnection timer and change events belong to the GUI thread,
        // whichever thread asked first.
        if (QCoreApplication *application = QCoreApplication::instance();
            application && hardware->thread() != application->thread())
            hardware->moveToThread(application->thread());
        instance = std::move(hardware);
    }
    return *instance;
}

void AudioHardware::setShared(std::shared_ptr<AudioHardware> hardware)
{
    std::lock_guard lock(sharedMutex);
    // Passing null makes the next shared() call create a fresh PulseAudioHardware.
    sharedInstance() = std::move(hardware);
}

} // namespace quillora
