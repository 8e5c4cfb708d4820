/*
 * Plays one loaded audio file through an AudioOutput engine bound to a chosen output device or to
 * the system default. load() records the file's format and length; play() binds a requested device
 * not yet applied, starts the engine and schedules the file from scheduledStartFrame_; seek()
 * moves that frame and reschedules only if the node was playing. Every schedule, stop and seek
 * bumps scheduleGeneration_, so completion and failure callbacks from older schedules are ignored.
 * When the engine's configuration changes during playback and the bound device is gone or the
 * output failed, the engine is rebuilt for the system default and playback resumes at the current
 * time, or it ends if that cannot work.
 */
#include "audio/RoutedAudioPlayer.h"

#include "audio/AudioDeviceEnumerator.h"
#include "platform/audio/AudioDebugLogger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <limits>

namespace quillora {

namespace {

// The most frames one schedule covers (the node's 32-bit frame count).
constexpr qint64 largestSegment = 4294967295;

QString exactNumber(double value)
{
    // 17 significant digits so logged times and rates round-trip exactly.
    return QString::number(value, 'g', 17);
}

QString deviceIdText(AudioDeviceID device)
{
    return QString::number(device);
}

// Device and status default to 0 for kinds whose description does not use them.
RoutedAudioPlayerError playerError(RoutedAudioPlayerError::Kind kind, AudioDeviceID device = 0, qint32 status = 0,
                                   const QString &underlying = {})
{
    return RoutedAudioPlayerError{kind, device, status, underlying};
}

} // namespace

QString RoutedAudioPlayerError::description() const
{
    // Only the binding, AudioUnitSetProperty and engine-start kinds put fields into the text, e.g.
    // AudioUnitSetPropertyFailed with device 73 and status -50 reads "Could not bind output device
    // 73 with AudioUnitSetProperty. OSStatus: -50".
    const auto tr = [](const char *text) { return QCoreApplication::translate("RoutedAudioPlayerError", text); };
    switch (kind) {
    case Kind::OutputDeviceBindingFailed:
        return tr("Could not bind output device %1: %2").arg(deviceIdText(deviceID), underlying);
    case Kind::AudioUnitSetPropertyFailed:
        return tr("Could not bind output device %1 with AudioUnitSetProperty. OSStatus: %2")
            .arg(deviceIdText(deviceID), QString::number(status));
    case Kind::NoFileLoaded:
        return tr("No audio file is loaded.");
    case Kind::OutputAudioUnitUnavailable:
        return tr("The output audio unit is unavailable.");
    case Kind::NoFramesRemaining:
        return tr("No audio frames remain to play.");
    case Kind::EngineStartFailed:
        return tr("The audio output could not start: %1").arg(underlying);
    }
    return {};
}

RoutedAudioPlayer::RoutedAudioPlayer(QObject *parent) : QObject(parent)
{
    // The engine is created up front; every other method uses engine_ directly.
    makeEngine();
}

RoutedAudioPlayer::~RoutedAudioPlayer() = default;

void RoutedAudioPlayer::makeEngine()
{
    // Also called by rebuildEngineForSystemDefaultOutput: the assignment replaces the old engine
    // and the connection is made again for the new one.
    engine_ = AudioOutput::create();
    // The signal arrives in a later turn; the engine goes with the player.
    connect(engine_.get(), &AudioOutput::configurationChanged, this,
            &RoutedAudioPlayer::handleEngineConfigurationChanged);
}

qint64 RoutedAudioPlayer::frameForFraction(double fraction, qint64 length)
{
    // Rounds down; an empty file or non-finite fraction gives 0. E.g. 0.25 of 48000 frames is
    // frame 12000, and 1.7 is clamped to 1, giving 48000.
    if (length < 1 || !std::isfinite(fraction))
        return 0;
    return qint64(std::floor(std::clamp(fraction, 0.0, 1.0) * double(length)));
}

qint64 RoutedAudioPlayer::frameForSeconds(double seconds, double sampleRate, qint64 length)
{
    // Seconds are clamped to the duration, then turned into a frame rounded down and capped at
    // length. E.g. 2.5 s at 44100 Hz in a 441000-frame file gives 110250; 20 s clamps to 10 s and
    // gives 441000.
    if (length < 1 || !(sampleRate > 0) || !std::isfinite(seconds))
        return 0;
    const double duration = double(length) / sampleRate;
    const double t = std::clamp(seconds, 0.0, duration);
    return std::min(length, qint64(std::floor(sampleRate * t)));
}

double RoutedAudioPlayer::currentTime() const
{
    // Position is the scheduled start plus the frames the node reports played, capped at the
    // duration, e.g. start 44100 at 44100 Hz with 22050 played gives 1.5 s. With the node not
    // playing, or no count reported, only the start time is returned.
    if (!audioFile_)
        return 0;
    const double rate = audioFile_->format.sampleRate;
    const double base = rate > 0 ? double(scheduledStartFrame_) / rate : 0;
    const double duration = audioFile_->duration();
    if (engine_->isNodePlaying() && rate > 0) {
        if (const auto played = engine_->playerFrames())
            return std::min(base + double(*played) / rate, duration);
    }
    return std::min(base, duration);
}

Outcome<AudioFileError> RoutedAudioPlayer::load(const QString &path)
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.load url=") + QFileInfo(path).fileName());
    // The old playback and file are dropped before opening, so a failed open leaves nothing
    // loaded.
    stop();
    audioFile_.reset();
    loadedURL_.reset();
    resumedAfterFallback_ = false;
    auto opened = AudioFiles::shared()->openForReading(path);
    if (!opened) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: load failed ") + opened.error().description());
        return failure(opened.error());
    }
    const AudioFileReader &reader = **opened;
    LoadedAudioFile file{path, reader.processingFormat(), 0, true};
    // Without an exact length the estimate, or 0, is kept with lengthIsExact false; a later
    // completion that reports the real end frame corrects it.
    if (const auto exact = reader.length()) {
        file.length = *exact;
    } else {
        file.length = reader.estimatedLength().value_or(0);
        file.lengthIsExact = false;
    }
    audioFile_ = file;
    loadedURL_ = path;
    scheduledStartFrame_ = 0;
    engine_->setFormat(file.format);
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.load complete frames=") + QString::number(file.length)
                          + QStringLiteral(", sampleRate=") + exactNumber(file.format.sampleRate));
    return {};
}

