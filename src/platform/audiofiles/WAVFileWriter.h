#pragma once

#include "platform/audiofiles/AudioFile.h"

#include <QByteArray>

#include <vector>

namespace quillora {

// Our own writer of integer-PCM WAV files: the 44-byte header of
// wavFileHeader(), then little-endian samples, interleaved. Float samples are
// scaled to the integer range, rounded to the nearest value and clipped.
class WAVFileWriter final : public AudioFileWriter {
public:
    // Creates `path` (which must not exist yet) with a header that claims no
    // samples until finish(). A file it could not complete is removed again.
    static Result<std::unique_ptr<AudioFileWriter>, AudioFileError> create(const QString &path,
                                                                           const WAVFileSettings &settings);
    ~WAVFileWriter() override;

    AudioFormat processingFormat() const override { return format_; }
    Outcome<AudioFileError> write(const AudioBuffer &buffer) override;
    WAVFileSettings storedSampleLayout() const override;
    Outcome<AudioFileError> writeStoredFrames(QByteArrayView bytes) override;
    Outcome<AudioFileError> writeStoredRange(const StoredSampleRange &range) override;
    Outcome<AudioFileError> synchronize() override;
    Outcome<AudioFileError> finish() override;

private:
    WAVFileWriter(QString path, int fd, const AudioFormat &format, int bitDepth);
    AudioFileError error(AudioFileError::Operation operation, const QString &reason) const;
    // A failed write of the system's, with its errno.
    AudioFileError systemError(int code) const;
    bool writeAll(const char *data, size_t size);
    Outcome<AudioFileError> appendSamples(const char *data, quint64 bytes);
    // The header for the samples written so far, in place; errno on failure.
    bool writeHeader();

    QString path_;
    int fd_ = -1;
    AudioFormat format_;
    int bytesPerSample_ = 2;
    quint64 dataBytes_ = 0;
    std::vector<char> block_; // samples on their way to the file; grows to a buffer's size once
};

} // namespace quillora
