#pragma once

#include "platform/audiofiles/AudioFile.h"

#include <QByteArrayList>
#include <QString>

namespace quillora {

// Audio the speech service answered, and billed, that could not be turned
// into its WAV file where the client keeps its working files (the disk is
// full, the folder cannot be written). Asking again would bill again, so
// the reply is handed over with what turning it into its WAV file needs:
// the holder writes it later (ElevenLabsService::writeUnwrittenAudio) once
// there is room. The reply is in its own file as it came (`file`: kept,
// not read into memory, until the take is stored), or, where no file
// could hold it either, in memory (`data`, shared, not copied).
struct UnwrittenAudio {
    QByteArrayList data;     // the source file's bytes, in order, when no file holds them
    QString file;            // else the reply's file, an audio file as it stands
    QString sourceExtension; // "mp3", or "wav" for PCM given a header
    QString label;           // the working files' prefix ("tts", "sts")
    double sampleRate = 44100;
    int bitDepth = 16;
    AudioFileError error;    // why it could not be written

    bool isInFile() const { return !file.isEmpty(); }
};

} // namespace quillora
