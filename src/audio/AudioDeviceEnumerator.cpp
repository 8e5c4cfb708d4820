/*
 * Lists audio devices by asking the shared AudioHardware for every device ID, then for each
 * device's stream count in one direction, its name and its UID, logging a line before each
 * question. liveDeviceID searches those listings, and isDeviceAlive treats a failure to ask the
 * same as a dead device.
 */
#include "audio/AudioDeviceEnumerator.h"

#include "platform/audio/AudioDebugLogger.h"

namespace quillora {

QList<AudioDeviceInfo> AudioDeviceEnumerator::liveGetAudioDevices(bool forInput)
{
    AudioDebugLogger::log(QStringLiteral("AudioDeviceEnumerator.getAudioDevices(forInput: ")
                          + (forInput ? QStringLiteral("true") : QStringLiteral("false"))
                          + QStringLiteral(") begin Core Audio enumeration"));
    AudioHardware &hardware = AudioHardware::shared();

    AudioDebugLogger::log(QStringLiteral(
        "AudioObjectGetPropertyDataSize(kAudioHardwarePropertyDevices) from AudioDeviceEnumerator.getAudioDevices"));
    const auto ids = hardware.deviceIDs();
    // An unreadable ID list and an empty one both give no devices; the second log line is written
    // only when the read succeeded.
    if (!ids)
        return {};
    AudioDebugLogger::log(QStringLiteral(
        "AudioObjectGetPropertyData(kAudioHardwarePropertyDevices) from AudioDeviceEnumerator.getAudioDevices"));
    if (ids->isEmpty())
        return {};

    const AudioScope scope = forInput ? AudioScope::Input : AudioScope::Output;
    const QString streamsQuestion = QStringLiteral("AudioObjectGetPropertyDataSize(kAudioDevicePropertyStreams scope=")
        + (forInput ? QStringLiteral("input") : QStringLiteral("output"))
        + QStringLiteral(") from AudioDeviceEnumerator.getAudioDevices");
    QList<AudioDeviceInfo> devices;
    // Any failed step, or a zero stream count, skips just that device, so one unreadable device
    // does not hide the others.
    for (const AudioDeviceID id : *ids) {
        AudioDebugLogger::log(streamsQuestion);
        const auto streams = hardware.streamCount(id, scope);
        if (!streams || *streams == 0)
            continue;
        AudioDebugLogger::log(QStringLiteral(
            "AudioObjectGetPropertyData(kAudioObjectPropertyName) from AudioDeviceEnumerator.getAudioDevices"));
        const auto name = hardware.deviceName(id);
        if (!name)
            continue;
        AudioDebugLogger::log(QStringLiteral(
            "AudioObjectGetPropertyData(kAudioDevicePropertyDeviceUID) from AudioDeviceEnumerator.getAudioDevices"));
        const auto uid = hardware.deviceUID(id);
        if (!uid)
            continue;
        devices.append(AudioDeviceInfo{*name, *uid, id});
    }
    return devices;
}

bool AudioDeviceEnumerator::isDeviceAlive(AudioDeviceID device)
{
    // `alive` holds either the answer or an error with a status; an error is logged and counts as
    // not alive.
    const auto alive = AudioHardware::shared().isDeviceAlive(device);
    if (!alive) {
        AudioDebugLogger::log(QStringLiteral("AudioDeviceEnumerator.isDeviceAlive failed for deviceID=")
                              + QString::number(device) + QStringLiteral(", status=")
                              + QString::number(alive.error().status));
        return false;
    }
    return *alive;
}

std::optional<AudioDeviceID> AudioDeviceEnumerator::liveDeviceID(const QString &uid)
{
    // The system is enumerated twice, inputs first, so a device with both directions is met in the
    // input list. The first UID match decides: if that device is not alive the result is empty,
    // and the output list is not searched.
    const QList<AudioDeviceInfo> devices = liveGetAudioDevices(true) + liveGetAudioDevices(false);
    for (const AudioDeviceInfo &device : devices) {
        if (device.uid == uid)
            return isDeviceAlive(device.deviceID) ? std::optional(device.deviceID) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace quillora
