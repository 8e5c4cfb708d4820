#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quillora {

class PlaybackController;

// What a line row asks of its window's playback: which line's audio is the
// current item (its generated audio or its direction recording), whether it
// plays, how far, and the commands of the row's play buttons and waveform.
// A line's audio is named by the line id and the file path. changed() fires
// whenever any of the answers may have changed (the progress ticks too).
//
// The window's PlaybackController answers through
// makePlaybackControllerLinePlayback(); row tests use a recording stand-in,
// so the row is tested without a sound server.
class ScriptLinePlayback : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isPlaying() const = 0;
    virtual bool isPlayingSequence() const = 0;
    virtual double playbackProgress() const = 0;
    virtual bool isCurrentGenerated(const QUuid &lineId) const = 0;
    virtual bool isCurrentSourceRecording(const QUuid &lineId) const = 0;
    virtual bool isPlayingSourceRecording(const QUuid &lineId) const = 0;

    // Stops whatever plays and plays the file from its start, as the line's
    // generated audio (playLine) or its direction recording (playSource).
    virtual void playLine(const QUuid &lineId, const QString &path) = 0;
    virtual void playSource(const QUuid &lineId, const QString &path) = 0;
    virtual void stop(bool resetPlayhead) = 0;
    // Seeks in place when the file is the current generated item, else
    // starts it at the fraction.
    virtual void seek(const QUuid &lineId, const QString &path, double fraction) = 0;

signals:
    void changed();
};

// The window's playback controller as a row sees it; none without one.
std::unique_ptr<ScriptLinePlayback> makePlaybackControllerLinePlayback(PlaybackController *controller,
                                                                       QObject *parent = nullptr);

} // namespace quillora
