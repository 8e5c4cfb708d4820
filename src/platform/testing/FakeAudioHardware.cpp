/*
 * Keeps a list of scripted devices, a default input and per-question error statuses behind one
 * mutex, and answers the AudioHardware questions from them. Each device question goes through
 * find, which picks the status field to check by member pointer, so one question about a device
 * can fail while the others succeed. Changing the default input logs the request, runs the test's
 * hook, then applies or refuses the change. Listener bookkeeping lives in DeviceListListeners,
 * with the scripted add and remove statuses layered on top.
 */
#include "platform/testing/FakeAudioHardware.h"

#include <QObject>

#include <algorithm>

namespace quillora {

FakeAudioHardware::Device FakeAudioHardware::input(AudioDeviceID id, const QString &uid, const QString &name)
{
    Device device;
    device.id = id;
    device.uid = uid;
    device.name = name;
    device.inputStreams = 1;
    return device;
}

FakeAudioHardware::Device FakeAudioHardware::output(AudioDeviceID id, const QString &uid, const QString &name)
{
    // Starts from an input device and swaps the stream counts, so an output has no input streams
    // and can never become the default input.
    Device device = input(id, uid, name);
    device.inputStreams = 0;
    device.outputStreams = 1;
    return device;
}

void FakeAudioHardware::addDevice(const Device &device)
{
    std::lock_guard lock(mutex_);
    // Matching by id keeps ids unique in the list: adding id 3 twice leaves one entry, in the
    // first one's position, holding the second description.
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const Device &d) { return d.id == device.id; });
    if (found != devices_.end())
        *found = device;
    else
        devices_.push_back(device);
}

void FakeAudioHardware::removeDevice(AudioDeviceID id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [id](const Device &d) { return d.id == id; });
}

void FakeAudioHardware::updateDevice(AudioDeviceID id, const std::function<void(Device &)> &change)
{
    std::lock_guard lock(mutex_);
    for (Device &device : devices_) {
        // Ids are unique because addDevice replaces, so at most one device is changed; the change
        // runs with the mutex held, so it must not call methods of this object that lock.
        if (device.id == id)
            change(device);
    }
}

void FakeAudioHardware::setDeviceListStatus(qint32 status)
{
    std::lock_guard lock(mutex_);
    deviceListStatus_ = status;
}

void FakeAudioHardware::setDefaultInput(AudioDeviceID id)
{
    std::lock_guard lock(mutex_);
    defaultInput_ = id;
}

AudioDeviceID FakeAudioHardware::defaultInput() const
{
    std::lock_guard lock(mutex_);
    return defaultInput_;
}

void FakeAudioHardware::setDefaultInputReadStatus(qint32 status)
{
    std::lock_guard lock(mutex_);
    defaultInputReadStatus_ = status;
}

void FakeAudioHardware::setDefaultInputWriteStatus(qint32 status)
{
    std::lock_guard lock(mutex_);
    defaultInputWriteStatus_ = status;
}

void FakeAudioHardware::setBeforeDefaultInputChange(std::function<void(AudioDeviceID)> hook)
{
    std::lock_guard lock(mutex_);
    beforeDefaultInputChange_ = std::move(hook);
}

QList<AudioDeviceID> FakeAudioHardware::defaultInputRequests() const
{
    std::lock_guard lock(mutex_);
    return defaultInputRequests_;
}

void FakeAudioHardware::setListenerAddStatus(qint32 status)
{
    std::lock_guard lock(mutex_);
    listenerAddStatus_ = status;
}

void FakeAudioHardware::setListenerRemoveStatus(qint32 status)
{
    std::lock_guard lock(mutex_);
    listenerRemoveStatus_ = status;
}

int FakeAudioHardware::listenerCount() const
{
    return listeners_.count();
}

void FakeAudioHardware::notifyDeviceListChanged()
{
    listeners_.notify();
}

AudioHardwareResult<FakeAudioHardware::Device> FakeAudioHardware::find(AudioDeviceID id,
                                                                       qint32 Device::*status) const
{
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(devices_.begin(), devices_.end(), [id](const Device &d) { return d.id == id; });
    // A device that is not listed answers noSuchDevice; a listed one fails only when the field
    // picked by `status` (streamsStatus, nameStatus, uidStatus or aliveStatus) is non-zero.
    if (found == devices_.end())
        return failure(AudioHardwareError{noSuchDevice});
    if ((*found).*status != 0)
        return failure(AudioHardwareError{(*found).*status});
    // Returns a copy of the device, so callers read its fields after the lock is released.
    return *found;
}

