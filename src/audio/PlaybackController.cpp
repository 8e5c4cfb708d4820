/*
 * Drives one RoutedAudioPlayer for a project window and mirrors its state into properties that
 * signal only on change. Every play request first stops everything. startPlayback then loads the
 * file, re-applies the stored output device, seeks if asked and plays; a failure at any of these
 * steps logs, emits playbackFailed and stops with the playhead reset. While audio plays, a
 * repeating clock timer polls the player's time into playbackProgress. The player's completion
 * handler either starts the next line of a Play All sequence or parks the playhead, and its
 * failure handler ends playback the same way as a failed start.
 */
#include "audio/PlaybackController.h"

#include "audio/OutputDeviceSelection.h"
#include "audio/OutputRoutingDiagnostics.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace quillora {

namespace {

// Poll period of the progress timer, about 33 updates a second.
constexpr std::chrono::milliseconds progressInterval{30};

// Only the last path component goes into trace entries, e.g. "/a/b/take.wav" logs as "take.wav".
QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// 17 significant digits in 'g' form make a logged double round-trip exactly, e.g. 0.1 prints as
// 0.10000000000000001.
QString number(double value)
{
    return QString::number(value, 'g', 17);
}

// A file location with "." and ".." removed and symbolic links resolved, as
// far as the file exists.
QString standardizedPath(const QString &path)
{
    // canonicalFilePath() is empty when the file does not exist; the absolute path is then only
    // cleaned lexically, so "/a/./b/../c.wav" becomes "/a/c.wav" with no link resolution.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString persistedOutputUIDText()
{
    // A missing preference is written as "system default" in trace entries.
    return Preferences::shared().persistedOutputDeviceUID().value_or(QStringLiteral("system default"));
}

} // namespace

QString PlaybackController::audioSourceName(AudioSource source)
{
    switch (source) {
    case AudioSource::Generated:
        return QStringLiteral("generated");
    case AudioSource::SourceRecording:
        return QStringLiteral("sourceRecording");
    case AudioSource::Preview:
        return QStringLiteral("preview");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString PlaybackController::failureAlertTitle()
{
    // Translated in the "PlaybackController" context, so translation files must use that context.
    return QCoreApplication::translate("PlaybackController", "Playback Failed");
}

PlaybackController::PlaybackController(Clock &clock, QObject *parent)
    : QObject(parent), clock_(clock), player_(std::make_unique<RoutedAudioPlayer>())
{
    // The handlers capture a QPointer instead of this, so a callback that arrives after the
    // controller is gone does nothing.
    QPointer<PlaybackController> self(this);
    player_->setCompletionHandler([self] {
        if (self)
            self->handlePlaybackFinished();
    });
    player_->setFailureHandler([self](const RoutedAudioPlayerError &error) {
        if (self)
            self->handlePlayerFailure(error);
    });
}

PlaybackController::~PlaybackController()
{
    // The timer is released first so no progress poll runs against the stopped player; the player
    // is stopped before its unique_ptr destroys it.
    invalidateProgressTimer();
    player_->stop();
}

void PlaybackController::playLine(const PlaybackLine &line)
{
    AudioDebugLogger::log(QStringLiteral("PlaybackController.playLine requested url=") + fileName(line.url)
                          + QStringLiteral(", outputUID=") + persistedOutputUIDText());
    // A full reset ends any running sequence, so the line starts alone at fraction 0.
    stop(true);
    startPlayback(line, AudioSource::Generated, std::nullopt, 0);
}

void PlaybackController::playSource(const PlaybackLine &line)
{
    AudioDebugLogger::log(QStringLiteral("PlaybackController.playSource requested url=") + fileName(line.url)
                          + QStringLiteral(", outputUID=") + persistedOutputUIDText());
    // Same path as playLine, but the source is marked SourceRecording, which
    // isCurrentSourceRecording checks.
    stop(true);
    startPlayback(line, AudioSource::SourceRecording, std::nullopt, 0);
}

void PlaybackController::playAll(const QList<PlaybackLine> &lines)
{
    // Lines whose file does not exist are dropped, e.g. A (missing), B, C plays B then C from
    // index 0; when none remain the call returns without touching current playback.
    QList<PlaybackLine> kept;
    for (const PlaybackLine &line : lines) {
        if (QFileInfo::exists(line.url))
            kept.append(line);
    }
    if (kept.isEmpty())
        return;
    stop(true);
    // Set before startPlayback; a failed start clears them again through stop(true).
    setSequenceLines(kept);
    setSequenceIndex(0);
    startPlayback(kept.first(), AudioSource::Generated, kept, 0);
}

void PlaybackController::stop(bool resetPlayhead)
{
    // Any sequence always ends here; resetPlayhead false keeps the current line, source and
    // progress, so the waveform playhead stays put.
    invalidateProgressTimer();
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.stop from PlaybackController.stop"));
    player_->stop();
    setIsPlaying(false);
    setIsPlayingSequence(false);
    setSequenceLines({});
    setSequenceIndex(0);
    if (resetPlayhead) {
        setCurrentlyPlayingLineID(std::nullopt);
        setCurrentAudioSource(std::nullopt);
        setPlaybackProgress(0);
    }
}

// Order matters: load (which stops the player), route, seek, play. Each failing step alerts and
// calls stop(true). Only routing and play failures are recorded in OutputRoutingDiagnostics, not
// load failures.
void PlaybackController::startPlayback(const PlaybackLine &line, AudioSource source,
                                       const std::optional<QList<PlaybackLine>> &sequence, double startFraction)
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.load from PlaybackController.startPlayback source=")
                          + audioSourceName(source) + QStringLiteral(" file=") + fileName(line.url));
    if (auto loaded = player_->load(line.url); !loaded) {
        AudioDebugLogger::log(QStringLiteral("PlaybackController ERROR: RoutedAudioPlayer load failed ")
                              + loaded.error().description());
        showFailureAlert(loaded.error().description());
        stop(true);
        return;
    }
    if (auto routed = applyPersistedOutputDevice(); !routed) {
        AudioDebugLogger::log(QStringLiteral("PlaybackController ERROR: RoutedAudioPlayer output routing failed ")
                              + routed.error().description());
        OutputRoutingDiagnostics::shared().recordRoutingFailure(routed.error().description(),
                                                                QStringLiteral("PlaybackController.applyPersistedOutputDevice"));
        showFailureAlert(routed.error().description());
        stop(true);
        return;
    }
    // The player was just loaded at frame 0, so it is seeked only for a nonzero start; progress is
    // set at once so the playhead jumps before the first timer tick.
    if (startFraction > 0) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.seek before PlaybackController.startPlayback play fraction=")
                              + number(startFraction));
        player_->seek(startFraction);
        setPlaybackProgress(startFraction);
    }
    // Preview audio belongs to no line, so the current line ID is cleared for it.
    setCurrentlyPlayingLineID(source == AudioSource::Preview ? std::nullopt : std::optional(line.id));
    setCurrentAudioSource(source);
    if (startFraction == 0)
        setPlaybackProgress(0);
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.play from PlaybackController.startPlayback source=")
                          + audioSourceName(source));
    if (auto played = player_->play(); !played) {
        AudioDebugLogger::log(QStringLiteral("PlaybackController ERROR: RoutedAudioPlayer failed ")
                              + played.error().description());
        OutputRoutingDiagnostics::shared().recordRoutingFailure(played.error().description(),
                                                                QStringLiteral("PlaybackController.startPlayback play"));
        showFailureAlert(played.error().description());
        stop(true);
        return;
    }
    // isPlaying and the sequence are published only after play() succeeds, then polling starts.
    setIsPlaying(true);
    if (sequence) {
        setSequenceLines(*sequence);
        setIsPlayingSequence(true);
    }
    startProgressTimer();
}

