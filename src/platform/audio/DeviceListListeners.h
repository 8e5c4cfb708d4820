#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace quillora {

// The device-list listeners of an AudioHardware. Each callback runs on its
// context's thread: called directly when notify() runs there, else queued to
// it. A context is never touched from another thread, so one that is being
// destroyed on its own thread while notify() runs elsewhere is safe: Qt
// drops the connection, and any call already queued, with the context.
// Every member is safe from any thread.
class DeviceListListeners {
public:
    DeviceListListeners();
    ~DeviceListListeners();
    DeviceListListeners(const DeviceListListeners &) = delete;
    DeviceListListeners &operator=(const DeviceListListeners &) = delete;

    // Registers `callback` for `context` (a null context is never called).
    quint64 add(QObject *context, std::function<void()> callback);
    // False when no listener has the id.
    bool remove(quint64 id);
    int count() const;
    // Calls every listener registered now, in order; one removed by an
    // earlier callback is not called.
    void notify();

private:
    struct Listener {
        quint64 id = 0;
        std::shared_ptr<QObject> relay; // whose signal reaches the context
    };

    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    quint64 nextId_ = 1;
};

} // namespace quillora
