#pragma once

#include "platform/Result.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace quillora {

// Identifies one audio device for as long as it exists. 0 is never a device.
using AudioDeviceID = quint32;

enum class AudioScope { Input, Output };

// A failed question to the sound system. status is never 0; the Linux layer
// uses the sound server's error numbers (PA_ERR_*).
struct AudioHardwareError {
    qint32 status = 0;
    QString description() const;
};

template <typename T>
using AudioHardwareResult = Result<T, AudioHardwareError>;

// The result of registering a device-list listener. The registration holds
// even when error is set: the listener then starts hearing changes once the
// sound system can deliver them.
struct AudioHardwareListenerRegistration {
    quint64 id = 0;
    std::optional<AudioHardwareError> error;
};

// The machine's audio devices as the sound system sees them, asked afresh on
// every call (nothing is cached). Every call is safe from any thread; a call
// that needs the sound server waits for it only up to a time-out.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // Every device, inputs and outputs alike, in the system's order.
    virtual AudioHardwareResult<QList<AudioDeviceID>> deviceIDs() = 0;
    // How many streams the device has in the scope; 0 when it has none there.
    virtual AudioHardwareResult<int> streamCount(AudioDeviceID device, AudioScope scope) = 0;
    // The name shown to people.
    virtual AudioHardwareResult<QString> deviceName(AudioDeviceID device) = 0;
    // The persistent identifier that preferences store.
    virtual AudioHardwareResult<QString> deviceUID(AudioDeviceID device) = 0;
    // Whether the device still exists; a device that is gone is a failure.
    virtual AudioHardwareResult<bool> isDeviceAlive(AudioDeviceID device) = 0;

    // The system default input; 0 when there is none.
    virtual AudioHardwareResult<AudioDeviceID> defaultInputDevice() = 0;
    virtual Outcome<AudioHardwareError> setDefaultInputDevice(AudioDeviceID device) = 0;

    // Calls `callback` on `context`'s thread each time a device is added or
    // removed, and when the connection to the sound system is lost or comes
    // back. Nothing is called once `context` is destroyed.
    virtual AudioHardwareListenerRegistration addDeviceListListener(QObject *context,
                                                                    std::function<void()> callback) = 0;
    virtual Outcome<AudioHardwareError> removeDeviceListListener(quint64 id) = 0;

    // The process-wide instance, created on first use (the sound server named
    // by the environment). setShared() replaces it (tests); nullptr restores.
    static AudioHardware &shared();
    static void setShared(std::shared_ptr<AudioHardware> hardware);
};

} // namespace quillora