// Three paths: no stored UID binds the system default; a UID that resolves to a device binds that
// device; a UID that no longer resolves, e.g. an unplugged device, falls back to the system
// default instead of failing. Each success clears the stored routing failure, and a failed
// setOutputDeviceID is returned unchanged for the caller to record.
Outcome<RoutedAudioPlayerError> PlaybackController::applyPersistedOutputDevice()
{
    const std::optional<QString> uid = Preferences::shared().persistedOutputDeviceUID();
    if (!uid) {
        AudioDebugLogger::log(
            QStringLiteral("PlaybackController output device: no persisted output UID; using system default"));
        if (auto applied = player_->setOutputDeviceID(std::nullopt); !applied)
            return applied;
        OutputRoutingDiagnostics::shared().clearRoutingFailure(
            QStringLiteral("PlaybackController system default output routing"));
        return {};
    }
    if (const auto device = resolveOutputDeviceID(*uid)) {
        AudioDebugLogger::log(QStringLiteral("PlaybackController output device resolved uid=") + *uid
                              + QStringLiteral(", deviceID=") + QString::number(*device));
        if (auto applied = player_->setOutputDeviceID(*device); !applied)
            return applied;
        OutputRoutingDiagnostics::shared().clearRoutingFailure(QStringLiteral("PlaybackController output routing"));
        return {};
    }
    AudioDebugLogger::log(QStringLiteral("PlaybackController falling back to system default; persisted UID ") + *uid
                          + QStringLiteral(" unavailable"));
    if (auto applied = player_->setOutputDeviceID(std::nullopt); !applied)
        return applied;
    OutputRoutingDiagnostics::shared().clearRoutingFailure(
        QStringLiteral("PlaybackController unavailable output fallback"));
    return {};
}

