#pragma once

#include "platform/audio/AudioFileRecorder.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace quillora {

// A file recorder as a test scripts it: creating, preparing, starting and
// stopping succeed or fail as told; the test sets the recorded time and
// ends a recording by itself. Nothing is captured; with `writesAudio` the
// file is a real WAV file of silence as long as the recorded time when the
// recording ends (also when writing fails part way), else no file is written.
class FakeAudioFileRecorder final : public AudioFileRecorder {
    Q_OBJECT

public:
    struct Script {
        std::optional<QString> createError;   // the reason creating fails
        bool prepareSucceeds = true;
        bool recordSucceeds = true;
        std::optional<QString> stopError;      // the reason completing the file fails
        double secondsTakenInByStop = 0;       // what a successful stop still writes
        bool writesAudio = false;              // the file is made and holds the recorded time
        int made = 0;
    };

    FakeAudioFileRecorder(std::shared_ptr<Script> script, QString path, const WAVFileSettings &settings);

    QString path() const override { return path_; }
    bool prepareToRecord() override;
    bool record() override;
    Outcome<AudioFileError> stop() override;
    bool isRecording() const override { return recording_; }
    double currentTime() const override { return currentTime_; }
    void setMeteringEnabled(bool enabled) override { meteringEnabled_ = enabled; }

    const WAVFileSettings &settings() const { return settings_; }
    bool isMeteringEnabled() const { return meteringEnabled_; }
    int stopCount() const { return stops_; }
    void setCurrentTime(double seconds) { currentTime_ = seconds; }
    // The recording ends by itself; the report comes in a later turn.
    void finishBySelf(bool successfully);
    // Writing fails part way (ENOSPC: the disk filled up); the file keeps
    // what was recorded up to then.
    void failEncoding(const QString &description, int errorCode = 0);

private:
    // Completes the file with the recorded time of silence (writesAudio).
    Outcome<AudioFileError> completeFile();

    std::shared_ptr<Script> script_;
    QString path_;
    WAVFileSettings settings_;
    bool prepared_ = false;
    bool recording_ = false;
    bool meteringEnabled_ = false;
    double currentTime_ = 0;
    int stops_ = 0;
    std::unique_ptr<AudioFileWriter> writer_;
};

// Makes every new file recorder a FakeAudioFileRecorder while it lives.
class FakeAudioFileRecorders {
public:
    FakeAudioFileRecorders();
    ~FakeAudioFileRecorders();
    FakeAudioFileRecorders(const FakeAudioFileRecorders &) = delete;
    FakeAudioFileRecorders &operator=(const FakeAudioFileRecorders &) = delete;

    FakeAudioFileRecorder::Script &script() { return *script_; }
    // The recorder made last (nullptr when none, or it is gone).
    FakeAudioFileRecorder *latest() const;
    int made() const { return script_->made; }

private:
    std::shared_ptr<FakeAudioFileRecorder::Script> script_ = std::make_shared<FakeAudioFileRecorder::Script>();
    std::shared_ptr<std::vector<QPointer<FakeAudioFileRecorder>>> recorders_ =
        std::make_shared<std::vector<QPointer<FakeAudioFileRecorder>>>();
};

} // namespace quillora