AudioHardwareResult<QList<AudioDeviceID>> FakeAudioHardware::deviceIDs()
{
    std::lock_guard lock(mutex_);
    // A scripted list failure hides every device; otherwise ids come in list order, the order in
    // which devices were first added.
    if (deviceListStatus_ != 0)
        return failure(AudioHardwareError{deviceListStatus_});
    QList<AudioDeviceID> ids;
    for (const Device &device : devices_)
        ids.append(device.id);
    return ids;
}

AudioHardwareResult<int> FakeAudioHardware::streamCount(AudioDeviceID id, AudioScope scope)
{
    const auto device = find(id, &Device::streamsStatus);
    if (!device)
        return failure(device.error());
    // Any scope other than Input reads the output count.
    return scope == AudioScope::Input ? device->inputStreams : device->outputStreams;
}

AudioHardwareResult<QString> FakeAudioHardware::deviceName(AudioDeviceID id)
{
    const auto device = find(id, &Device::nameStatus);
    if (!device)
        return failure(device.error());
    return device->name;
}

AudioHardwareResult<QString> FakeAudioHardware::deviceUID(AudioDeviceID id)
{
    const auto device = find(id, &Device::uidStatus);
    if (!device)
        return failure(device.error());
    return device->uid;
}

AudioHardwareResult<bool> FakeAudioHardware::isDeviceAlive(AudioDeviceID id)
{
    const auto device = find(id, &Device::aliveStatus);
    if (!device)
        return failure(device.error());
    return device->alive;
}

AudioHardwareResult<AudioDeviceID> FakeAudioHardware::defaultInputDevice()
{
    std::lock_guard lock(mutex_);
    if (defaultInputReadStatus_ != 0)
        return failure(AudioHardwareError{defaultInputReadStatus_});
    return defaultInput_;
}

Outcome<AudioHardwareError> FakeAudioHardware::setDefaultInputDevice(AudioDeviceID id)
{
    std::function<void(AudioDeviceID)> hook;
    {
        std::lock_guard lock(mutex_);
        // The request is logged before any check, so refused requests also appear in
        // defaultInputRequests.
        defaultInputRequests_.append(id);
        hook = beforeDefaultInputChange_;
    }
    // The hook is copied and run with the mutex released, so it may call defaultInput() or other
    // locking methods without deadlocking; it still sees the old default input.
    if (hook)
        hook(id);
    std::lock_guard lock(mutex_);
    // The write status is checked before the device: while it is set, even a valid input is
    // refused with that status.
    if (defaultInputWriteStatus_ != 0)
        return failure(AudioHardwareError{defaultInputWriteStatus_});
    // Only a listed device with at least one input stream qualifies; an unknown id or an
    // output-only device is refused with noSuchDevice and the default stays as it was.
    const bool isInput = std::any_of(devices_.begin(), devices_.end(),
                                     [id](const Device &d) { return d.id == id && d.inputStreams > 0; });
    if (!isInput)
        return failure(AudioHardwareError{noSuchDevice});
    defaultInput_ = id;
    return {};
}

AudioHardwareListenerRegistration FakeAudioHardware::addDeviceListListener(QObject *context,
                                                                           std::function<void()> callback)
{
    AudioHardwareListenerRegistration registration;
    // The listener is registered even when an add status is scripted, so the registration carries
    // both an id and the error, and listenerCount includes it.
    registration.id = listeners_.add(context, std::move(callback));
    std::lock_guard lock(mutex_);
    if (listenerAddStatus_ != 0)
        registration.error = AudioHardwareError{listenerAddStatus_};
    return registration;
}

Outcome<AudioHardwareError> FakeAudioHardware::removeDeviceListListener(quint64 id)
{
    {
        std::lock_guard lock(mutex_);
        // A scripted remove failure returns before anything is removed, so the listener stays
        // registered and is still called by notifyDeviceListChanged.
        if (listenerRemoveStatus_ != 0)
            return failure(AudioHardwareError{listenerRemoveStatus_});
    }
    // An id that is not, or no longer, registered answers noSuchDevice.
    if (!listeners_.remove(id))
        return failure(AudioHardwareError{noSuchDevice});
    return {};
}

} // namespace quillora
