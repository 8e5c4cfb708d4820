#pragma once

#include "audio/AudioDeviceInfo.h"
#include "audio/AudioInputRouteManager.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/audio/AudioFileRecorder.h"
#include "platform/system/Clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {


// A finished direction recording: the WAV file and its length.
struct DirectionRecording {
    QString path;
    double durationSeconds = 0;

    friend bool operator==(const DirectionRecording &, const DirectionRecording &) = default;
};

// Why stopRecording() has no recording to hand over. The line's existing
// direction audio must then stay as it is.
struct AudioRecorderError {
    enum class Kind {
        NotRecording, // no recording was running
        NotSaved,     // the file could not be completed
    };
    Kind kind = Kind::NotRecording;
    QString description() const;
};

// Records a script line's direction audio: a 16-bit mono 44.1 kHz WAV file
// named "direction_<UUID>.wav" in the caches folder, captured from the
// system default input. While a recording runs, the microphone chosen in
// the settings is made the system default input and the previous default is
// put back afterwards.
//
// A line row creates its recorder and hands the results to the document
// controller:
//   - stopRecording() returns the finished recording, or why there is none;
//   - a recording that ends without stopRecording() (it ended by itself, or
//     the recorder was released while recording, as when its row goes away)
//     is handed to onSpontaneousFinish. That callback must hold what
//     outlives the row (the controller and the line id), not the row.
// Finish reports of the file recorder count only while that file recorder
// is the running one: a late report of an earlier recording changes nothing.
//
// The recorder captures from the system default input, so a microphone chosen
// in the settings is made the system-wide default for the length of one
// recording and the previous default is put back afterwards.
//
// The switch outlives the process if it crashes, so the previous default's
// UID is stored ("pendingInputRouteRestoreDeviceUID") before the switch and
// removed only once that device is the default again; a key still stored at
// launch or at a device-list refresh puts it back. The UID of the device we
// switched to is stored beside it, so that a default the user has changed
// since is left alone; the restore at the end of a recording likewise leaves
// alone a default the user changed during it. All of this runs on the GUI
// thread.
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    explicit AudioRecorder(Clock &clock = Clock::system(), QObject *parent = nullptr);
    // Stops a running recording (handing it to onSpontaneousFinish) and
    // puts back a switched default input.
    ~AudioRecorder() override;

    bool isRecording() const { return isRecording_; }
    const std::optional<QString> &recordedURL() const { return recordedURL_; }
    // The row clears it once the line's direction audio is deleted.
    void setRecordedURL(const std::optional<QString> &url);
    // Only ever false: no operation of the recorder plays a preview.
    bool isPlaying() const { return isPlaying_; }
    double recordingDuration() const { return recordingDuration_; }
    bool permissionDenied() const { return permissionDenied_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    void setOnSpontaneousFinish(std::function<void(const QString &path, double seconds)> callback)
    {
        onSpontaneousFinish_ = std::move(callback);
    }
    // A recording that writing cut short (the disk filled up) and that holds
    // something: its file, the seconds written before the failure and what
    // failed, in the user's words. The file is not published as
    // recordedURL: keeping it is the user's choice.
    void setOnInterruptedFinish(std::function<void(const QString &path, double seconds, const QString &reason)> callback)
    {
        onInterruptedFinish_ = std::move(callback);
    }

    // A recording began writing its file (before a byte of audio is in
    // it), so that the caller can note it against a crash.
    void setOnRecordingBegan(std::function<void(const QString &path)> callback)
    {
        onRecordingBegan_ = std::move(callback);
    }

    // Checks microphone access, then begins.
    void startRecording();
    // Switches the input, creates and starts the file recorder.
    void beginRecording();
    QString recordingSettingsDescription() const;
    // Eight trace polls of the recording's state in its first two seconds.
    void scheduleInitialRecordingStatePolls();
    // The user's stop: completes the file and puts the input back.
    Result<DirectionRecording, AudioRecorderError> stopRecording();
    void stopPlayback();
    // Each recording's number, counted up from 1 as recordings begin; its
    // reports name it (a recorder's address may be taken by the next one).
    quint64 recordingGeneration() const { return recordingGeneration_; }
    // The file recorder of recording `generation` ended by itself.
    void handleRecordingFinished(quint64 generation, const QString &path, bool successfully,
                                 const QString &context);

    // Linear PCM, 44100 Hz, mono, 16-bit little-endian.
    static WAVFileSettings recordingSettings();

    // Makes the device the system default input; true when the system took it.
    // The context names the caller in the trace.
    static bool setDefaultInputDevice(AudioDeviceID device, const QString &context);
    // The first live input device with this UID / device id.
    static std::optional<AudioDeviceInfo> inputDeviceForUID(const QString &uid);
    static std::optional<AudioDeviceInfo> inputDeviceForDeviceID(AudioDeviceID device);

    // Switches the default input to the chosen device ("inputDeviceUID") and
    // returns the route to restore later, or nothing when no switch was
    // needed or possible (the recording then uses the current default).
    static std::optional<AppliedInputRoute> applySelectedInputDeviceForRecording();
    // Puts the route's previous default back; always ends the route's count.
    static void restoreAppliedInputRoute(const AppliedInputRoute &route, const QString &context);
    // Puts back a previous default left stored by an unclean exit or a
    // failed restore, unless a recording still holds a switch.
    static void restorePendingDefaultInputIfNeeded(const QString &context);

    // The switches made and not yet handed back; never below 0.
    static int activeAppliedInputRouteCount();
    static void markAppliedInputRouteActive();
    static void markAppliedInputRouteInactive();

signals:
    void isRecordingChanged();
    void recordedURLChanged();
    void isPlayingChanged();
    void recordingDurationChanged();
    void permissionDeniedChanged();
    void errorMessageChanged();

private:
    void setIsRecording(bool recording);
    void setIsPlaying(bool playing);
    void setRecordingDuration(double seconds);
    void setPermissionDenied();
    void setErrorMessage(const std::optional<QString> &message);
    void invalidateRecordingTimer();
    // Hands a held switch back with the context; nothing without one.
    void restoreHeldRoute(const QString &context);
    void handleEncodeError(quint64 generation, const AudioFileError &error);
    // Whether a report of recording `generation` is of the one that runs.
    bool isCurrentRecording(quint64 generation) const;

    Clock &clock_;
    bool isRecording_ = false;
    std::optional<QString> recordedURL_;
    bool isPlaying_ = false;
    double recordingDuration_ = 0;
    bool permissionDenied_ = false;
    std::optional<QString> errorMessage_;
    std::function<void(const QString &, double)> onSpontaneousFinish_;
    std::function<void(const QString &, double, const QString &)> onInterruptedFinish_;
    std::function<void(const QString &)> onRecordingBegan_;
    std::unique_ptr<AudioFileRecorder> audioRecorder_;
    quint64 recordingGeneration_ = 0;
    std::unique_ptr<ClockTimer> recordingTimer_;
    std::optional<AppliedInputRoute> appliedInputRoute_;
    QMetaObject::Connection terminationObserver_;
};

} // namespace quillora
