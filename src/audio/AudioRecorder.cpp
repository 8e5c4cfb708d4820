#include "audio/AudioRecorder.h"

#include "audio/AudioDeviceEnumerator.h"
#include "platform/AudioDebugLogger.h"
#include "platform/Preferences.h"

namespace quillora {

namespace {

// Touched on the GUI thread only.
int activeRouteCount = 0;

QString idText(AudioDeviceID device)
{
    return QString::number(device);
}

void forgetPendingRestore()
{
    Preferences &preferences = Preferences::shared();
    preferences.remove(PreferenceKey::pendingInputRouteRestoreDeviceUID);
    preferences.remove(PreferenceKey::pendingInputRouteTargetDeviceUID);
}

std::optional<AudioDeviceInfo> firstInput(const std::function<bool(const AudioDeviceInfo &)> &matches)
{
    for (const AudioDeviceInfo &device : AudioDeviceEnumerator::liveGetAudioDevices(true)) {
        if (matches(device))
            return device;
    }
    return std::nullopt;
}

} // namespace

bool AudioRecorder::setDefaultInputDevice(AudioDeviceID device, const QString &context)
{
    AudioDebugLogger::log(QStringLiteral("AudioObjectSetPropertyData(kAudioHardwarePropertyDefaultInputDevice) from ")
                          + context);
    const auto outcome = AudioHardware::shared().setDefaultInputDevice(device);
    if (outcome)
        return true;
    AudioDebugLogger::log(QStringLiteral("AudioRecorder failed setting system default input device to ") + idText(device)
                          + QStringLiteral(", status=") + QString::number(outcome.error().status));
    return false;
}

std::optional<AudioDeviceInfo> AudioRecorder::inputDeviceForUID(const QString &uid)
{
    return firstInput([&](const AudioDeviceInfo &device) { return device.uid == uid; });
}

std::optional<AudioDeviceInfo> AudioRecorder::inputDeviceForDeviceID(AudioDeviceID id)
{
    return firstInput([&](const AudioDeviceInfo &device) { return device.deviceID == id; });
}

std::optional<AppliedInputRoute> AudioRecorder::applySelectedInputDeviceForRecording()
{
    const std::optional<QString> chosenUID = Preferences::shared().persistedInputDeviceUID();
    if (!chosenUID) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder using system default input - no UID persisted"));
        return std::nullopt;
    }
    const auto target = inputDeviceForUID(*chosenUID);
    if (!target) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder chosen input device not found in current device list, "
                                             "falling back to system default: uid=")
                              + *chosenUID);
        return std::nullopt;
    }
    const auto currentID = AudioInputRouteManager::currentDefaultInputDevice();
    if (!currentID) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder could not read current system default input, falling "
                                             "back to system default without changing routing"));
        return std::nullopt;
    }
    const auto current = inputDeviceForDeviceID(*currentID);
    const QString currentName = current ? current->name : QString();
    const QString currentUID = current ? current->uid : QString();
    const QString targetDescription = QStringLiteral("uid=") + target->uid + QStringLiteral(", name=") + target->name
        + QStringLiteral(", audioDeviceID=") + idText(target->deviceID);
    if (target->deviceID == *currentID) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder selected input is already the system default: ")
                              + targetDescription);
        return std::nullopt;
    }
    if (currentUID.isEmpty()) {
        AudioDebugLogger::log(QStringLiteral(
            "AudioRecorder could not resolve current default input UID, falling back without changing routing"));
        return std::nullopt;
    }
    AudioDebugLogger::log(QStringLiteral("AudioRecorder applying input device: ") + targetDescription);

    // On disk before the switch: a crash right after it must still find them.
    Preferences &preferences = Preferences::shared();
    preferences.setString(PreferenceKey::pendingInputRouteRestoreDeviceUID, currentUID);
    preferences.setString(PreferenceKey::pendingInputRouteTargetDeviceUID, target->uid);

    if (!setDefaultInputDevice(target->deviceID,
                               QStringLiteral("AudioRecorder.applySelectedInputDeviceForRecording"))) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder failed to apply chosen input device, falling back to "
                                             "previous system default: uid=")
                              + currentUID + QStringLiteral(", name=") + target->name);
        forgetPendingRestore();
        return std::nullopt;
    }
    return AppliedInputRoute{*currentID, currentName, currentUID, target->deviceID, target->name, target->uid};
}

