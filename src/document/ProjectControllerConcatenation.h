#pragma once

#include "document/AudioConcatenation.h"
#include "platform/Result.h"
#include "platform/audiofiles/AudioFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace quillora {

class SystemLogger;

// Joining audio files end to end (class-wide, any thread). ProjectController
// inherits it, so these are also ProjectController::concatenateAudio() and
// so on.
class ProjectAudioJoining {
public:
    // Joins the files end to end into a new WAV file in the stitched-audio
    // folder of the private temporary folder, streamed in blocks; every call
    // writes a file of its own. With `retainedByCaller` the caller deletes
    // it; otherwise it is left to the folder (which the launch reset
    // empties) and remembered as the transient output.
    static Result<QString, ConcatenationError> concatenateAudio(const QStringList &urls, bool retainedByCaller);
    static WAVFileSettings concatenationOutputSettings(const QList<ConcatenationInputInfo> &infos);
    static int concatenationBitDepth(const AudioFileReader &file);
    static Result<QString, ConcatenationError> makeConcatenationOutputURL();
    static Outcome<ConcatenationError> copyAudio(AudioFileReader &input, AudioFileWriter &output);
    static Outcome<ConcatenationError> convertAudio(AudioFileReader &input, AudioFileWriter &output);
    // "QuilloraStitchedAudio" in the private temporary folder (none when
    // that folder cannot be had).
    static std::optional<QString> stitchedAudioFolderURL();
    // Guards the stitched-audio folder and the transient output.
    static std::mutex &stitchedAudioLock();
    static std::optional<QString> transientStitchedAudioURL();
    static const SystemLogger &concatenationLogger();
    // At launch: an empty stitched-audio folder, no transient output.
    static void removeStitchedAudioFolder();
};

} // namespace quillora
