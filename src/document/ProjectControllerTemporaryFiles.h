#pragma once

#include "platform/system/Clock.h"

namespace quillora {

// The launch clean-up of our temporary audio (class-wide). ProjectController
// inherits it, so this is also ProjectController::cleanUpTemporaryAudio().
class ProjectTemporaryAudio {
public:
    // Removes the direction-audio undo folder, the drag-out copies older than
    // 7 days and our speech and recorder working files older than 7 days.
    // Only our own folders are looked at; never reports anything.
    static void cleanUpTemporaryAudio(const Clock &clock = Clock::system());
};

} // namespace quillora
