/*
 * A line direction recorder that touches no device: startRecording only sets a flag, counts the
 * start and clears the last error, and stopRecording either hands back the file given at
 * construction with 1.25 seconds or, when failStop is set, keeps an error message and returns
 * nothing. Each start and stop emits changed, so a row watching it refreshes. Destroying it while
 * still recording delivers that same file, with 1.5 seconds, through the spontaneous-finish
 * handler.
 */
#pragma once

#include "editor/LineDirectionRecorder.h"

namespace quillora::test {

// A recorder that records nothing: a test says how a stop ends.
class FakeRecorder final : public LineDirectionRecorder {
public:
    explicit FakeRecorder(QString file) : file_(std::move(file)) {}
    ~FakeRecorder() override
    {
        // Released while recording: the recording goes to the handler.
        if (recording_ && handler_)
            handler_(file_, 1.5);
    }

    bool isRecording() const override { return recording_; }
    std::optional<QString> recordedURL() const override { return recorded_; }
    void clearRecordedURL() override { recorded_.reset(); }
    // Reports 0.9 seconds while recording and zero otherwise, so a test can tell a running
    // recording from an idle one.
    double recordingDuration() const override { return recording_ ? 0.9 : 0; }
    std::optional<QString> errorMessage() const override { return error_; }
    void setOnSpontaneousFinish(std::function<void(const QString &, double)> handler) override
    {
        handler_ = std::move(handler);
    }
    void setOnInterruptedFinish(std::function<void(const QString &, double, const QString &)>) override {}
    void startRecording() override
    {
        ++starts;
        recording_ = true;
        // A new start forgets the previous stop's error, so errorMessage only ever reports the
        // latest failure.
        error_.reset();
        emit changed();
    }
    std::optional<FinishedDirectionRecording> stopRecording() override
    {
        recording_ = false;
        emit changed();
        if (failStop) {
            error_ = QStringLiteral("The recording could not be saved.");
            return std::nullopt;
        }
        recorded_ = file_;
        return FinishedDirectionRecording{file_, 1.25};
    }
    void stopPlayback() override {}

    bool failStop = false;
    int starts = 0;

private:
    QString file_;
    bool recording_ = false;
    std::optional<QString> recorded_;
    std::optional<QString> error_;
    std::function<void(const QString &, double)> handler_;
};

} // namespace quillora::test
