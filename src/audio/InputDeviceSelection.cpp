/*
 * Traces which input device the settings choose by matching the stored UID against a given or
 * freshly enumerated list of inputs.
 */
#include "audio/InputDeviceSelection.h"

#include "audio/AudioDeviceEnumerator.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"

namespace quillora {

void logSelectedInputDevice(const QString &context, const std::optional<QList<AudioDeviceInfo>> &devices)
{
    const QString prefix = QStringLiteral("Input device selection (") + context + QStringLiteral("): ");
    const std::optional<QString> uid = Preferences::shared().persistedInputDeviceUID();
    // With no stored UID, recording follows the system default, so no device list is needed.
    if (!uid) {
        AudioDebugLogger::log(prefix + QStringLiteral("system default input"));
        return;
    }
    // A given but empty list skips the enumeration and ends in the not-found entry.
    const QList<AudioDeviceInfo> inputs = devices ? *devices : AudioDeviceEnumerator::liveGetAudioDevices(true);
    // Only the first device with a matching UID is named; any later device with the same UID is
    // not looked at.
    for (const AudioDeviceInfo &device : inputs) {
        if (device.uid == *uid) {
            AudioDebugLogger::log(prefix + QStringLiteral("uid=") + *uid + QStringLiteral(", name=") + device.name);
            return;
        }
    }
    AudioDebugLogger::log(prefix + QStringLiteral("saved UID not found among input devices, uid=") + *uid
                          + QStringLiteral("; recording will use system default unless explicitly routed"));
}

} // namespace quillora
