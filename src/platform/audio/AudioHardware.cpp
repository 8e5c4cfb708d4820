/*
 * Holds the process-wide AudioHardware in a SharedInstance and builds a PulseAudioHardware lazily
 * on the first shared() call, unless setShared() installed another; it also turns sound-server
 * error numbers into text.
 */
#include "platform/audio/AudioHardware.h"

#include "platform/SharedInstance.h"

#include "platform/audio/PulseAudioHardware.h"

#include <QCoreApplication>
#include <QThread>

#include <pulse/error.h>

#include <mutex>

namespace quillora {

namespace {

SharedInstance<AudioHardware> &audioHardwareInstance()
{
    static SharedInstance<AudioHardware> instance;
    return instance;
}

} // namespace

QString AudioHardwareError::description() const
{
    // pa_strerror supplies the server's wording for the number; when it yields null, the fallback
    // names the raw status, as in "Audio system error 42".
    if (const char *text = pa_strerror(status))
        return QString::fromUtf8(text);
    return QStringLiteral("Audio system error %1").arg(status);
}

AudioHardware &AudioHardware::shared()
{
    return audioHardwareInstance().get([] {
        // Without a QCoreApplication the object stays on whichever thread first asked.
        auto hardware = std::make_shared<PulseAudioHardware>();
        // Its reconnection timer and change events belong to the GUI thread,
        // whichever thread asked first.
        if (QCoreApplication *application = QCoreApplication::instance();
            application && hardware->thread() != application->thread())
            hardware->moveToThread(application->thread());
        return std::shared_ptr<AudioHardware>(std::move(hardware));
    });
}

void AudioHardware::setShared(std::shared_ptr<AudioHardware> hardware)
{
    audioHardwareInstance().set(std::move(hardware));
}

} // namespace quillora