void PlaybackController::seek(const PlaybackLine &line, double fraction)
{
    // NaN or infinity becomes 0, anything else is clamped to [0,1], e.g. 1.4 becomes 1.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const auto &loaded = player_->loadedURL();
    // In place only when this line's generated take is current and the player holds the same file,
    // compared after standardizing both paths; otherwise the line restarts from f, e.g. seeking
    // another line to 0.5 starts it there.
    const bool inPlace = currentlyPlayingLineID_ == line.id && currentAudioSource_ == AudioSource::Generated
        && loaded && standardizedPath(*loaded) == standardizedPath(line.url);
    if (!inPlace) {
        stop(true);
        startPlayback(line, AudioSource::Generated, std::nullopt, f);
        return;
    }
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.seek from PlaybackController.seek fraction=") + number(f));
    player_->seek(f);
    setPlaybackProgress(f);
    // While playing, the player's seek has already rescheduled; when paused or finished, seeking
    // also resumes playback.
    if (isPlaying_)
        return;
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.play from PlaybackController.seek"));
    if (auto played = player_->play(); !played) {
        OutputRoutingDiagnostics::shared().recordRoutingFailure(played.error().description(),
                                                                QStringLiteral("PlaybackController.seek play"));
        showFailureAlert(played.error().description());
        stop(true);
        return;
    }
    setIsPlaying(true);
    startProgressTimer();
}

// Playback that was under way stopped because the output failed: shown as
// a failed start would be, instead of leaving "Stop" up for good.
void PlaybackController::handlePlayerFailure(const RoutedAudioPlayerError &error)
{
    AudioDebugLogger::log(QStringLiteral("PlaybackController ERROR: RoutedAudioPlayer failed ") + error.description());
    OutputRoutingDiagnostics::shared().recordRoutingFailure(error.description(),
                                                            QStringLiteral("PlaybackController.seek play"));
    showFailureAlert(error.description());
    // The full reset also clears the sequence, so a failure during Play All ends the whole run.
    stop(true);
}

bool PlaybackController::isCurrentGenerated(const QUuid &lineID) const
{
    // False when no line is current; both ID and source must match, so the same line's source
    // recording does not count.
    return currentlyPlayingLineID_ && *currentlyPlayingLineID_ == lineID
        && currentAudioSource_ == AudioSource::Generated;
}

bool PlaybackController::isCurrentSourceRecording(const QUuid &lineID) const
{
    return currentlyPlayingLineID_ && *currentlyPlayingLineID_ == lineID
        && currentAudioSource_ == AudioSource::SourceRecording;
}

