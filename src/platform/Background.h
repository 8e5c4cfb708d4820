#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace quillora {

// How urgent background work is. Utility work (waveforms, conversions) runs
// on a pool of lowered scheduling priority so it never competes with the
// interface; user-initiated work runs on the ordinary pool.
enum class BackgroundPriority { UserInitiated, Utility };

QThreadPool &backgroundPool(BackgroundPriority priority);

// Lowers the calling thread's scheduling priority once (Linux niceness is per
// thread). Only the utility pool's own threads call it.
void lowerCurrentThreadPriorityOnce();

// A flag that the owner of some background work sets to tell the work that
// its result is no longer wanted. Copies share the flag.
class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic_bool>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic_bool> flag_;
};

namespace detail {

// The link between background work and the object its result goes back to.
// The receiver clears the link when it is destroyed, under the same lock the
// worker holds while posting, so a result is never posted to a dead object.
struct ReplyLink {
    std::mutex mutex;
    QObject *receiver = nullptr;
};

class ReplyReceiver final : public QObject {
public:
    ReplyReceiver(QObject *owner, std::shared_ptr<ReplyLink> link) : QObject(owner), link_(std::move(link))
    {
        std::lock_guard lock(link_->mutex);
        link_->receiver = this;
    }
    ~ReplyReceiver() override
    {
        std::lock_guard lock(link_->mutex);
        link_->receiver = nullptr;
    }

private:
    std::shared_ptr<ReplyLink> link_;
};

// Posts `deliver` to the receiver's thread if the receiver still lives; the
// receiver goes away after delivering.
template <typename Deliver>
void postReply(const std::shared_ptr<ReplyLink> &link, Deliver &&deliver)
{
    std::lock_guard lock(link->mutex);
    QObject *receiver = link->receiver;
    if (!receiver)
        return;
    QMetaObject::invokeMethod(
        receiver,
        [receiver, deliver = std::forward<Deliver>(deliver)]() mutable {
            // `deliver` may destroy the owner, and the receiver with it.
            QPointer<QObject> alive(receiver);
            deliver();
            delete alive.data();
        },
        Qt::QueuedConnection);
}

} // namespace detail

// Runs `work` on a background thread, then `done(result)` on the owner's
// thread (`done()` when the work returns nothing). When the owner is
// destroyed first, `done` is never called. `done` must still check that its
// result is current (an epoch or generation counter) before using it.
// Call from the owner's thread.
template <typename Work, typename Done>
void runInBackground(QObject *owner, BackgroundPriority priority, Work &&work, Done &&done)
{
    auto link = std::make_shared<detail::ReplyLink>();
    new detail::ReplyReceiver(owner, link);
    backgroundPool(priority).start(
        [priority, link, work = std::forward<Work>(work), done = std::forward<Done>(done)]() mutable {
            if (priority == BackgroundPriority::Utility)
                lowerCurrentThreadPriorityOnce();
            using Value = std::invoke_result_t<Work &>;
            if constexpr (std::is_void_v<Value>) {
                work();
                detail::postReply(link, [done = std::move(done)]() mutable { done(); });
            } else {
                Value value = work();
                detail::postReply(link, [done = std::move(done), value = std::move(value)]() mutable {
                    done(std::move(value));
                });
            }
        });
}

} // namespace quillora
