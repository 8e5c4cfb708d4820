#include "platform/audio/DeviceListListeners.h"

#include <QObject>

#include <algorithm>

namespace quillora {

namespace {

// One listener's link to its context. It belongs to no thread (it never
// receives anything), so it may be destroyed on any thread.
class DeviceListRelay final : public QObject {
    Q_OBJECT

public:
    DeviceListRelay() { moveToThread(nullptr); }

signals:
    void deviceListChanged();
};

} // namespace

DeviceListListeners::DeviceListListeners() = default;
DeviceListListeners::~DeviceListListeners() = default;

quint64 DeviceListListeners::add(QObject *context, std::function<void()> callback)
{
    auto relay = std::make_shared<DeviceListRelay>();
    if (context)
        QObject::connect(relay.get(), &DeviceListRelay::deviceListChanged, context, std::move(callback));
    std::lock_guard lock(mutex_);
    const quint64 id = nextId_++;
    listeners_.push_back({id, std::move(relay)});
    return id;
}

bool DeviceListListeners::remove(quint64 id)
{
    std::shared_ptr<QObject> relay; // released after the lock
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(listeners_.begin(), listeners_.end(), [id](const Listener &listener) { return listener.id == id; });
    if (found == listeners_.end())
        return false;
    relay = std::move(found->relay);
    listeners_.erase(found);
    return true;
}

int DeviceListListeners::count() const
{
    std::lock_guard lock(mutex_);
    return int(listeners_.size());
}

void DeviceListListeners::notify()
{
    std::vector<quint64> ids;
    {
        std::lock_guard lock(mutex_);
        for (const Listener &listener : listeners_)
            ids.push_back(listener.id);
    }
    // Looked up one by one, and called unlocked: a callback may remove a
    // listener (its own included) or add one.
    for (const quint64 id : ids) {
        std::shared_ptr<QObject> relay;
        {
            std::lock_guard lock(mutex_);
            const auto found = std::find_if(listeners_.cbegin(), listeners_.cend(),
                                            [id](const Listener &listener) { return listener.id == id; });
            if (found == listeners_.cend())
                continue;
            relay = found->relay;
        }
        emit static_cast<DeviceListRelay *>(relay.get())->deviceListChanged();
    }
}

} // namespace quillora

#include "DeviceListListeners.moc"
