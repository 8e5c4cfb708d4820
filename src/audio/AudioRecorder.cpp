/*
 * Records direction audio to a new WAV in the caches folder and, for the length of each recording,
 * switches the system default input to the device chosen in the settings. startRecording checks
 * microphone permission and calls beginRecording, which applies the route, then creates, prepares
 * and starts the file recorder and runs a 100 ms duration timer. stopRecording, the recorder's
 * finish and encode-error signals, destruction and application quit each call restoreHeldRoute. A
 * generation number tags the signal handlers, so reports from an ended recorder are dropped.
 * Preference keys and a live-route count shared by every recorder let
 * restorePendingDefaultInputIfNeeded undo a switch left by an earlier run without disturbing a
 * live one.
 */
#include "audio/AudioRecorder.h"

#include "audio/AudioDeviceEnumerator.h"
#include "audio/InputDeviceSelection.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/audio/MicrophoneAuthorization.h"
#include "platform/system/Preferences.h"
#include "platform/files/StandardLocations.h"
#include "platform/logging/StandardOutput.h"
#include "platform/files/StorageFailure.h"
#include "platform/system/SystemSettingsPages.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace quillora {

namespace {

// Touched on the GUI thread only.
int activeRouteCount = 0;

QString idText(AudioDeviceID device)
{
    return QString::number(device);
}

// Clears both pending-restore keys together. restorePendingDefaultInputIfNeeded treats a stored
// restore UID as work left to do, so clearing it ends all retries on later refreshes and launches.
void forgetPendingRestore()
{
    Preferences &preferences = Preferences::shared();
    preferences.remove(PreferenceKey::pendingInputRouteRestoreDeviceUID);
    preferences.remove(PreferenceKey::pendingInputRouteTargetDeviceUID);
}

// Enumerates afresh on each call, so a lookup reflects the devices present right now; the first
// match wins.
std::optional<AudioDeviceInfo> firstInput(const std::function<bool(const AudioDeviceInfo &)> &matches)
{
    for (const AudioDeviceInfo &device : AudioDeviceEnumerator::liveGetAudioDevices(true)) {
        if (matches(device))
            return device;
    }
    return std::nullopt;
}

} // namespace

// Returns whether the switch took effect. A failure is traced with its status and left to the
// caller; nothing is retried here.
bool AudioRecorder::setDefaultInputDevice(AudioDeviceID device, const QString &context)
{
    AudioDebugLogger::log(QStringLiteral("AudioObjectSetPropertyData(kAudioHardwarePropertyDefaultInputDevice) from ")
                          + context);
    const auto outcome = AudioHardware::shared().setDefaultInputDevice(device);
    if (outcome)
        return true;
    AudioDebugLogger::log(QStringLiteral("AudioRecorder failed setting system default input device to ") + idText(device)
                          + QStringLiteral(", status=") + QString::number(outcome.error().status));
    return false;
}

std::optional<AudioDeviceInfo> AudioRecorder::inputDeviceForUID(const QString &uid)
{
    return firstInput([&](const AudioDeviceInfo &device) { return device.uid == uid; });
}

// Maps a raw id back to its device so a route can be stored by UID. On restore the UID is
// preferred, and the raw id is used only while that device is still alive.
std::optional<AudioDeviceInfo> AudioRecorder::inputDeviceForDeviceID(AudioDeviceID id)
{
    return firstInput([&](const AudioDeviceInfo &device) { return device.deviceID == id; });
}

