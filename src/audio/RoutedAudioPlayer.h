#pragma once

#include "platform/audiofiles/AudioFile.h"
#include "platform/audio/AudioOutput.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

struct RoutedAudioPlayerError {
    enum class Kind {
        OutputDeviceBindingFailed,
        AudioUnitSetPropertyFailed,
        NoFileLoaded,
        OutputAudioUnitUnavailable,
        NoFramesRemaining,
        // The output could not start (no sound server, connection lost).
        EngineStartFailed,
    };
    Kind kind = Kind::NoFileLoaded;
    AudioDeviceID deviceID = 0;
    qint32 status = 0;
    QString underlying; // the underlying error's description

    QString description() const;
};

// What the player knows of the loaded file.
struct LoadedAudioFile {
    QString path;
    AudioFormat format;
    // In frames. Exact where the file states it; for compressed audio the
    // container's estimate until playback reaches the end of the file.
    qint64 length = 0;
    bool lengthIsExact = true;

    double duration() const { return format.sampleRate > 0 ? double(length) / format.sampleRate : 0; }
};

// Plays one audio file at a time through an AudioOutput bound to a chosen
// output device, or to the system default output. Every schedule carries a
// generation number, so that the completion of a schedule that has since
// been stopped, sought or replaced is dropped. When the bound device
// disappears while playing (or the output fails), the player rebuilds its
// output for the system default and resumes at the same second.
//
// GUI thread only. The file is read and decoded by the output on threads of
// its own; load() only opens the file to learn its format and length.
class RoutedAudioPlayer : public QObject {
    Q_OBJECT

public:
    explicit RoutedAudioPlayer(QObject *parent = nullptr);
    ~RoutedAudioPlayer() override;

    // Called when playback ends: the end of the scheduled audio, a schedule
    // of no frames, or a failed fallback after the output was lost. Always
    // in a later turn of the event loop than the call that started playing.
    void setCompletionHandler(std::function<void()> handler) { completionHandler_ = std::move(handler); }
    // Called (in a later turn) when playback under way cannot go on: a
    // seek could not restart the output. Without a handler the completion
    // handler is called instead, so the owner never waits for an end that
    // does not come.
    void setFailureHandler(std::function<void(const RoutedAudioPlayerError &)> handler)
    {
        failureHandler_ = std::move(handler);
    }

    const std::optional<QString> &loadedURL() const { return loadedURL_; }
    const std::optional<LoadedAudioFile> &audioFile() const { return audioFile_; }
    std::optional<AudioDeviceID> outputDeviceID() const { return outputDeviceID_; }
    std::optional<AudioDeviceID> appliedOutputDeviceID() const { return appliedOutputDeviceID_; }
    qint64 scheduledStartFrame() const { return scheduledStartFrame_; }
    bool isPlaybackActive() const { return isPlaybackActive_; }

    Outcome<AudioFileError> load(const QString &path);
    Outcome<RoutedAudioPlayerError> play();
    // Ends playback; keeps the loaded file and the start frame.
    void stop();
    // Records and applies the output device (none: the system default).
    // Owners set it after load() and before play().
    Outcome<RoutedAudioPlayerError> setOutputDeviceID(std::optional<AudioDeviceID> device);
    // Moves the start frame; resumes there only when the node was playing.
    void seek(double fraction);
    // The position of playback in the loaded file, in seconds.
    double currentTime() const;

    static qint64 frameForFraction(double fraction, qint64 length);
    static qint64 frameForSeconds(double seconds, double sampleRate, qint64 length);

private:
    void makeEngine();
    Outcome<RoutedAudioPlayerError> bindOutputDevice(AudioDeviceID device);
    Outcome<RoutedAudioPlayerError> bindOutputDeviceWithAudioUnitSetProperty(AudioDeviceID device);
    void rebuildEngineForSystemDefaultOutput();
    Outcome<RoutedAudioPlayerError> startEngine();
    void schedulePlayback(qint64 startingFrame);
    void handlePlaybackCompleted(quint64 generation, const AudioOutput::SegmentEnd &end);
    void handleEngineConfigurationChanged();
    Outcome<RoutedAudioPlayerError> fallbackToSystemDefaultAndResume(double seconds);
    void reportFailure(const RoutedAudioPlayerError &error);

    std::function<void()> completionHandler_;
    std::function<void(const RoutedAudioPlayerError &)> failureHandler_;
    std::optional<QString> loadedURL_;
    std::unique_ptr<AudioOutput> engine_;
    std::optional<LoadedAudioFile> audioFile_;
    std::optional<AudioDeviceID> outputDeviceID_;
    std::optional<AudioDeviceID> appliedOutputDeviceID_;
    qint64 scheduledStartFrame_ = 0;
    quint64 scheduleGeneration_ = 0;
    bool isPlaybackActive_ = false;
    // Set by a fallback, cleared by the owner's next start: an output that is
    // lost again before it played anything is given up, not rebuilt again.
    bool resumedAfterFallback_ = false;
};

} // namespace quillora
