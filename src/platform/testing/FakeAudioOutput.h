#pragma once

#include "platform/audio/AudioOutput.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace quillora {

// An audio engine as a test scripts it: nothing is heard; the test says how
// far the node has played, when a segment has been played back and when the
// output fails or changes. Deliveries come in a later turn of the event
// loop, as the real ones do.
class FakeAudioOutput final : public AudioOutput {
    Q_OBJECT

public:
    // Shared by every engine a FakeAudioOutputs makes.
    struct Script {
        bool hasOutputUnit = true;
        // Non-zero: every such call fails with this status.
        qint32 startStatus = 0;
        qint32 setDeviceStatus = 0;
        // Each engine's calls, as "<engine number>:<call>" ("2:setDevice 7").
        QStringList calls;
        int made = 0;
    };

    explicit FakeAudioOutput(std::shared_ptr<Script> script);

    bool hasOutputUnit() const override { return script_->hasOutputUnit; }
    Outcome<AudioHardwareError> setDevice(AudioDeviceID device) override;
    Outcome<AudioHardwareError> start() override;
    void stop() override;
    bool isRunning() const override { return running_; }
    void setFormat(const AudioFormat &format) override;
    void scheduleSegment(const Segment &segment, PlayedBack playedBack) override;
    void play() override;
    void stopNode() override;
    bool isNodePlaying() const override { return nodePlaying_; }
    std::optional<qint64> playerFrames() const override;
    bool hasFailed() const override { return failed_; }

    int number() const { return number_; }
    std::optional<AudioDeviceID> device() const { return device_; }
    AudioFormat format() const { return format_; }
    // The segment the node plays (or will play at the next play()).
    std::optional<Segment> segment() const { return segment_; }
    // Frames the node has played since it started, as the output would say.
    void setPlayerFrames(std::optional<qint64> frames) { playerFrames_ = frames; }
    // What the node calls when its segment has been heard to its end; a
    // test may keep it and call it late, as a stale delivery.
    PlayedBack playedBack() const { return playedBack_; }
    // The node's segment has been heard to its end.
    void finishSegment(const SegmentEnd &end = {});
    // The output loses its stream without saying so yet.
    void setFailed(bool failed) { failed_ = failed; }
    // The output loses its device or its stream (hasFailed() when `failed`).
    void changeConfiguration(bool failed = false);

private:
    void log(const QString &call);

    std::shared_ptr<Script> script_;
    int number_ = 0;
    bool running_ = false;
    bool nodePlaying_ = false;
    bool failed_ = false;
    AudioFormat format_;
    std::optional<AudioDeviceID> device_;
    std::optional<Segment> segment_;
    PlayedBack playedBack_;
    std::optional<qint64> playerFrames_;
};

// Makes every new engine a FakeAudioOutput while it lives, and keeps them.
class FakeAudioOutputs {
public:
    FakeAudioOutputs();
    ~FakeAudioOutputs();
    FakeAudioOutputs(const FakeAudioOutputs &) = delete;
    FakeAudioOutputs &operator=(const FakeAudioOutputs &) = delete;

    FakeAudioOutput::Script &script() { return *script_; }
    // The engine made last (nullptr when none, or it is gone).
    FakeAudioOutput *latest() const;
    int made() const { return script_->made; }

private:
    std::shared_ptr<FakeAudioOutput::Script> script_ = std::make_shared<FakeAudioOutput::Script>();
    std::shared_ptr<std::vector<QPointer<FakeAudioOutput>>> outputs_ =
        std::make_shared<std::vector<QPointer<FakeAudioOutput>>>();
};

} // namespace quillora
