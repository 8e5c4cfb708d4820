#pragma once

#include "platform/audio/AudioFileRecorder.h"

#include <chrono>
#include <memory>

namespace quillora {

// Records from the server's default source (PulseAudio, or PipeWire's
// PulseAudio service) through a record stream of 32-bit floats in the
// file's rate and channels, which the server converts from the source's own
// format. The samples are written on the connection's libpulse thread as
// they arrive, through AudioFiles::shared() (a WAV writer). The stream is not
// bound to a source, so it records whatever the default input is when it
// starts (and moves with the default, as the server moves it).
class PulseAudioFileRecorder final : public AudioFileRecorder {
    Q_OBJECT

public:
    struct Options {
        QString server; // empty: the environment's server
        std::chrono::milliseconds requestTimeout{2000};
        // How much the server gathers before it hands samples over.
        std::chrono::milliseconds fragment{50};
    };

    static Result<std::unique_ptr<AudioFileRecorder>, AudioFileError>
    create(const QString &path, const WAVFileSettings &settings, const Options &options);
    // The factory for AudioFileRecorder::setFactory() that records from a
    // given server (tests with a server of their own).
    static Factory factory(Options options);
    ~PulseAudioFileRecorder() override;

    QString path() const override { return path_; }
    bool prepareToRecord() override;
    bool record() override;
    Outcome<AudioFileError> stop() override;
    bool isRecording() const override;
    double currentTime() const override;
    void setMeteringEnabled(bool enabled) override { meteringEnabled_ = enabled; }

private:
    struct Capture;
    PulseAudioFileRecorder(QString path, const WAVFileSettings &settings, const Options &options);

    QString path_;
    WAVFileSettings settings_;
    Options options_;
    bool meteringEnabled_ = false;
    std::unique_ptr<Capture> capture_;
};

} // namespace quillora
