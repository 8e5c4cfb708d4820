#pragma once

#include "platform/audiofiles/AudioFile.h"
#include "platform/audio/AudioHardware.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// An audio engine with one player node, its output bound to an output device
// (or to the system default output): what the routed player plays through.
//
// The engine runs or not; the node plays the segment of a file scheduled on
// it, and its player time counts the frames played since the node started.
// A new engine starts out on the system default output; setDevice() binds
// another one, which takes effect the next time the node starts.
//
// An engine belongs to the thread that made it (the GUI thread); every
// callback and signal arrives there, in a later turn of its event loop. The
// samples are read and decoded elsewhere, never on that thread.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    // Part of a file: `frameCount` frames from `startFrame`, or up to the
    // file's end when it comes first.
    struct Segment {
        QString path;
        qint64 startFrame = 0;
        qint64 frameCount = 0;
    };

    // How a scheduled segment ended: played to its last frame. When the
    // file ended before the segment did, `fileEndFrame` is the frame at
    // which it ended (its true length).
    struct SegmentEnd {
        std::optional<qint64> fileEndFrame;
    };

    using PlayedBack = std::function<void(const SegmentEnd &)>;

    explicit AudioOutput(QObject *parent = nullptr) : QObject(parent) {}
    ~AudioOutput() override = default;

    // Whether the engine has an output it can bind devices on at all.
    virtual bool hasOutputUnit() const = 0;
    // Binds the output device; fails for a device that is gone or is no
    // output. The status is the sound server's error number.
    virtual Outcome<AudioHardwareError> setDevice(AudioDeviceID device) = 0;

    virtual Outcome<AudioHardwareError> start() = 0;
    // Stops the engine and with it the node.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The sample format the node is connected with (the file's own).
    virtual void setFormat(const AudioFormat &format) = 0;
    // Schedules a segment on the node; `playedBack` is called once its last
    // frame has been heard, unless the node is stopped first. One segment at
    // a time: a new schedule replaces one that has not started.
    virtual void scheduleSegment(const Segment &segment, PlayedBack playedBack) = 0;
    virtual void play() = 0;
    // Stops the node and drops what is scheduled; no played-back call follows.
    virtual void stopNode() = 0;
    virtual bool isNodePlaying() const = 0;
    // Frames the node has played since it started (at the node's format's
    // rate); nothing while the node does not play or before the output
    // reports its first rendering.
    virtual std::optional<qint64> playerFrames() const = 0;
    // Whether the engine lost its output: its stream or its connection to
    // the sound system failed. Only a new engine plays again.
    virtual bool hasFailed() const = 0;

    // Makes a new engine: a PulseAudioOutput for the environment's server,
    // or what the factory set by setFactory() makes (tests); nullptr
    // restores the real one.
    static std::unique_ptr<AudioOutput> create();
    static void setFactory(std::function<std::unique_ptr<AudioOutput>()> factory);

signals:
    // The engine's configuration changed: its device went away, its stream
    // was moved or failed, or the sound system was lost.
    void configurationChanged();
};

} // namespace quillora
