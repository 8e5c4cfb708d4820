#pragma once

#include "audio/AudioDeviceInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillora {

// Writes one trace entry naming the input device chosen in the settings
// ("inputDeviceUID"): the system default, the chosen device found in
// `devices` (a fresh enumeration of the inputs when none are given), or a
// chosen device that is not there. Reads only; changes nothing.
void logSelectedInputDevice(const QString &context, const std::optional<QList<AudioDeviceInfo>> &devices);

} // namespace quillora