// Switches only when a choice is saved, that device is present now, the current default can be
// read and resolved to a UID, and the two differ. Every other case returns none, and the recording
// then uses the system default without any change of routing. Example: with id 73 chosen while id
// 41 is the default, the route recorded is 41 to 73.
std::optional<AppliedInputRoute> AudioRecorder::applySelectedInputDeviceForRecording()
{
    const std::optional<QString> chosenUID = Preferences::shared().persistedInputDeviceUID();
    if (!chosenUID) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder using system default input - no UID persisted"));
        return std::nullopt;
    }
    // Looked up by UID in the live list, so an unplugged choice falls back to the system default
    // instead of failing the recording.
    const auto target = inputDeviceForUID(*chosenUID);
    if (!target) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder chosen input device not found in current device list, "
                                             "falling back to system default: uid=")
                              + *chosenUID);
        return std::nullopt;
    }
    const auto currentID = AudioInputRouteManager::currentDefaultInputDevice();
    if (!currentID) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder could not read current system default input, falling "
                                             "back to system default without changing routing"));
        return std::nullopt;
    }
    const auto current = inputDeviceForDeviceID(*currentID);
    // Empty when the current id is not in the list; the UID check below then declines to switch.
    const QString currentName = current ? current->name : QString();
    const QString currentUID = current ? current->uid : QString();
    const QString targetDescription = QStringLiteral("uid=") + target->uid + QStringLiteral(", name=") + target->name
        + QStringLiteral(", audioDeviceID=") + idText(target->deviceID);
    // Compared by raw id: a choice that already is the default needs no switch and leaves nothing
    // to restore.
    if (target->deviceID == *currentID) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder selected input is already the system default: ")
                              + targetDescription);
        return std::nullopt;
    }
    // A route needs the previous UID to find that device again when restoring, so an unresolvable
    // default is left as it is.
    if (currentUID.isEmpty()) {
        AudioDebugLogger::log(QStringLiteral(
            "AudioRecorder could not resolve current default input UID, falling back without changing routing"));
        return std::nullopt;
    }
    AudioDebugLogger::log(QStringLiteral("AudioRecorder applying input device: ") + targetDescription);

    // On disk before the switch: a crash right after it must still find them.
    Preferences &preferences = Preferences::shared();
    preferences.setString(PreferenceKey::pendingInputRouteRestoreDeviceUID, currentUID);
    preferences.setString(PreferenceKey::pendingInputRouteTargetDeviceUID, target->uid);

    // On failure the keys just written are removed, since nothing was switched and there is
    // nothing to undo.
    if (!setDefaultInputDevice(target->deviceID,
                               QStringLiteral("AudioRecorder.applySelectedInputDeviceForRecording"))) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder failed to apply chosen input device, falling back to "
                                             "previous system default: uid=")
                              + currentUID + QStringLiteral(", name=") + target->name);
        forgetPendingRestore();
        return std::nullopt;
    }
    // Returned to beginRecording, which holds it and counts it as active until restoreHeldRoute
    // hands it back.
    return AppliedInputRoute{*currentID, currentName, currentUID, target->deviceID, target->name, target->uid};
}

// Puts the previous default back after a recording unless the default was moved in the meantime.
// Every path through here lowers the active count exactly once, matching the single raise in
// beginRecording.
void AudioRecorder::restoreAppliedInputRoute(const AppliedInputRoute &route, const QString &context)
{
    AudioDebugLogger::log(QStringLiteral("AudioRecorder restoring previous system default input: was=")
                          + idText(route.previousDeviceID) + QStringLiteral(", name=") + route.previousDeviceName
                          + QStringLiteral(", uid=") + route.previousDeviceUID + QStringLiteral(", context=")
                          + context);
    // A default the user chose while we held the switch stays; while the
    // device we switched to is still there, the system did not move off it
    // on its own.
    if (const auto currentID = AudioInputRouteManager::currentDefaultInputDevice();
        currentID && *currentID != route.targetDeviceID) {
        const auto current = inputDeviceForDeviceID(*currentID);
        const bool targetPresent = inputDeviceForUID(route.targetDeviceUID).has_value();
        // Skipped only when the default is now a different device while the switched-to device is
        // still present. If that device vanished, the system's move away from it is not taken as
        // the user's choice, and the restore goes ahead.
        if ((!current || current->uid != route.targetDeviceUID) && targetPresent) {
            AudioDebugLogger::log(QStringLiteral("AudioRecorder restore skipped: system default input changed during "
                                                 "the recording, uid=")
                                  + route.previousDeviceUID + QStringLiteral(", current=")
                                  + (current ? current->uid : idText(*currentID)) + QStringLiteral(", context=")
                                  + context);
            // The later choice stands, so the pending restore is dropped for good.
            forgetPendingRestore();
            markAppliedInputRouteInactive();
            return;
        }
    }
    std::optional<AudioDeviceID> restoreID;
    // UID first, since the raw id may no longer name the same device; the raw id is used only when
    // the enumerator reports it alive.
    if (const auto previous = inputDeviceForUID(route.previousDeviceUID)) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restore resolved previous input by UID: uid=")
                              + route.previousDeviceUID + QStringLiteral(", audioDeviceID=")
                              + idText(previous->deviceID));
        restoreID = previous->deviceID;
    } else if (AudioDeviceEnumerator::isDeviceAlive(route.previousDeviceID)) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restore falling back to previous raw AudioDeviceID: uid=")
                              + route.previousDeviceUID + QStringLiteral(", audioDeviceID=")
                              + idText(route.previousDeviceID));
        restoreID = route.previousDeviceID;
    } else {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restore could not resolve previous input by UID or alive "
                                             "raw ID: uid=")
                              + route.previousDeviceUID + QStringLiteral(", audioDeviceID=")
                              + idText(route.previousDeviceID));
    }
    // Only a successful switch clears the pending keys. With no id resolved, no switch is
    // attempted.
    if (restoreID && setDefaultInputDevice(*restoreID, QStringLiteral("AudioRecorder.restoreAppliedInputRoute"))) {
        forgetPendingRestore();
        markAppliedInputRouteInactive();
        return;
    }
    // The stored key stays, so a later launch or refresh tries again.
    AudioDebugLogger::log(QStringLiteral("AudioRecorder failed to restore previous system default input after ")
                          + context + QStringLiteral(": uid=") + route.previousDeviceUID + QStringLiteral(", name=")
                          + route.previousDeviceName);
    // The count drops even on failure: this route is no longer held, so a later pending restore
    // may run.
    markAppliedInputRouteInactive();
}

