#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// A finished direction recording handed over by a user's stop.
struct FinishedDirectionRecording {
    QString path;
    double durationSeconds = 0;
};

// The recorder a line row records direction audio with, as the row uses it.
// changed() fires whenever any answer changed (the duration ticks too).
//
// A recording that ends without stopRecording() (it ended by itself, or
// the recorder was destroyed while recording) goes to the spontaneous-finish
// handler, which must hold what outlives the row (the controller and the
// line id), never the row.
class LineDirectionRecorder : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isRecording() const = 0;
    virtual std::optional<QString> recordedURL() const = 0;
    virtual void clearRecordedURL() = 0;
    virtual double recordingDuration() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual void setOnSpontaneousFinish(std::function<void(const QString &path, double seconds)> handler) = 0;
    // A recording that writing cut short (the disk filled up): the file
    // holds what was recorded until then, and `reason` says what failed.
    // Like the spontaneous-finish handler, it must not hold the row.
    virtual void setOnInterruptedFinish(
        std::function<void(const QString &path, double seconds, const QString &reason)> handler) = 0;
    // The recording began writing its file: the handler notes it against a
    // crash. Like the other handlers, it must not hold the row.
    virtual void setOnRecordingBegan(std::function<void(const QString &path)> handler) { (void)handler; }
    // May ask for microphone access first, or fail and set the error.
    virtual void startRecording() = 0;
    // The user's stop: the finished file, or none when there is none (the
    // error message then says why).
    virtual std::optional<FinishedDirectionRecording> stopRecording() = 0;
    virtual void stopPlayback() = 0;

signals:
    void changed();
};

using LineDirectionRecorderFactory = std::function<std::unique_ptr<LineDirectionRecorder>()>;

// The application's recorder (AudioRecorder) as a row uses it; an empty
// factory in a build without one.
LineDirectionRecorderFactory audioRecorderFactory();

} // namespace quillora