Outcome<RoutedAudioPlayerError> RoutedAudioPlayer::play()
{
    // Nothing is scheduled when there is no file, when binding a device requested earlier fails,
    // or when the engine cannot start.
    if (!audioFile_) {
        const auto error = playerError(RoutedAudioPlayerError::Kind::NoFileLoaded);
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: ") + error.description());
        return failure(error);
    }
    if (outputDeviceID_ && appliedOutputDeviceID_ != outputDeviceID_) {
        if (auto bound = bindOutputDevice(*outputDeviceID_); !bound)
            return bound;
        appliedOutputDeviceID_ = outputDeviceID_;
    }
    if (!engine_->isRunning()) {
        if (auto started = startEngine(); !started)
            return started;
    }
    resumedAfterFallback_ = false;
    // Resumes from scheduledStartFrame_: 0 after load, the target after a seek, the length after a
    // completion.
    schedulePlayback(scheduledStartFrame_);
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer play called"));
    engine_->play();
    isPlaybackActive_ = true;
    return {};
}

void RoutedAudioPlayer::stop()
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer stop called"));
    isPlaybackActive_ = false;
    // The generation bump makes a pending end of the running schedule a no-op;
    // scheduledStartFrame_ is kept, so a later play() restarts from the last scheduled start, not
    // from where playback stopped.
    ++scheduleGeneration_;
    engine_->stopNode();
    if (engine_->isRunning())
        engine_->stop();
}

Outcome<RoutedAudioPlayerError> RoutedAudioPlayer::setOutputDeviceID(std::optional<AudioDeviceID> device)
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.setOutputDeviceID requested=")
                          + (device ? deviceIdText(*device) : QStringLiteral("system default")));
    // A running engine is stopped for the rebind and restarted only after the new binding
    // succeeds.
    const bool wasRunning = engine_->isRunning();
    if (wasRunning) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.setOutputDeviceID stopping running engine before rebind"));
        engine_->stop();
    }
    // Stored before binding: a failed bind stays requested and play()
    // tries it again.
    outputDeviceID_ = device;
    if (device) {
        auto outcome = bindOutputDevice(*device);
        if (outcome) {
            appliedOutputDeviceID_ = device;
            if (wasRunning)
                outcome = startEngine();
        }
        if (!outcome)
            AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: ") + outcome.error().description());
        return outcome;
    }
    // An engine that had a device applied is rebuilt from scratch; one that never had a device is
    // reused.
    if (appliedOutputDeviceID_)
        rebuildEngineForSystemDefaultOutput();
    appliedOutputDeviceID_.reset();
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.setOutputDeviceID applied deviceID=system default"));
    if (wasRunning)
        return startEngine();
    return {};
}

Outcome<RoutedAudioPlayerError> RoutedAudioPlayer::bindOutputDevice(AudioDeviceID device)
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.setOutputDeviceID requested=") + deviceIdText(device)
                          + QStringLiteral(" using path=setDeviceID"));
    // Two tries: setDevice here, then the AudioUnitSetProperty path, whose error carries a status;
    // the first attempt's error is only logged.
    const auto bound = engine_->setDevice(device);
    if (bound) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.setOutputDeviceID applied deviceID=") + deviceIdText(device)
                              + QStringLiteral(" using path=setDeviceID"));
        return {};
    }
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: setDeviceID failed for deviceID=") + deviceIdText(device)
                          + QStringLiteral(", falling back to AudioUnitSetProperty: ")
                          + bound.error().description());
    return bindOutputDeviceWithAudioUnitSetProperty(device);
}

