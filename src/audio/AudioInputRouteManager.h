#pragma once

#include "platform/audio/AudioHardware.h"

#include <QString>

#include <optional>

namespace quillora {

// One switch of the system default input for a recording: made by
// AudioRecorder::applySelectedInputDeviceForRecording(), held by the recorder
// and handed back to AudioRecorder::restoreAppliedInputRoute().
struct AppliedInputRoute {
    AudioDeviceID previousDeviceID = 0;
    QString previousDeviceName;
    QString previousDeviceUID; // never empty in a route
    AudioDeviceID targetDeviceID = 0;
    QString targetDeviceName;
    QString targetDeviceUID;

    friend bool operator==(const AppliedInputRoute &, const AppliedInputRoute &) = default;
};

class AudioInputRouteManager {
public:
    AudioInputRouteManager() = delete;

    // The system default input, or none when it cannot be read or there is
    // none.
    static std::optional<AudioDeviceID> currentDefaultInputDevice();
};

} // namespace quillora
