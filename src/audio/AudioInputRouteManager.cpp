/*
 * Reads the system default input device for the recorder's route logic, tracing each read.
 */
#include "audio/AudioInputRouteManager.h"

#include "platform/audio/AudioDebugLogger.h"

namespace quillora {

std::optional<AudioDeviceID> AudioInputRouteManager::currentDefaultInputDevice()
{
    AudioDebugLogger::log(QStringLiteral("AudioObjectGetPropertyData(kAudioHardwarePropertyDefaultInputDevice) "
                                         "from AudioInputRouteManager.currentDefaultInputDevice"));
    const auto device = AudioHardware::shared().defaultInputDevice();
    // An id of 0 counts as no device; status 0 is then logged, since the read itself succeeded.
    if (device && *device != 0)
        return *device;
    const qint32 status = device ? 0 : device.error().status;
    AudioDebugLogger::log(QStringLiteral("AudioRecorder failed reading system default input device, status=")
                          + QString::number(status));
    return std::nullopt;
}

} // namespace quillora
