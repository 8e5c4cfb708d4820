#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/system/Clock.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace quillora {

// The audio devices of a PulseAudio server (or PipeWire's PulseAudio
// service), through libpulse.
//
// A device is a sink (one output stream) or a source (one input stream).
// Monitor sources, which only echo a sink, have no input stream and so are
// never inputs. The UID is the sink's or source's name, the display name its
// description. Sinks and sources are numbered apart by the server, and index
// 0 is a real device, so a device id is the index + 1, with the top bit set
// for sources.
//
// libpulse runs on a thread of its own. A call waits for its answer for at
// most requestTimeout; a server that does not answer in time is treated as
// gone. When the connection ends (server restart, time-out) the listeners
// hear of it, calls fail at once, and a new connection is tried every
// reconnectDelay (on the given clock, on this object's thread) until one
// succeeds; the listeners then hear of that as well.
class PulseAudioHardware final : public QObject, public AudioHardware {
    Q_OBJECT

public:
    struct Options {
        // A server address as libpulse takes it ("unix:/path"); empty = the
        // environment's server.
        QString server;
        std::chrono::milliseconds requestTimeout{2000};
        std::chrono::milliseconds reconnectDelay{1000};
        Clock *clock = nullptr; // nullptr = Clock::system()
    };

    PulseAudioHardware();
    explicit PulseAudioHardware(Options options);
    ~PulseAudioHardware() override;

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

    // The device ids of a server's sink or source index.
    static AudioDeviceID sinkDeviceID(quint32 index);
    static AudioDeviceID sourceDeviceID(quint32 index);
    // The sink index a device id names; nothing for a source or no device.
    static std::optional<quint32> sinkIndex(AudioDeviceID device);

private:
    struct Impl;
    void connectionReady();
    void connectionLost();
    void notifyListeners();
    void reconnect();

    std::unique_ptr<Impl> d;
};

} // namespace quillora
