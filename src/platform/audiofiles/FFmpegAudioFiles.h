#pragma once

#include "platform/audiofiles/AudioFile.h"

namespace quillora {

// The real audio files: FFmpeg (libavformat, libavcodec) decodes, our own
// writer writes WAV files.
class FFmpegAudioFiles final : public AudioFiles {
public:
    Result<std::unique_ptr<AudioFileReader>, AudioFileError> openForReading(const QString &path) override;
    Result<std::unique_ptr<AudioFileWriter>, AudioFileError> createWAV(const QString &path,
                                                                       const WAVFileSettings &settings) override;
};

} // namespace quillora
