/*
 * Adapts AudioRecorder to the interface line rows record direction audio through. Each query and
 * handler setter passes straight to the owned recorder. The recorder's four change notifications
 * are folded into the single changed() signal. audioRecorderFactory returns a factory whose every
 * call builds a new adapter, each with its own AudioRecorder.
 */
#include "editor/LineDirectionRecorder.h"

#include "audio/AudioRecorder.h"

namespace quillora {

namespace {

class AudioRecorderLineRecorder final : public LineDirectionRecorder {
public:
    AudioRecorderLineRecorder()
    {
        // Any of the four notifications raises changed(), after which the row reads every answer
        // again. With `this` as the connection context, the connections end when the adapter is
        // destroyed.
        const auto relay = [this] { emit changed(); };
        connect(&recorder_, &AudioRecorder::isRecordingChanged, this, relay);
        connect(&recorder_, &AudioRecorder::recordedURLChanged, this, relay);
        connect(&recorder_, &AudioRecorder::recordingDurationChanged, this, relay);
        connect(&recorder_, &AudioRecorder::errorMessageChanged, this, relay);
    }

    bool isRecording() const override { return recorder_.isRecording(); }
    std::optional<QString> recordedURL() const override { return recorder_.recordedURL(); }
    // Clearing is done by setting the recorder's URL to nullopt.
    void clearRecordedURL() override { recorder_.setRecordedURL(std::nullopt); }
    double recordingDuration() const override { return recorder_.recordingDuration(); }
    std::optional<QString> errorMessage() const override { return recorder_.errorMessage(); }
    void setOnSpontaneousFinish(std::function<void(const QString &, double)> handler) override
    {
        recorder_.setOnSpontaneousFinish(std::move(handler));
    }
    void setOnInterruptedFinish(std::function<void(const QString &, double, const QString &)> handler) override
    {
        recorder_.setOnInterruptedFinish(std::move(handler));
    }
    void setOnRecordingBegan(std::function<void(const QString &)> handler) override
    {
        recorder_.setOnRecordingBegan(std::move(handler));
    }
    void startRecording() override { recorder_.startRecording(); }
    std::optional<FinishedDirectionRecording> stopRecording() override
    {
        // The recorder's result is copied into the interface's type, path and duration only; no
        // result stays none.
        const auto finished = recorder_.stopRecording();
        if (!finished)
            return std::nullopt;
        return FinishedDirectionRecording{finished->path, finished->durationSeconds};
    }
    void stopPlayback() override { recorder_.stopPlayback(); }

private:
    // Held by value, so each adapter owns exactly one recorder and destroys it with itself.
    AudioRecorder recorder_;
};

} // namespace

LineDirectionRecorderFactory audioRecorderFactory()
{
    // The factory returned here is never empty, unlike one from a build without a recorder.
    return [] { return std::make_unique<AudioRecorderLineRecorder>(); };
}

} // namespace quillora