// Retries a restore whose keys survived, either from an earlier run that exited before restoring
// or from a restore that failed. It does nothing while any route in this process is live, and it
// keeps the keys whenever the outcome is unknown: the device missing, the default unreadable, or
// the switched-to device away.
void AudioRecorder::restorePendingDefaultInputIfNeeded(const QString &context)
{
    Preferences &preferences = Preferences::shared();
    const QString uid = preferences.string(PreferenceKey::pendingInputRouteRestoreDeviceUID, QString());
    if (uid.isEmpty())
        return;
    // A live route means the current switch belongs to a recording in progress; restoring now
    // would move the input under it.
    if (activeRouteCount != 0) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore skipped during ") + context
                              + QStringLiteral(": active recording route is live"));
        return;
    }
    AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore found during ") + context
                          + QStringLiteral(": uid=") + uid);
    const auto device = inputDeviceForUID(uid);
    // The previous device may return later, so the keys stay for the next attempt.
    if (!device) {
        AudioDebugLogger::log(
            QStringLiteral("AudioRecorder pending input route restore device missing; keeping pending restore uid=")
            + uid);
        return;
    }

    // Put the previous device back only while the default is still the one
    // we switched to: a default the user chose since then stays.
    const QString targetUID = preferences.string(PreferenceKey::pendingInputRouteTargetDeviceUID, QString());
    // With no target stored, the restore goes ahead without checking the current default.
    if (!targetUID.isEmpty()) {
        const auto currentID = AudioInputRouteManager::currentDefaultInputDevice();
        if (!currentID) {
            AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore deferred: current "
                                                 "default input unknown; keeping pending restore uid=")
                                  + uid);
            return;
        }
        const auto current = inputDeviceForDeviceID(*currentID);
        // Example: switched from A to B, and the default is now C. If B is still present, C was
        // chosen since the switch and the restore is dropped; if B is gone, the keys wait for B to
        // return.
        if (!current || current->uid != targetUID) {
            // While the device we switched to is away the system may hand it
            // the default again when it returns, so wait for it.
            if (!inputDeviceForUID(targetUID)) {
                AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore deferred: switched "
                                                     "input missing; keeping pending restore uid=")
                                      + uid + QStringLiteral(", target=") + targetUID);
                return;
            }
            AudioDebugLogger::log(QStringLiteral("AudioRecorder pending input route restore dropped: system default "
                                                 "input changed since the switch, uid=")
                                  + uid + QStringLiteral(", current=") + (current ? current->uid : QString()));
            forgetPendingRestore();
            return;
        }
    }

    if (setDefaultInputDevice(device->deviceID, QStringLiteral("AudioRecorder.restorePendingDefaultInputIfNeeded"))) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder restored pending system default input after prior unclean "
                                             "exit: uid=")
                              + uid + QStringLiteral(", name=") + device->name + QStringLiteral(", audioDeviceID=")
                              + idText(device->deviceID));
        forgetPendingRestore();
        return;
    }
    // The keys stay, so a later call can try again.
    AudioDebugLogger::log(
        QStringLiteral("AudioRecorder failed to restore pending system default input; keeping pending restore uid=")
        + uid);
}

int AudioRecorder::activeAppliedInputRouteCount()
{
    return activeRouteCount;
}

void AudioRecorder::markAppliedInputRouteActive()
{
    ++activeRouteCount;
    AudioDebugLogger::log(QStringLiteral("AudioRecorder active applied input routes count=")
                          + QString::number(activeRouteCount));
}

