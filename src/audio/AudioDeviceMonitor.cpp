/*
 * Keeps the latest input and output device lists and tracks whether the preferred input and output
 * are among them. Each refresh re-reads both lists, emits both change signals even when nothing
 * changed, updates the two availability records and asks AudioRecorder to restore a pending
 * default input. A device-list listener on AudioHardware schedules refreshes through a timer on
 * the injected clock, so a burst of changes gives one refresh 200 ms after the last. deviceID
 * prefers the cached lists, checks that the device is still alive, and otherwise falls back to a
 * fresh enumeration.
 */
#include "audio/AudioDeviceMonitor.h"

#include "audio/AudioDeviceEnumerator.h"
#include "audio/AudioRecorder.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Preferences.h"

#include <QCoreApplication>
#include <QPointer>

namespace quillora {

namespace {

constexpr std::chrono::milliseconds debounceDelay{200};

bool listHolds(const QList<AudioDeviceInfo> &devices, const QString &uid)
{
    return std::any_of(devices.begin(), devices.end(), [&](const AudioDeviceInfo &d) { return d.uid == uid; });
}

} // namespace

AudioDeviceMonitor::AudioDeviceMonitor(bool installsListener, Clock &clock, QObject *parent)
    : QObject(parent), clock_(clock)
{
    // The lists are filled at construction, before any listener can schedule a refresh.
    refresh(QStringLiteral("AudioDeviceMonitor.init"));
    if (installsListener)
        installDeviceListListener();
}

AudioDeviceMonitor::~AudioDeviceMonitor()
{
    // The timer, whose callback captures this, is released before the listener is removed.
    debounceTask_.reset();
    if (!listener_)
        return;
    const auto removed = AudioHardware::shared().removeDeviceListListener(*listener_);
    if (removed)
        AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor removed listener"));
    else
        AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor ERROR: failed to remove listener status=")
                              + QString::number(removed.error().status));
}

AudioDeviceMonitor &AudioDeviceMonitor::shared()
{
    // The QPointer lets shared() make a new monitor if the one parented to the application object
    // has been deleted.
    static QPointer<AudioDeviceMonitor> instance;
    if (!instance)
        instance = new AudioDeviceMonitor(true, Clock::system(), QCoreApplication::instance());
    return *instance;
}

void AudioDeviceMonitor::warmUpShared()
{
    // Queued, so the monitor and its first enumeration are made when the event loop next runs, not
    // inside the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { shared(); }, Qt::QueuedConnection);
}

void AudioDeviceMonitor::refresh(const QString &reason)
{
    AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor refresh started reason=") + reason);
    // Each list is replaced and its signal emitted unconditionally; the selection checks run only
    // after both lists are current.
    inputDevices_ = AudioDeviceEnumerator::liveGetAudioDevices(true);
    emit inputDevicesChanged();
    outputDevices_ = AudioDeviceEnumerator::liveGetAudioDevices(false);
    emit outputDevicesChanged();
    refreshSelectedInputAvailability(reason);
    refreshSelectedOutputAvailability(reason);
    AudioRecorder::restorePendingDefaultInputIfNeeded(QStringLiteral("AudioDeviceMonitor refresh ") + reason);
    AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor refresh complete: inputs=")
                          + QString::number(inputDevices_.size()) + QStringLiteral(", outputs=")
                          + QString::number(outputDevices_.size()));
}

bool AudioDeviceMonitor::hasInputDevice(const QString &uid) const
{
    return listHolds(inputDevices_, uid);
}

bool AudioDeviceMonitor::hasOutputDevice(const QString &uid) const
{
    return listHolds(outputDevices_, uid);
}

void AudioDeviceMonitor::refreshSelectedInputAvailability(const QString &)
{
    refreshAvailability(PreferenceKey::inputDeviceUID, inputDevices_, selectedInput_, QStringLiteral("input"));
}

void AudioDeviceMonitor::refreshSelectedOutputAvailability(const QString &)
{
    refreshAvailability(PreferenceKey::outputDeviceUID, outputDevices_, selectedOutput_, QStringLiteral("output"));
}

void AudioDeviceMonitor::refreshAvailability(const char *preferenceKey, const QList<AudioDeviceInfo> &devices,
                                             Availability &record, const QString &kind)
{
    // An empty stored UID means the system default, which counts as available and never produces a
    // log line.
    const QString uid = Preferences::shared().string(preferenceKey, QString());
    // The system default is always there.
    bool available = true;
    if (!uid.isEmpty()) {
        available = listHolds(devices, uid);
        // A change is logged only when the same UID was recorded before with a known, different
        // state; for example, uid "A" recorded available and now missing from the list logs
        // "became unavailable", while a newly chosen UID only records its state.
        if (record.lastUID == uid && record.lastAvailable && *record.lastAvailable != available)
            AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor selected ") + kind
                                  + (available ? QStringLiteral(" became available uid=")
                                               : QStringLiteral(" became unavailable uid="))
                                  + uid);
    }
    // The record is always overwritten, so switching to another UID starts a fresh baseline.
    record.lastUID = uid;
    record.lastAvailable = available;
}

std::optional<AudioDeviceID> AudioDeviceMonitor::deviceID(const QString &uid)
{
    // Inputs are searched before outputs; a cached hit that is no longer alive is logged and ends
    // the cache search, leaving the decision to a fresh enumeration.
    for (const auto *list : {&inputDevices_, &outputDevices_}) {
        const auto cached = std::find_if(list->begin(), list->end(), [&](const AudioDeviceInfo &d) { return d.uid == uid; });
        if (cached == list->end())
            continue;
        if (AudioDeviceEnumerator::isDeviceAlive(cached->deviceID))
            return cached->deviceID;
        AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor cached deviceID was not alive; uid=") + uid
                              + QStringLiteral(", deviceID=") + QString::number(cached->deviceID));
        break;
    }
    const auto fresh = AudioDeviceEnumerator::liveDeviceID(uid);
    if (!fresh)
        return std::nullopt;
    // The fresh ID is checked again before it is returned, with a log line when it is not alive.
    if (!AudioDeviceEnumerator::isDeviceAlive(*fresh)) {
        AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor fresh deviceID was not alive; uid=") + uid
                              + QStringLiteral(", deviceID=") + QString::number(*fresh));
        return std::nullopt;
    }
    return fresh;
}

void AudioDeviceMonitor::installDeviceListListener()
{
    AudioHardware &hardware = AudioHardware::shared();
    // An earlier registration is removed first, its result ignored, so a second call replaces the
    // listener instead of adding another.
    if (listener_)
        (void)hardware.removeDeviceListListener(*listener_);
    // The layer calls back on this thread and never once this monitor is gone.
    const auto registration = hardware.addDeviceListListener(this, [this] {
        AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor device list change fired"));
        scheduleDebouncedRefresh();
    });
    // registration.id is stored even when an error is reported; the destructor then tries to
    // remove it.
    listener_ = registration.id;
    if (registration.error)
        AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor ERROR: failed to install listener status=")
                              + QString::number(registration.error->status));
    else
        AudioDebugLogger::log(QStringLiteral("AudioDeviceMonitor installed listener"));
}

void AudioDeviceMonitor::scheduleDebouncedRefresh()
{
    // The timer is made on the first change and reused afterwards; its callback always refreshes
    // with the same reason.
    if (!debounceTask_) {
        debounceTask_ = clock_.createTimer();
        debounceTask_->setCallback([this] { refresh(QStringLiteral("Core Audio device list changed")); });
    }
    // Restarting drops the pending refresh in favour of a later one.
    debounceTask_->start(debounceDelay);
}

} // namespace quillora