Outcome<RoutedAudioPlayerError> RoutedAudioPlayer::bindOutputDeviceWithAudioUnitSetProperty(AudioDeviceID device)
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.setOutputDeviceID requested=") + deviceIdText(device)
                          + QStringLiteral(" using path=AudioUnitSetProperty"));
    if (!engine_->hasOutputUnit())
        return failure(playerError(RoutedAudioPlayerError::Kind::OutputAudioUnitUnavailable));
    // One binding call on Linux: this second attempt reports the server's
    // status as the property call's.
    const auto bound = engine_->setDevice(device);
    if (!bound)
        return failure(playerError(RoutedAudioPlayerError::Kind::AudioUnitSetPropertyFailed, device,
                                   bound.error().status));
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.setOutputDeviceID applied deviceID=") + deviceIdText(device)
                          + QStringLiteral(" using path=AudioUnitSetProperty"));
    return {};
}

void RoutedAudioPlayer::rebuildEngineForSystemDefaultOutput()
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer rebuilding engine for system default output"));
    // The bump drops the old engine's pending end; the new engine gets the loaded file's format
    // again, but nothing is started or scheduled here.
    ++scheduleGeneration_;
    if (engine_->isRunning())
        engine_->stop();
    engine_->stopNode();
    makeEngine();
    if (audioFile_)
        engine_->setFormat(audioFile_->format);
}

Outcome<RoutedAudioPlayerError> RoutedAudioPlayer::startEngine()
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer engine starting"));
    const auto started = engine_->start();
    if (!started) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: engine start failed ")
                              + started.error().description());
        // The engine's error is wrapped as EngineStartFailed, keeping its status and description.
        return failure(playerError(RoutedAudioPlayerError::Kind::EngineStartFailed, 0, started.error().status,
                                   started.error().description()));
    }
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer engine started"));
    return {};
}

void RoutedAudioPlayer::schedulePlayback(qint64 startingFrame)
{
    const LoadedAudioFile &file = *audioFile_;
    // The start is clamped to [0, length], so a negative frame plays from 0.
    const qint64 start = std::clamp<qint64>(startingFrame, 0, std::max<qint64>(file.length, 0));
    const qint64 remaining = file.length - start;
    // A file whose length is not known at all plays to its end.
    const bool endKnown = file.lengthIsExact || file.length > 0;
    // E.g. start 48000 in a 48000-frame file: no segment is scheduled and completion is posted for
    // a later event-loop turn, so play() returns before the owner hears the end.
    if (remaining < 1 && endKnown) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer scheduling file frames=0 at=") + QString::number(start));
        // Bumped here too, so a stop before the queued call runs cancels it.
        const quint64 generation = ++scheduleGeneration_;
        QMetaObject::invokeMethod(
            this, [this, generation] { handlePlaybackCompleted(generation, {}); }, Qt::QueuedConnection);
        return;
    }
    // One segment covers at most largestSegment frames.
    const qint64 frames = std::clamp<qint64>(remaining, 0, largestSegment);
    const quint64 generation = ++scheduleGeneration_;
    scheduledStartFrame_ = start;
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer scheduling file frames=") + QString::number(frames)
                          + QStringLiteral(" at=") + QString::number(start));
    engine_->stopNode();
    // An estimated length may fall short of the file: play to its end.
    const qint64 segmentFrames = file.lengthIsExact ? frames : std::numeric_limits<qint64>::max();
    QPointer<RoutedAudioPlayer> self(this);
    // The callback is guarded by the QPointer and by the generation, so ends from a destroyed
    // player or a replaced schedule are dropped.
    engine_->scheduleSegment({file.path, start, segmentFrames},
                             [self, generation](const AudioOutput::SegmentEnd &end) {
                                 if (self)
                                     self->handlePlaybackCompleted(generation, end);
                             });
}

void RoutedAudioPlayer::handlePlaybackCompleted(quint64 generation, const AudioOutput::SegmentEnd &end)
{
    // Only the latest schedule counts.
    if (generation != scheduleGeneration_)
        return;
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer completion fired"));
    isPlaybackActive_ = false;
    engine_->stopNode();
    if (audioFile_) {
        // Playback found where the file really ends.
        if (end.fileEndFrame) {
            audioFile_->length = *end.fileEndFrame;
            audioFile_->lengthIsExact = true;
        }
        // Moving the start to the end means a following play() completes at once unless a seek
        // moves it first.
        scheduledStartFrame_ = audioFile_->length;
    }
    if (completionHandler_)
        completionHandler_();
}