bool PlaybackController::isPlayingSourceRecording(const QUuid &lineID) const
{
    // True only while audio plays, not while the line merely stays current after stopping.
    return isCurrentSourceRecording(lineID) && isPlaying_;
}

void PlaybackController::startProgressTimer()
{
    // Any earlier timer is released before the new one is made.
    invalidateProgressTimer();
    progressTimer_ = clock_.createTimer();
    progressTimer_->setRepeating(true);
    QPointer<PlaybackController> self(this);
    progressTimer_->setCallback([self] {
        if (self)
            self->updateProgress();
    });
    progressTimer_->start(progressInterval);
}

void PlaybackController::invalidateProgressTimer()
{
    // Resetting the unique_ptr releases the timer; this class stops it no other way.
    progressTimer_.reset();
}

void PlaybackController::updateProgress()
{
    const auto &file = player_->audioFile();
    const double duration = file ? file->duration() : 0;
    // A missing file or a duration that is not positive (NaN included, by the negated test) pins
    // progress at 0.
    if (!(duration > 0)) {
        setPlaybackProgress(0);
        return;
    }
    // E.g. 1.5 s into a 6 s take gives 0.25; when not playing the last value is kept.
    if (isPlaying_)
        setPlaybackProgress(std::clamp(player_->currentTime() / duration, 0.0, 1.0));
}

void PlaybackController::handlePlaybackFinished()
{
    invalidateProgressTimer();
    if (isPlayingSequence_ && sequenceIndex_ + 1 < sequenceLines_.size()) {
        setSequenceIndex(sequenceIndex_ + 1);
        // A local copy keeps the line and list valid even if startPlayback fails and stop(true)
        // clears sequenceLines_.
        const QList<PlaybackLine> sequence = sequenceLines_;
        startPlayback(sequence.at(sequenceIndex_), AudioSource::Generated, sequence, 0);
        return;
    }
    if (isPlayingSequence_) {
        const std::optional<QUuid> first =
            sequenceLines_.isEmpty() ? std::nullopt : std::optional(sequenceLines_.first().id);
        // Not stop(true), which would clear the current line that is set to the first line below.
        player_->stop();
        setIsPlaying(false);
        setIsPlayingSequence(false);
        setCurrentlyPlayingLineID(first);
        setCurrentAudioSource(AudioSource::Generated);
        setPlaybackProgress(0);
        setSequenceLines({});
        setSequenceIndex(0);
        return;
    }
    stop(true);
}

void PlaybackController::showFailureAlert(const QString &message)
{
    emit playbackFailed(message);
}

void PlaybackController::setCurrentlyPlayingLineID(const std::optional<QUuid> &id)
{
    // Each setter compares before storing and emits only on change, so repeating the same state
    // sends no signal.
    if (currentlyPlayingLineID_ == id)
        return;
    currentlyPlayingLineID_ = id;
    emit currentlyPlayingLineIDChanged();
}

void PlaybackController::setCurrentAudioSource(const std::optional<AudioSource> &source)
{
    if (currentAudioSource_ == source)
        return;
    currentAudioSource_ = source;
    emit currentAudioSourceChanged();
}

void PlaybackController::setIsPlaying(bool playing)
{
    if (isPlaying_ == playing)
        return;
    isPlaying_ = playing;
    emit isPlayingChanged();
}

void PlaybackController::setIsPlayingSequence(bool playing)
{
    if (isPlayingSequence_ == playing)
        return;
    isPlayingSequence_ = playing;
    emit isPlayingSequenceChanged();
}

void PlaybackController::setPlaybackProgress(double progress)
{
    // Exact comparison: a poll that yields the same fraction emits nothing.
    if (playbackProgress_ == progress)
        return;
    playbackProgress_ = progress;
    emit playbackProgressChanged();
}

void PlaybackController::setSequenceLines(const QList<PlaybackLine> &lines)
{
    if (sequenceLines_ == lines)
        return;
    sequenceLines_ = lines;
    emit sequenceLinesChanged();
}

void PlaybackController::setSequenceIndex(int index)
{
    if (sequenceIndex_ == index)
        return;
    sequenceIndex_ = index;
    emit sequenceIndexChanged();
}

} // namespace quillora