void AudioRecorder::markAppliedInputRouteInactive()
{
    // Clamped at zero: a negative count would be nonzero, read as a live route, and block every
    // pending restore.
    activeRouteCount = std::max(0, activeRouteCount - 1);
    AudioDebugLogger::log(QStringLiteral("AudioRecorder active applied input routes count=")
                          + QString::number(activeRouteCount));
}

// --- The recorder

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString secondsText(double seconds)
{
    // Seventeen significant digits print a double precisely enough to read back the same value.
    return QString::number(seconds, 'g', 17);
}

QString authorizationStatusText(int status)
{
    switch (status) {
    case MicrophoneAuthorization::NotDetermined:
        return QStringLiteral("notDetermined");
    case MicrophoneAuthorization::Restricted:
        return QStringLiteral("restricted");
    case MicrophoneAuthorization::Denied:
        return QStringLiteral("denied");
    case MicrophoneAuthorization::Authorized:
        return QStringLiteral("authorized");
    default:
        // Unexpected raw values stay visible in the trace instead of being folded into a known
        // name.
        return QStringLiteral("unknown(") + QString::number(status) + u')';
    }
}

// Translates under the AudioRecorder context, which every user-facing message in this file shares.
const auto tr = [](const char *text) { return QCoreApplication::translate("AudioRecorder", text); };

} // namespace

QString AudioRecorderError::description() const
{
    switch (kind) {
    case Kind::NotRecording:
        return tr("No recording is in progress.");
    case Kind::NotSaved:
        return tr("Recording failed before the audio file could be saved.");
    }
    // Reached only if kind holds a value outside the two listed.
    return {};
}

WAVFileSettings AudioRecorder::recordingSettings()
{
    // Recordings are 44,100 Hz mono 16-bit, unlike the 48,000 Hz 24-bit format that imports are
    // converted to.
    return WAVFileSettings{44100, 1, 16};
}

AudioRecorder::AudioRecorder(Clock &clock, QObject *parent) : QObject(parent), clock_(clock)
{
    // The switch of the default input must not outlive the application.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        // The connection is kept so the destructor can disconnect it.
        terminationObserver_ = connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            restoreHeldRoute(QStringLiteral("NSApplication.willTerminateNotification"));
        });
    }
}

AudioRecorder::~AudioRecorder()
{
    invalidateRecordingTimer();
    std::optional<DirectionRecording> released;
    // Time and path are read before stop, so they describe the take as it stood. The take is kept
    // only if the stop succeeds.
    if (audioRecorder_) {
        AudioDebugLogger::log(QStringLiteral("AVAudioRecorder.stop from AudioRecorder.deinit"));
        const double seconds = audioRecorder_->currentTime();
        const QString path = audioRecorder_->path();
        if (audioRecorder_->stop())
            released = DirectionRecording{path, seconds};
        audioRecorder_.reset();
    }
    // The route is restored before the take is delivered, so the callback runs with the default
    // input already put back.
    restoreHeldRoute(QStringLiteral("AudioRecorder.deinit"));
    disconnect(terminationObserver_);
    // The take must not be lost with its row: it goes where a recording that
    // ended by itself goes.
    if (released && onSpontaneousFinish_) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder released while recording; delivering take via "
                                             "onSpontaneousFinish"));
        onSpontaneousFinish_(released->path, released->durationSeconds);
    }
}

// Each setter emits its signal only on a real change, so listeners are not woken by repeated equal
// values.
void AudioRecorder::setRecordedURL(const std::optional<QString> &url)
{
    if (recordedURL_ == url)
        return;
    recordedURL_ = url;
    emit recordedURLChanged();
}

void AudioRecorder::setIsRecording(bool recording)
{
    if (isRecording_ == recording)
        return;
    isRecording_ = recording;
    emit isRecordingChanged();
}

void AudioRecorder::setIsPlaying(bool playing)
{
    if (isPlaying_ == playing)
        return;
    isPlaying_ = playing;
    emit isPlayingChanged();
}

void AudioRecorder::setRecordingDuration(double seconds)
{
    if (recordingDuration_ == seconds)
        return;
    recordingDuration_ = seconds;
    emit recordingDurationChanged();
}

// Only moves to true, emitting once; nothing here sets it back.
void AudioRecorder::setPermissionDenied()
{
    if (permissionDenied_)
        return;
    permissionDenied_ = true;
    emit permissionDeniedChanged();
}

