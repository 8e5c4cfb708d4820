#pragma once

#include "platform/audio/AudioHardware.h"

#include <QString>

#include <optional>

namespace quillora {

// The device id of the live output (or input) device with this UID; nullopt
// when no live device carries it, and the caller then plays through the
// system default. On the GUI thread it asks the shared device monitor (its
// lists first, then a fresh enumeration); on any other thread it enumerates
// afresh without touching the monitor.
std::optional<AudioDeviceID> resolveOutputDeviceID(const QString &uid);

} // namespace quillora
