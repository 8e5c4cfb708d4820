#pragma once

#include "audio/AudioDeviceInfo.h"

#include <QList>

#include <optional>

namespace quillora {

// The machine's input and output devices, read afresh on every call (nothing
// is cached), with a trace entry before every question to the sound system.
// Callable from any thread.
class AudioDeviceEnumerator {
public:
    AudioDeviceEnumerator() = delete;

    // Devices with at least one stream in the direction, in the system's
    // order. A device whose streams, name or UID cannot be read is left out;
    // when the device list itself cannot be read the list is empty.
    static QList<AudioDeviceInfo> liveGetAudioDevices(bool forInput);
    // False when the device is gone or cannot be asked.
    static bool isDeviceAlive(AudioDeviceID device);
    // The live device carrying exactly this UID (inputs searched first).
    static std::optional<AudioDeviceID> liveDeviceID(const QString &uid);
};

} // namespace quillora
