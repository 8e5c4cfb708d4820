#pragma once

#include "platform/audio/AudioOutput.h"

#include <chrono>
#include <memory>

namespace quillora {

// The audio engine on PulseAudio or PipeWire's PulseAudio service: one
// connection of its own to the server (made at once, so that play starts
// without waiting for it) and one playback stream of 32-bit float samples at
// the file's own rate and channels, which the server converts for its sink.
// The stream is made at the first start of the node and kept while the
// format and the device stay: stopping the node flushes it, starting feeds
// it again, so a play or a seek does not wait for the server to set up a
// stream (on PipeWire that takes tens of milliseconds and more).
//
// A bound device is the stream's sink, and the stream may not be moved off
// it: when the sink goes, the server ends the stream (or, where a server
// moves it anyway, reports the move), the engine reports a configuration
// change, and the player decides where to go on. Without a bound device the
// stream follows the server's default sink.
//
// The file is opened, read and decoded on the connection's libpulse thread
// (and the reader's own decoding thread) as the server asks for samples;
// the owner's thread only starts and stops.
class PulseAudioOutput final : public AudioOutput {
    Q_OBJECT

public:
    struct Options {
        QString server; // empty: the environment's server
        std::chrono::milliseconds requestTimeout{2000};
        // The latency asked of the server: how far what is written runs
        // ahead of what is heard. Stopping and seeking drop the stream, so a
        // long buffer costs no responsiveness; it rides out a busy machine
        // (a feeding thread late by less than it is never heard) and wakes
        // the process less often.
        std::chrono::milliseconds bufferLength{400};
    };

    PulseAudioOutput();
    explicit PulseAudioOutput(Options options);
    ~PulseAudioOutput() override;

    bool hasOutputUnit() const override;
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
    bool hasFailed() const override;

    // The factory for AudioOutput::setFactory() that makes engines on a
    // given server (tests with a server of their own).
    static std::function<std::unique_ptr<AudioOutput>()> factory(Options options);

private:
    struct Connection;
    struct Feed;
    struct Stream;
    // With the mainloop lock held (both take it themselves too).
    Stream *ensureStream();
    void dropStream();
    void segmentPlayedBack(quint64 feed, const SegmentEnd &end);
    void postConfigurationChange();

    Options options_;
    std::unique_ptr<Connection> connection_;
    // The owner's thread.
    bool running_ = false;
    bool nodePlaying_ = false;
    AudioFormat format_;
    std::optional<Segment> scheduled_;
    PlayedBack playedBack_;
    QByteArray boundSinkName_;
    // The node's current start and what it calls when its segment is heard.
    quint64 feedCount_ = 0;
    quint64 currentFeed_ = 0;
    PlayedBack currentPlayedBack_;
};

} // namespace quillora