void RoutedAudioPlayer::reportFailure(const RoutedAudioPlayerError &error)
{
    isPlaybackActive_ = false;
    // Captured now and delivered on a later turn; without a failure handler the completion handler
    // runs instead, so the owner still learns that playback ended.
    const quint64 generation = scheduleGeneration_;
    QMetaObject::invokeMethod(
        this,
        [this, generation, error] {
            // A stop, seek or new schedule since then has settled it.
            if (generation != scheduleGeneration_)
                return;
            if (failureHandler_)
                failureHandler_(error);
            else if (completionHandler_)
                completionHandler_();
        },
        Qt::QueuedConnection);
}

void RoutedAudioPlayer::seek(double fraction)
{
    // A seek cancels the pending end and moves the start frame; it reschedules only if the node
    // was playing, so a paused or finished player just keeps the new position for the next play().
    if (!audioFile_)
        return;
    const bool wasPlaying = engine_->isNodePlaying();
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer seek requested fraction=") + exactNumber(fraction)
                          + QStringLiteral(", wasPlaying=") + (wasPlaying ? QStringLiteral("true") : QStringLiteral("false")));
    ++scheduleGeneration_;
    engine_->stopNode();
    scheduledStartFrame_ = frameForFraction(fraction, audioFile_->length);
    if (!wasPlaying)
        return;
    // A stopped or failed engine is restarted first; since seek returns nothing, that failure goes
    // through reportFailure.
    if (!engine_->isRunning() || engine_->hasFailed()) {
        if (auto started = startEngine(); !started) {
            AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: seek reschedule failed ")
                                  + started.error().description());
            // Nothing plays now: the owner must hear of it, or it would
            // wait for an end that never comes.
            reportFailure(started.error());
            return;
        }
    }
    resumedAfterFallback_ = false;
    schedulePlayback(scheduledStartFrame_);
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer play called after seek"));
    engine_->play();
    isPlaybackActive_ = true;
}

void RoutedAudioPlayer::handleEngineConfigurationChanged()
{
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer engine configuration changed"));
    // Acts only during playback, and only when the applied device is no longer alive or the output
    // reports failure.
    if (!isPlaybackActive_)
        return;
    const bool deviceGone = appliedOutputDeviceID_ && !AudioDeviceEnumerator::isDeviceAlive(*appliedOutputDeviceID_);
    // An output that failed plays nothing more, bound or not (the default
    // sink went and no other took its streams, the server went away).
    const bool outputFailed = engine_->hasFailed();
    if (!deviceGone && !outputFailed)
        return;
    // Taken before the engine is replaced, since the new engine has no played-frame count for this
    // schedule.
    const double t = currentTime();
    // When the player already fell back and the default output was lost before any frame played,
    // playback ends instead of falling back a second time.
    if (resumedAfterFallback_ && engine_->playerFrames().value_or(0) <= 0) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: system default output lost before it played; "
                                             "ending playback at ")
                              + exactNumber(t) + QStringLiteral("s"));
        stop();
        if (completionHandler_)
            completionHandler_();
        return;
    }
    if (deviceGone)
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer bound output disappeared; falling back to system default "
                                             "and resuming at ")
                              + exactNumber(t) + QStringLiteral("s, deviceID=") + deviceIdText(*appliedOutputDeviceID_));
    else
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer output failed; falling back to system default and "
                                             "resuming at ")
                              + exactNumber(t) + QStringLiteral("s"));
    if (auto resumed = fallbackToSystemDefaultAndResume(t); !resumed) {
        AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer ERROR: fallback to system default after configuration "
                                             "change failed ")
                              + resumed.error().description());
        stop();
        if (completionHandler_)
            completionHandler_();
    }
}

Outcome<RoutedAudioPlayerError> RoutedAudioPlayer::fallbackToSystemDefaultAndResume(double seconds)
{
    if (!audioFile_)
        return {};
    // Both the requested and applied device are forgotten, so later play() calls stay on the
    // system default.
    outputDeviceID_.reset();
    appliedOutputDeviceID_.reset();
    rebuildEngineForSystemDefaultOutput();
    // E.g. 3 s at 48000 Hz resumes at frame 144000.
    scheduledStartFrame_ = frameForSeconds(seconds, audioFile_->format.sampleRate, audioFile_->length);
    if (auto started = startEngine(); !started)
        return started;
    schedulePlayback(scheduledStartFrame_);
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer play called after output-device fallback"));
    engine_->play();
    isPlaybackActive_ = true;
    // Set only after the restart succeeds; handleEngineConfigurationChanged reads it to end
    // playback if this output is lost before playing a frame.
    resumedAfterFallback_ = true;
    return {};
}

} // namespace quillora