void AudioRecorder::restoreAppliedInputRoute(const AppliedInputRoute &route, const QString &context)
{
    AudioDebugLogger::log(QStringLiteral("AudioRecorder restoring previous system default input: was=")
                          + idText(route.previousDeviceID) + QStringLiteral(", name=") + route.previousDeviceName
                          + QStringLiteral(", uid=") + route.previousDeviceUID + QStringLiteral(", context=")
                          + context);
    std::optional<AudioDeviceID> restoreID;
    if (const auto previous = inputDeviceForUID(route.previousDeviceUID)) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restore resolved previous input by UID: uid=")
                              + route.previousDeviceUID + QStringLiteral(", audioDeviceID=")
                              + idText(previous->deviceID));
        restoreID = previous->deviceID;
    } else if (AudioDeviceEnumerator::isDeviceAlive(route.previousDeviceID)) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restore falling back to previous raw AudioDeviceID: uid=")
                              + route.previousDeviceUID + QStringLiteral(", audioDeviceID=")
                              + idText(route.previousDeviceID));
        restoreID = route.previousDeviceID;
    } else {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restore could not resolve previous input by UID or alive "
                                             "raw ID: uid=")
                              + route.previousDeviceUID + QStringLiteral(", audioDeviceID=")
                              + idText(route.previousDeviceID));
    }
    if (restoreID && setDefaultInputDevice(*restoreID, QStringLiteral("AudioRecorder.restoreAppliedInputRoute"))) {
        forgetPendingRestore();
        markAppliedInputRouteInactive();
        return;
    }
    // The stored key stays, so a later launch or refresh tries again.
    AudioDebugLogger::log(QStringLiteral("AudioRecorder failed to restore previous system default input after ")
                          + context + QStringLiteral(": uid=") + route.previousDeviceUID + QStringLiteral(", name=")
                          + route.previousDeviceName);
    markAppliedInputRouteInactive();
}

void AudioRecorder::restorePendingDefaultInputIfNeeded(const QString &context)
{
    Preferences &preferences = Preferences::shared();
    const QString uid = preferences.string(PreferenceKey::pendingInputRouteRestoreDeviceUID, QString());
    if (uid.isEmpty())
        return;
    if (activeRouteCount != 0) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore skipped during ") + context
                              + QStringLiteral(": active recording route is live"));
        return;
    }
    AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore found during ") + context
                          + QStringLiteral(": uid=") + uid);
    const auto device = inputDeviceForUID(uid);
    if (!device) {
        AudioDebugLogger::log(
            QStringLiteral("AudioRecorder pending input route restore device missing; keeping pending restore uid=")
            + uid);
        return;
    }

    // Put the previous device back only while the default is still the one
    // we switched to: a default the user chose since then stays.
    const QString targetUID = preferences.string(PreferenceKey::pendingInputRouteTargetDeviceUID, QString());
    if (!targetUID.isEmpty()) {
        const auto currentID = AudioInputRouteManager::currentDefaultInputDevice();
        if (!currentID) {
            AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore deferred: current "
                                                 "default input unknown; keeping pending restore uid=")
                                  + uid);
            return;
        }
        const auto current = inputDeviceForDeviceID(*currentID);
        if (!current || current->uid != targetUID) {
            // While the device we switched to is away the system may hand it
            // the default again when it returns, so wait for it.
            if (!inputDeviceForUID(targetUID)) {
                AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore deferred: switched "
                                                     "input missing; keeping pending restore uid=")
                                      + uid + QStringLiteral(", target=") + targetUID);
                return;
            }
            AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore dropped: system default "
                                                 "input changed since the switch, uid=")
                                  + uid + QStringLiteral(", current=") + (current ? current->uid : QString()));
            forgetPendingRestore();
            return;
        }
    }

    if (setDefaultInputDevice(device->deviceID, QStringLiteral("AudioRecorder.restorePendingDefaultInputIfNeeded"))) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restored pending system default input after prior unclean "
                                             "exit: uid=")
                              + uid + QStringLiteral(", name=") + device->name + QStringLiteral(", audioDeviceID=")
                              + idText(device->deviceID));
        forgetPendingRestore();
        return;
    }
    AudioDebugLogger::log(
        QStringLiteral("AudioRecorder failed to restore pending system default input; keeping pending restore uid=")
        + uid);
}

int AudioRecorder::activeAppliedInputRouteCount()
{
    return activeRouteCount;
}

void AudioRecorder::markAppliedInputRouteActive()
{
    ++activeRouteCount;
    AudioDebugLogger::log(QStringLiteral("AudioRecorder active applied input routes count=")
                          + QString::number(activeRouteCount));
}

void AudioRecorder::markAppliedInputRouteInactive()
{
    activeRouteCount = std::max(0, activeRouteCount - 1);
    AudioDebugLogger::log(QStringLiteral("AudioRecorder active applied input routes count=")
                          + QString::number(activeRouteCount));
}

} // namespace quillora