void AudioRecorder::setErrorMessage(const std::optional<QString> &message)
{
    if (errorMessage_ == message)
        return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

void AudioRecorder::invalidateRecordingTimer()
{
    recordingTimer_.reset();
}

// The held route is cleared before restoring, so a second call from another end path finds nothing
// and each route is restored at most once.
void AudioRecorder::restoreHeldRoute(const QString &context)
{
    if (!appliedInputRoute_)
        return;
    const AppliedInputRoute route = *appliedInputRoute_;
    appliedInputRoute_.reset();
    restoreAppliedInputRoute(route, context);
}

void AudioRecorder::startRecording()
{
    stopPlayback();
    AudioDebugLogger::log(
        QStringLiteral("AVCaptureDevice.authorizationStatus(for: .audio) from AudioRecorder.startRecording"));
    MicrophoneAuthorization &authorization = MicrophoneAuthorization::shared();
    const int status = authorization.authorizationStatus();
    AudioDebugLogger::log(QStringLiteral("AudioRecorder microphone authorization before recording: ")
                          + authorizationStatusText(status));
    AudioDebugLogger::microphoneAuthorizationDescription();
    // Authorized starts at once. Restricted and denied set the error and open the microphone
    // privacy page. Not determined asks and continues in the callback. Any other status only sets
    // an error.
    switch (status) {
    case MicrophoneAuthorization::Authorized:
        beginRecording();
        return;
    case MicrophoneAuthorization::Restricted:
    case MicrophoneAuthorization::Denied:
        setPermissionDenied();
        setErrorMessage(tr("Microphone blocked. Enable it in your sound settings (Input)"));
        SystemSettingsPages::shared().open(SystemSettingsPages::Page::MicrophonePrivacy);
        return;
    case MicrophoneAuthorization::NotDetermined: {
        AudioDebugLogger::log(QStringLiteral("AVCaptureDevice.requestAccess(for: .audio) from AudioRecorder.startRecording"));
        // A guarded pointer: the answer may arrive after this recorder is destroyed, and then the
        // callback does nothing.
        QPointer<AudioRecorder> self(this);
        authorization.requestAccess(this, [self](bool granted) {
            if (!self)
                return;
            if (granted) {
                self->beginRecording();
                return;
            }
            self->setPermissionDenied();
            self->setErrorMessage(tr("Microphone permission denied. Check your sound settings (Input)"));
        });
        return;
    }
    default:
        setPermissionDenied();
        setErrorMessage(tr("Microphone status unavailable. Check your sound settings (Input)"));
        return;
    }
}

// Refuses a second start while any part of an earlier recording remains: the flag, the recorder,
// or a held route. Clearing the message first means a refusal always shows its own text.
void AudioRecorder::beginRecording()
{
    setErrorMessage(std::nullopt);
    if (isRecording_ || audioRecorder_ || appliedInputRoute_) {
        setErrorMessage(tr("Recording is already in progress."));
        AudioDebugLogger::log(QStringLiteral("AudioRecorder beginRecording refused re-entry: isRecording=")
                              + boolText(isRecording_) + QStringLiteral(", hasRecorder=")
                              + boolText(bool(audioRecorder_)) + QStringLiteral(", hasAppliedRoute=")
                              + boolText(appliedInputRoute_.has_value()));
        return;
    }
    const QString folder = StandardLocations::cachesFolder();
    // Another Quillora's launch leaves the recording alone.
    StandardLocations::markCachesFolderInUse();
    // A fresh uppercase UUID per take, as in <caches>/direction_<UUID>.wav, so takes never
    // overwrite one another.
    const QString path = folder + QStringLiteral("/direction_")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");

    logSelectedInputDevice(QStringLiteral("AudioRecorder.beginRecording"), std::nullopt);
    // The route is applied before the file recorder exists so that recording opens on the chosen
    // device. Each failure below restores it.
    if (const auto route = applySelectedInputDeviceForRecording()) {
        appliedInputRoute_ = route;
        markAppliedInputRouteActive();
    }

    AudioDebugLogger::log(QStringLiteral("AVAudioRecorder.init with URL=") + QFileInfo(path).fileName()
                          + QStringLiteral(", settings=") + recordingSettingsDescription());
    // Starts as a failure, so a caches folder that cannot be made is reported like a creation
    // error without a separate branch.
    Result<std::unique_ptr<AudioFileRecorder>, AudioFileError> created =
        failure(AudioFileError{AudioFileError::Operation::Create, path,
                               QStringLiteral("The caches folder could not be created.")});
    if (QDir().mkpath(folder))
        created = AudioFileRecorder::create(path, recordingSettings());
    // From here on each failure restores the route before returning, so no switch outlives a
    // recording that never started.
    if (!created) {
        const QString description = created.error().description();
        setErrorMessage(tr("Recording error: ") + description);
        AudioDebugLogger::log(QStringLiteral("AudioRecorder ERROR: AVAudioRecorder init threw error=") + description);
        StandardOutput::printLine(QStringLiteral("AudioRecorder: Failed to create AVAudioRecorder: ") + description);
        restoreHeldRoute(QStringLiteral("AVAudioRecorder init threw"));
        return;
    }
    audioRecorder_ = std::move(*created);
    // A new generation per recording. Handlers capture it and act only while it still matches, so
    // late signals from a replaced recorder are ignored.
    const quint64 generation = ++recordingGeneration_;
    AudioFileRecorder *recorder = audioRecorder_.get();
    AudioDebugLogger::log(QStringLiteral("AVAudioRecorder.delegate setter from AudioRecorder.beginRecording"));
    // The path is captured along with the generation, so the trace can name the file after the
    // recorder is gone.
    connect(recorder, &AudioFileRecorder::finishedRecording, this,
            [this, generation, path = recorder->path()](bool successfully) {
                handleRecordingFinished(generation, path, successfully,
                                        QStringLiteral("audioRecorderDidFinishRecording successfully=")
                                            + boolText(successfully));
            });
    connect(recorder, &AudioFileRecorder::encodeErrorOccurred, this,
            [this, generation](const AudioFileError &error) { handleEncodeError(generation, error); });
    AudioDebugLogger::log(QStringLiteral("AVAudioRecorder.isMeteringEnabled setter from AudioRecorder.beginRecording"));
    recorder->setMeteringEnabled(true);

    AudioDebugLogger::log(QStringLiteral("AudioRecorder.prepareToRecord called"));
    const bool prepared = recorder->prepareToRecord();
    AudioDebugLogger::log(QStringLiteral("AudioRecorder.prepareToRecord called, result=") + boolText(prepared));
    if (!prepared) {
        // A file that could not be made is no fault of the microphone.
        const std::optional<AudioFileError> &unmade = recorder->preparationError();
        // Code 0 means no system cause is known, so the generic microphone text is shown. A known
        // code gets storage wording, plus advice to free space when the disk is full.
        const int code = unmade ? unmade->errorCode : 0;
        if (code == 0)
            setErrorMessage(tr("Couldn't start recording. Check your microphone and try again."));
        else
            setErrorMessage(tr("Couldn't start recording. ")
                            + StorageFailure::text(code, folder, StorageFailure::cachesFolderDisk(folder))
                            + (StorageFailure::cause(code) == StorageFailure::Cause::NoRoom
                                   ? tr(" Free some space on it, then try again.")
                                   : QString()));
        AudioDebugLogger::log(QStringLiteral("AudioRecorder ERROR: prepare returned false, error=")
                              + errorMessage_.value_or(QStringLiteral("unknown")));
        StandardOutput::printLine(QStringLiteral("AudioRecorder: prepareToRecord() returned false for ") + path);
        // Dropped before the route is restored; isRecording stays false, since it never became
        // true.
        audioRecorder_.reset();
        restoreHeldRoute(QStringLiteral("prepareToRecord failed"));
        return;
    }

    // Announced before record, so the callback learns the path even if recording then fails.
    if (onRecordingBegan_)
        onRecordingBegan_(path);
    AudioDebugLogger::log(QStringLiteral("AudioRecorder.record called"));
    const bool recording = recorder->record();
    AudioDebugLogger::log(QStringLiteral("AudioRecorder.record called, result=") + boolText(recording));
    // Scheduled whether record succeeded or not: eight traces, 250 ms apart, over the first two
    // seconds.
    scheduleInitialRecordingStatePolls();
    if (!recording) {
        // Unlike a failed prepare, a failed record is put down to the input, since the file was
        // already made.
        setErrorMessage(tr("Microphone blocked. Check the input device in your sound settings."));
        AudioDebugLogger::log(QStringLiteral("AudioRecorder ERROR: record returned false, error=")
                              + errorMessage_.value_or(QStringLiteral("unknown")));
        StandardOutput::printLine(QStringLiteral("AudioRecorder: record() returned false, likely missing sandbox "
                                                 "entitlement"));
        StandardOutput::printLine(QStringLiteral("AudioRecorder: File URL: ") + path);
        audioRecorder_.reset();
        restoreHeldRoute(QStringLiteral("record returned false"));
        return;
    }

    setIsRecording(true);
    setRecordingDuration(0);
    // Repeats every 100 ms. The guarded pointer and the recorder check turn a tick after teardown
    // into nothing.
    recordingTimer_ = clock_.createTimer();
    recordingTimer_->setRepeating(true);
    QPointer<AudioRecorder> self(this);
    recordingTimer_->setCallback([self] {
        if (self && self->audioRecorder_)
            self->setRecordingDuration(self->audioRecorder_->currentTime());
    });
    recordingTimer_->start(std::chrono::milliseconds(100));
}

QString AudioRecorder::recordingSettingsDescription() const
{
    const WAVFileSettings settings = recordingSettings();
    // The settings under the key names this trace has always written, sorted
    // by key, so that a search of old and new traces finds them alike.
    const QStringList entries{
        QStringLiteral("AVFormatIDKey=1819304813"),
        QStringLiteral("AVLinearPCMBitDepthKey=") + QString::number(settings.bitDepth),
        QStringLiteral("AVLinearPCMIsBigEndianKey=false"),
        QStringLiteral("AVLinearPCMIsFloatKey=false"),
        QStringLiteral("AVNumberOfChannelsKey=") + QString::number(settings.channelCount),
        QStringLiteral("AVSampleRateKey=") + QString::number(settings.sampleRate, 'f', 1),
    };
    // The rate prints with one decimal, so 44,100 appears as 44100.0.
    return entries.join(QStringLiteral(", "));
}

void AudioRecorder::scheduleInitialRecordingStatePolls()
{
    for (int tick = 1; tick <= 8; ++tick) {
        clock_.singleShot(std::chrono::milliseconds(250 * tick), this, [this] {
            // Each poll checks for a recorder itself, since the recording may have stopped before
            // it fires.
            if (audioRecorder_)
                AudioDebugLogger::log(QStringLiteral("AudioRecorder state poll: isRecording=")
                                      + boolText(audioRecorder_->isRecording()) + QStringLiteral(", currentTime=")
                                      + secondsText(audioRecorder_->currentTime()));
            else
                AudioDebugLogger::log(QStringLiteral("AudioRecorder state poll: no active recorder"));
        });
    }
}

// Returns NotRecording when nothing runs, still restoring any held route. Otherwise it stops,
// restores the route, and hands back path and duration only if the stop succeeded.
Result<DirectionRecording, AudioRecorderError> AudioRecorder::stopRecording()
{
    invalidateRecordingTimer();
    if (!audioRecorder_) {
        StandardOutput::printLine(QStringLiteral("AudioRecorder: stopRecording called but no audioRecorder exists"));
        restoreHeldRoute(QStringLiteral("stopRecording without recorder"));
        return failure(AudioRecorderError{AudioRecorderError::Kind::NotRecording});
    }
    AudioDebugLogger::log(QStringLiteral("AVAudioRecorder.currentTime getter from AudioRecorder.stopRecording"));
    // Read before stop, so a duration is known even if the stop fails.
    setRecordingDuration(audioRecorder_->currentTime());
    AudioDebugLogger::log(QStringLiteral("AVAudioRecorder.stop from AudioRecorder.stopRecording"));
    const Outcome<AudioFileError> stopped = audioRecorder_->stop();
    const QString path = audioRecorder_->path();
    // The stop keeps what the server had already captured, so the file may
    // run a little past the time read before it: the line gets the file's
    // own length.
    if (stopped)
        setRecordingDuration(std::max(recordingDuration_, audioRecorder_->currentTime()));
    // The recorder is released and the route restored on both outcomes, before the result is
    // chosen.
    setIsRecording(false);
    audioRecorder_.reset();
    restoreHeldRoute(QStringLiteral("AudioRecorder.stopRecording"));
    if (!stopped) {
        // The file cannot be trusted; nothing is handed over, so the line
        // keeps the direction audio it has.
        setRecordedURL(std::nullopt);
        setErrorMessage(tr("Recording failed before the audio file could be saved."));
        AudioDebugLogger::log(QStringLiteral("AudioRecorder ERROR: AVAudioRecorder finished unsuccessfully; not "
                                             "publishing URL=")
                              + QFileInfo(path).fileName() + QStringLiteral(", error=")
                              + stopped.error().description());
        return failure(AudioRecorderError{AudioRecorderError::Kind::NotSaved});
    }
    setRecordedURL(path);
    const QFileInfo file(path);
    // Existence is checked only for the printed line; the result does not depend on it.
    if (!file.exists())
        StandardOutput::printLine(QStringLiteral("AudioRecorder: File does not exist at ") + path);
    else
        StandardOutput::printLine(QStringLiteral("AudioRecorder: Saved recording to ") + file.fileName()
                                  + QStringLiteral(", size: ") + QString::number(file.size())
                                  + QStringLiteral(" bytes, duration: ") + secondsText(recordingDuration_)
                                  + QStringLiteral("s"));
    return DirectionRecording{path, recordingDuration_};
}

void AudioRecorder::stopPlayback()
{
    // Only clears the flag and traces; this file holds no player to stop.
    AudioDebugLogger::log(QStringLiteral("RoutedAudioPlayer.stop from AudioRecorder.stopPlayback"));
    setIsPlaying(false);
}

bool AudioRecorder::isCurrentRecording(quint64 generation) const
{
    // False when no recorder exists, so a signal arriving after a stop or failure is dropped even
    // if its generation matches.
    return audioRecorder_ && generation == recordingGeneration_;
}

// A current finish report means the recording ended without stopRecording. On success the partial
// take goes to onSpontaneousFinish with the duration last read by the timer.
void AudioRecorder::handleRecordingFinished(quint64 generation, const QString &path, bool successfully,
                                            const QString &context)
{
    // A report from a recording that is over (the user stopped it, or a
    // newer one runs) must not touch the current state.
    if (!isCurrentRecording(generation)) {
        AudioDebugLogger::log(QStringLiteral("AudioRecorder ignoring finish report of an earlier recorder: URL=")
                              + QFileInfo(path).fileName());
        return;
    }
    // The same teardown as stopRecording, without a stop call, since the recorder has already
    // finished by itself.
    invalidateRecordingTimer();
    setIsRecording(false);
    audioRecorder_.reset();
    if (successfully) {
        setRecordedURL(path);
        AudioDebugLogger::log(
            QStringLiteral("AudioRecorder recording ended spontaneously; delivering partial take via onSpontaneousFinish"));
        if (onSpontaneousFinish_)
            onSpontaneousFinish_(path, recordingDuration_);
    } else {
        setRecordedURL(std::nullopt);
        setErrorMessage(tr("Recording failed before the audio file could be saved."));
        AudioDebugLogger::log(
            QStringLiteral("AudioRecorder ERROR: AVAudioRecorder finished unsuccessfully; not publishing URL=")
            + QFileInfo(path).fileName());
    }
    // Restored last, after the take is handed on, with the finish report as context.
    restoreHeldRoute(context);
}

void AudioRecorder::handleEncodeError(quint64 generation, const AudioFileError &error)
{
    if (!isCurrentRecording(generation))
        return;
    invalidateRecordingTimer();
    // What was written before the failure is in the file, completed.
    const QString path = audioRecorder_->path();
    const double seconds = audioRecorder_->currentTime();
    setIsRecording(false);
    audioRecorder_.reset();
    const QString description = error.description();
    // The system's cause in words a user acts on, without our file's name;
    // a full disk is named, as the caches folder may lie on another disk
    // than the project.
    const QString folder = QFileInfo(path).absolutePath();
    // Storage wording is used only for a nonzero system code; otherwise the message uses the
    // recorder's own reason, or a bare "Recording error" when that is empty.
    const QString reason = error.errorCode != 0
                               ? StorageFailure::text(error.errorCode, folder, StorageFailure::cachesFolderDisk(folder))
                               : QString();
    if (!reason.isEmpty())
        setErrorMessage(tr("Recording stopped: ") + reason);
    else
        setErrorMessage(error.reason.isEmpty() ? tr("Recording error") : tr("Recording error: ") + error.reason);
    AudioDebugLogger::log(QStringLiteral("AudioRecorder ERROR: encode error occurred=") + description);
    // The route is restored before the part is offered.
    restoreHeldRoute(QStringLiteral("audioRecorderEncodeErrorDidOccur"));
    // Offered only when time was recorded, the file exists and a handler is set. The handler gets
    // the storage wording if there is any, else the recorder's reason.
    if (seconds > 0 && QFileInfo(path).isFile() && onInterruptedFinish_) {
        setRecordingDuration(seconds);
        AudioDebugLogger::log(QStringLiteral("AudioRecorder recording cut short; offering the recorded part via "
                                             "onInterruptedFinish"));
        onInterruptedFinish_(path, seconds, reason.isEmpty() ? error.reason : reason);
    }
}

} // namespace quillora
