#pragma once

#include "platform/audiofiles/AudioFile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// Records from the system default input into one WAV file: made for the
// file and its format, prepared (the file is created), started, stopped.
//
// stop() completes the file before it returns and reports how that went;
// finishedRecording() is only for a recording that ended by itself (the
// input went away, the sound system was lost), after the file was completed
// as far as it could be. While recording, the file's header is brought up
// to date at least twice a second, so that a file left behind by a crash or a
// kill opens with what was recorded up to then.
//
// A recorder belongs to the thread that made it (the GUI thread); its
// signals arrive there in a later turn of the event loop. Capturing and
// writing happen on another thread.
class AudioFileRecorder : public QObject {
    Q_OBJECT

public:
    explicit AudioFileRecorder(QObject *parent = nullptr) : QObject(parent) {}
    ~AudioFileRecorder() override = default;

    virtual QString path() const = 0;
    // Creates the file; false when it cannot be made or the sound system
    // does not answer.
    virtual bool prepareToRecord() = 0;
    // Why the last prepareToRecord() failed when its file could not be made
    // (the disk full, the folder not writable); none when it succeeded or the
    // sound system was the cause.
    const std::optional<AudioFileError> &preparationError() const { return preparationError_; }
    // Starts capturing; false when the capture does not start.
    virtual bool record() = 0;
    // Ends the capture and completes the file.
    virtual Outcome<AudioFileError> stop() = 0;
    virtual bool isRecording() const = 0;
    // The length of what has been recorded, in seconds; after stop(), the
    // length of the completed file.
    virtual double currentTime() const = 0;
    // Level metering; kept for callers that read levels, none do on Linux.
    virtual void setMeteringEnabled(bool enabled) = 0;

    // A recorder for `path` in the given format, or why none can be made
    // (the format cannot be recorded). The factory set by setFactory() makes
    // them instead (tests); nullptr restores the real one.
    using Factory = std::function<Result<std::unique_ptr<AudioFileRecorder>, AudioFileError>(
        const QString &path, const WAVFileSettings &settings)>;
    static Result<std::unique_ptr<AudioFileRecorder>, AudioFileError> create(const QString &path,
                                                                            const WAVFileSettings &settings);
    static void setFactory(Factory factory);

protected:
    std::optional<AudioFileError> preparationError_;

signals:
    // The recording ended by itself; `successfully` when the file holds
    // what was recorded.
    void finishedRecording(bool successfully);
    // Writing failed part way (the disk filled up, ...); the capture has
    // stopped and the file holds what was written before, completed as far
    // as it could be.
    void encodeErrorOccurred(const quillora::AudioFileError &error);
};

} // namespace quillora
