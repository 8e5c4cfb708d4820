#pragma once

#include "audio/AudioDeviceInfo.h"
#include "platform/system/Clock.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace quillora {

// The machine's input and output devices as live lists for the settings
// window's pickers, refreshed 200 ms after the last device-list change (a
// burst of changes gives one refresh). Each refresh also traces when the
// device chosen in the settings disappears or comes back, and gives a pending
// restore of the default input (AudioRecorder) its chance to run.
//
// GUI thread only. The audio-hardware layer delivers its change events on
// this thread; the debounce runs on the clock.
class AudioDeviceMonitor : public QObject {
    Q_OBJECT

public:
    // Refreshes at once ("AudioDeviceMonitor.init"), then listens for changes
    // of the device list if installsListener is set.
    explicit AudioDeviceMonitor(bool installsListener, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AudioDeviceMonitor() override;

    // The process-wide monitor, created on first use with a listener.
    static AudioDeviceMonitor &shared();
    // Creates the shared monitor on the next turn of the GUI thread's event
    // loop, so that its lists are live before any window opens.
    static void warmUpShared();

    const QList<AudioDeviceInfo> &inputDevices() const { return inputDevices_; }
    const QList<AudioDeviceInfo> &outputDevices() const { return outputDevices_; }

    // Re-reads both lists; the reason enters the trace and the context of the
    // pending input restore.
    void refresh(const QString &reason);
    bool hasInputDevice(const QString &uid) const;
    bool hasOutputDevice(const QString &uid) const;
    // Compare the stored choice with the current list and trace when the
    // same choice became available or unavailable. The reason only names the
    // caller.
    void refreshSelectedInputAvailability(const QString &reason);
    void refreshSelectedOutputAvailability(const QString &reason);
    // A live device id for the UID: from the lists when that device is alive,
    // else from a fresh enumeration.
    std::optional<AudioDeviceID> deviceID(const QString &uid);
    void installDeviceListListener();

signals:
    // Sent on every refresh, changed or not.
    void inputDevicesChanged();
    void outputDevicesChanged();

private:
    struct Availability {
        std::optional<QString> lastUID;
        std::optional<bool> lastAvailable;
    };
    void refreshAvailability(const char *preferenceKey, const QList<AudioDeviceInfo> &devices,
                             Availability &record, const QString &kind);
    void scheduleDebouncedRefresh();

    QList<AudioDeviceInfo> inputDevices_;
    QList<AudioDeviceInfo> outputDevices_;
    Clock &clock_;
    // The device-list listener's registration with the audio-hardware layer.
    std::optional<quint64> listener_;
    std::unique_ptr<ClockTimer> debounceTask_;
    Availability selectedOutput_;
    Availability selectedInput_;
};

} // namespace quillora
