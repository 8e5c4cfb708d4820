#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/DeviceListListeners.h"

#include <mutex>
#include <vector>

namespace quillora {

// Audio devices as a test scripts them: devices come and go, any question
// can fail with a chosen status, and every change of the default input is
// recorded. Statuses are the sound server's error numbers (5 = no such
// entity, the answer for a device that is gone). Thread-safe.
class FakeAudioHardware final : public AudioHardware {
public:
    static constexpr qint32 noSuchDevice = 5;

    struct Device {
        AudioDeviceID id = 0;
        QString name;
        QString uid;
        int inputStreams = 0;
        int outputStreams = 0;
        bool alive = true;
        // Non-zero: that question about the device fails with this status.
        qint32 streamsStatus = 0;
        qint32 nameStatus = 0;
        qint32 uidStatus = 0;
        qint32 aliveStatus = 0;
    };

    static Device input(AudioDeviceID id, const QString &uid, const QString &name);
    static Device output(AudioDeviceID id, const QString &uid, const QString &name);

    // Adds a device at the end of the list, or replaces the one with its id.
    void addDevice(const Device &device);
    // The device vanishes: it leaves the list and every question about it fails.
    void removeDevice(AudioDeviceID id);
    // Changes a listed device in place; nothing happens when it is not listed.
    void updateDevice(AudioDeviceID id, const std::function<void(Device &)> &change);

    void setDeviceListStatus(qint32 status);
    void setDefaultInput(AudioDeviceID id);
    AudioDeviceID defaultInput() const;
    void setDefaultInputReadStatus(qint32 status);
    // Non-zero: the system refuses every new default input with this status.
    void setDefaultInputWriteStatus(qint32 status);
    // Called with the device just before a change of the default input is
    // applied (or refused); tests look at what is stored at that moment.
    void setBeforeDefaultInputChange(std::function<void(AudioDeviceID)> hook);
    // Every device a caller asked to make the default input, refused or not.
    QList<AudioDeviceID> defaultInputRequests() const;

    void setListenerAddStatus(qint32 status);
    void setListenerRemoveStatus(qint32 status);
    int listenerCount() const;
    // Calls every listener, as the system does when a device comes or goes.
    void notifyDeviceListChanged();

    AudioHardwareResult<QList<AudioDeviceID>> deviceIDs() override;
    AudioHardwareResult<int> streamCount(AudioDeviceID device, AudioScope scope) override;
    AudioHardwareResult<QString> deviceName(AudioDeviceID device) override;
    AudioHardwareResult<QString> deviceUID(AudioDeviceID device) override;
    AudioHardwareResult<bool> isDeviceAlive(AudioDeviceID device) override;
    AudioHardwareResult<AudioDeviceID> defaultInputDevice() override;
    Outcome<AudioHardwareError> setDefaultInputDevice(AudioDeviceID device) override;
    AudioHardwareListenerRegistration addDeviceListListener(QObject *context,
                                                            std::function<void()> callback) override;
    Outcome<AudioHardwareError> removeDeviceListListener(quint64 id) override;

private:
    // The device with that id, or the status of the failed question.
    AudioHardwareResult<Device> find(AudioDeviceID id, qint32 Device::*status) const;

    mutable std::mutex mutex_;
    std::vector<Device> devices_;
    qint32 deviceListStatus_ = 0;
    AudioDeviceID defaultInput_ = 0;
    qint32 defaultInputReadStatus_ = 0;
    qint32 defaultInputWriteStatus_ = 0;
    std::function<void(AudioDeviceID)> beforeDefaultInputChange_;
    QList<AudioDeviceID> defaultInputRequests_;
    qint32 listenerAddStatus_ = 0;
    qint32 listenerRemoveStatus_ = 0;
    DeviceListListeners listeners_;
};

} // namespace quillora
