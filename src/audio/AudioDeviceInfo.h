#pragma once

#include "platform/audio/AudioHardware.h"

#include <QString>

namespace quillora {

// One audio device as the rest of the application sees it. Views key it by
// uid; deviceID is valid only while the device exists.
struct AudioDeviceInfo {
    QString name;
    QString uid;
    AudioDeviceID deviceID = 0;

    friend bool operator==(const AudioDeviceInfo &, const AudioDeviceInfo &) = default;
};

} // namespace quillora
