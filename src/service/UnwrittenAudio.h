#pragma once

#include "platform/audiofiles/AudioFile.h"

#include <QByteArrayList>
#include <QString>

namespace quillora {

// Audio the speech service answered, and billed, that could not be written
// where the client keeps its working files (the disk is full, the folder
// cannot be written). Asking again would bill again, so the reply is handed
// over as it came, with what turning it into its WAV file needs: the holder
// writes it later (ElevenLabsService::writeUnwrittenAudio) once there is
// room. The bytes are shared, not copied.
struct UnwrittenAudio {
    QByteArrayList data;     // the source file's bytes, in order
    QString sourceExtension; // "mp3", or "wav" for PCM given a header
    QString label;           // the working files' prefix ("tts", "sts")
    double sampleRate = 44100;
    int bitDepth = 16;
    AudioFileError error;    // why it could not be written
};

} // namespace quillora
