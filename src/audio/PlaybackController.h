#pragma once

#include "audio/RoutedAudioPlayer.h"
#include "platform/system/Clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quillora {

// A line's audio to play: the line and the file.
struct PlaybackLine {
    QUuid id;
    QString url; // a file path

    friend bool operator==(const PlaybackLine &, const PlaybackLine &) = default;
};

inline size_t qHash(const PlaybackLine &line, size_t seed = 0)
{
    return qHashMulti(seed, line.id, line.url);
}

// Plays a project window's line audio: a line's active take, its direction
// audio, or a Play All sequence of takes one after another. Re-applies the
// stored output device at every start, publishes which line is current and
// how far it has played (for the waveform playhead), advances or parks a
// sequence when a line ends, and reports a start that failed through
// playbackFailed().
//
// GUI thread only. The progress timer runs on the given clock.
class PlaybackController : public QObject {
    Q_OBJECT

public:
    enum class AudioSource { Generated, SourceRecording, Preview };
    // The case name written in trace entries ("generated", ...).
    static QString audioSourceName(AudioSource source);
    // The message text of the alert that shows a failure.
    static QString failureAlertTitle();

    explicit PlaybackController(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~PlaybackController() override;

    std::optional<QUuid> currentlyPlayingLineID() const { return currentlyPlayingLineID_; }
    std::optional<AudioSource> currentAudioSource() const { return currentAudioSource_; }
    bool isPlaying() const { return isPlaying_; }
    bool isPlayingSequence() const { return isPlayingSequence_; }
    double playbackProgress() const { return playbackProgress_; }
    const QList<PlaybackLine> &sequenceLines() const { return sequenceLines_; }
    int sequenceIndex() const { return sequenceIndex_; }
    RoutedAudioPlayer &player() { return *player_; }

    void playLine(const PlaybackLine &line);
    void playSource(const PlaybackLine &line);
    void playAll(const QList<PlaybackLine> &lines);
    void stop(bool resetPlayhead);
    void seek(const PlaybackLine &line, double fraction);

    bool isCurrentGenerated(const QUuid &lineID) const;
    bool isCurrentSourceRecording(const QUuid &lineID) const;
    bool isPlayingSourceRecording(const QUuid &lineID) const;

    void startPlayback(const PlaybackLine &line, AudioSource source,
                       const std::optional<QList<PlaybackLine>> &sequence, double startFraction);
    Outcome<RoutedAudioPlayerError> applyPersistedOutputDevice();
    void startProgressTimer();
    void updateProgress();
    void handlePlaybackFinished();

signals:
    void currentlyPlayingLineIDChanged();
    void currentAudioSourceChanged();
    void isPlayingChanged();
    void isPlayingSequenceChanged();
    void playbackProgressChanged();
    void sequenceLinesChanged();
    void sequenceIndexChanged();
    // Playback could not start or go on. The window shows an alert with the
    // message text failureAlertTitle() ("Playback Failed") and this text as
    // its informative text; the controller has stopped and reset its
    // playhead right after.
    void playbackFailed(const QString &message);

private:
    void setCurrentlyPlayingLineID(const std::optional<QUuid> &id);
    void setCurrentAudioSource(const std::optional<AudioSource> &source);
    void setIsPlaying(bool playing);
    void setIsPlayingSequence(bool playing);
    void setPlaybackProgress(double progress);
    void setSequenceLines(const QList<PlaybackLine> &lines);
    void setSequenceIndex(int index);
    void invalidateProgressTimer();
    void showFailureAlert(const QString &message);
    void handlePlayerFailure(const RoutedAudioPlayerError &error);

    Clock &clock_;
    std::optional<QUuid> currentlyPlayingLineID_;
    std::optional<AudioSource> currentAudioSource_;
    bool isPlaying_ = false;
    bool isPlayingSequence_ = false;
    double playbackProgress_ = 0;
    std::unique_ptr<RoutedAudioPlayer> player_;
    std::unique_ptr<ClockTimer> progressTimer_;
    QList<PlaybackLine> sequenceLines_;
    int sequenceIndex_ = 0;
};

} // namespace quillora
