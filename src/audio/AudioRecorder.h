#pragma once

#include "audio/AudioDeviceInfo.h"
#include "audio/AudioInputRouteManager.h"

#include <optional>

namespace quillora {

// The recorder captures from the system default input, so a microphone chosen
// in the settings is made the system-wide default for the length of one
// recording and the previous default is put back afterwards.
//
// The switch outlives the process if it crashes, so the previous default's
// UID is stored ("pendingInputRouteRestoreDeviceUID") before the switch and
// removed only once that device is the default again; a key still stored at
// launch or at a device-list refresh puts it back. The UID of the device we
// switched to is stored beside it, so that a default the user has changed
// since is left alone. All of this runs on the GUI thread.
class AudioRecorder {
public:
    // Makes the device the system default input; true when the system took it.
    // The context names the caller in the trace.
    static bool setDefaultInputDevice(AudioDeviceID device, const QString &context);
    // The first live input device with this UID / device id.
    static std::optional<AudioDeviceInfo> inputDeviceForUID(const QString &uid);
    static std::optional<AudioDeviceInfo> inputDeviceForDeviceID(AudioDeviceID device);

    // Switches the default input to the chosen device ("inputDeviceUID") and
    // returns the route to restore later, or nothing when no switch was
    // needed or possible (the recording then uses the current default).
    static std::optional<AppliedInputRoute> applySelectedInputDeviceForRecording();
    // Puts the route's previous default back; always ends the route's count.
    static void restoreAppliedInputRoute(const AppliedInputRoute &route, const QString &context);
    // Puts back a previous default left stored by an unclean exit or a
    // failed restore, unless a recording still holds a switch.
    static void restorePendingDefaultInputIfNeeded(const QString &context);

    // The switches made and not yet handed back; never below 0.
    static int activeAppliedInputRouteCount();
    static void markAppliedInputRouteActive();
    static void markAppliedInputRouteInactive();
};

} // namespace quillora
