#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillora {

// How urgent background work is, and whether it may wait on a file of the
// user's. Utility work (waveforms, conversions) runs on a pool of lowered
// scheduling priority so it never competes with the interface; user-initiated
// work runs on a pool of a thread per core. Work that reads or writes where
// the user chose (an import's source, an export's destination, a recent
// project's folder) may wait as long as a slow or hung mount does: it runs on
// a pool of its own, sized for waiting rather than for the cores, so it never
// keeps the project's own work (a waveform, a join, a generated take) from
// starting, and one stuck job does not hold up the next one the user starts.
enum class BackgroundPriority { UserInitiated, Utility, OutsideFiles };

QThreadPool &backgroundPool(BackgroundPriority priority);

// Drops the work still queued on every pool and waits for the work that
// runs. Called by itself when the application object goes, before static
// objects are destroyed: work must never outlive the statics it uses (a
// logger, the shared audio files). Safe to call more than once.
void stopBackgroundPools();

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

// One per owner, a child made with its first background work: replies are
// posted to it, so Qt drops those still queued when the owner goes.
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

    const std::shared_ptr<ReplyLink> &link() const { return link_; }

private:
    std::shared_ptr<ReplyLink> link_;
};

// The link to the owner's receiver, made on first use. Owner's thread only.
std::shared_ptr<ReplyLink> replyLinkOf(QObject *owner);

// Posts `deliver` to the receiver's thread if the receiver still lives. When
// the receiver is gone, `deliver`
// is destroyed right here, on the worker's thread, with everything it holds;
// when the receiver goes while the reply is on its way, Qt destroys the
// queued reply on the receiver's thread. So nothing a reply holds may need a
// particular thread to be destroyed.
template <typename Deliver>
void postReply(const std::shared_ptr<ReplyLink> &link, Deliver &&deliver)
{
    std::unique_lock lock(link->mutex);
    QObject *receiver = link->receiver;
    if (!receiver) {
        lock.unlock(); // whatever `deliver` cleans up on destruction runs unlocked
        [[maybe_unused]] Deliver undelivered = std::forward<Deliver>(deliver);
        return;
    }
    QMetaObject::invokeMethod(
        receiver, [deliver = std::forward<Deliver>(deliver)]() mutable { deliver(); }, Qt::QueuedConnection);
}

// Nothing to clean up after a result that was not delivered.
struct KeepResult {
    template <typename... Value>
    void operator()(Value &&...) const
    {
    }
};

// A result on its way to `done`. Destroyed without having been delivered
// (the owner went first), it hands the result to `drop` instead, so what the
// work made (a file, say) is cleaned up whoever ends up destroying it.
template <typename Value, typename Done, typename Drop>
class PendingResult {
public:
    PendingResult(Value value, Done done, Drop drop)
        : value_(std::move(value)), done_(std::move(done)), drop_(std::move(drop))
    {
    }
    PendingResult(PendingResult &&other) noexcept
        : value_(std::exchange(other.value_, std::nullopt)), done_(std::move(other.done_)),
          drop_(std::move(other.drop_))
    {
    }
    PendingResult(const PendingResult &) = delete;
    PendingResult &operator=(const PendingResult &) = delete;
    PendingResult &operator=(PendingResult &&) = delete;
    ~PendingResult()
    {
        if (value_)
            drop_(std::move(*value_));
    }

    void operator()()
    {
        Value value = std::move(*value_);
        value_.reset();
        done_(std::move(value));
    }

private:
    std::optional<Value> value_;
    Done done_;
    Drop drop_;
};

// The same for work that returns nothing: `drop()` runs when `done()` could
// not.
template <typename Done, typename Drop>
class PendingCompletion {
public:
    PendingCompletion(Done done, Drop drop) : done_(std::move(done)), drop_(std::move(drop)) {}
    PendingCompletion(PendingCompletion &&other) noexcept
        : pending_(std::exchange(other.pending_, false)), done_(std::move(other.done_)), drop_(std::move(other.drop_))
    {
    }
    PendingCompletion(const PendingCompletion &) = delete;
    PendingCompletion &operator=(const PendingCompletion &) = delete;
    PendingCompletion &operator=(PendingCompletion &&) = delete;
    ~PendingCompletion()
    {
        if (pending_)
            drop_();
    }

    void operator()()
    {
        pending_ = false;
        done_();
    }

private:
    bool pending_ = true;
    Done done_;
    Drop drop_;
};

// Runs `work` where it is called and sends its value (or, for work that
// makes none, word that it ran) to `link`'s owner with `done` and `drop`.
template <typename Work, typename Done, typename Drop>
void runAndReply(const std::shared_ptr<ReplyLink> &link, Work &work, Done &&done, Drop &&drop)
{
    using Value = std::invoke_result_t<Work &>;
    if constexpr (std::is_void_v<Value>) {
        work();
        postReply(link, PendingCompletion(std::forward<Done>(done), std::forward<Drop>(drop)));
    } else {
        postReply(link, PendingResult<Value, std::decay_t<Done>, std::decay_t<Drop>>(work(), std::forward<Done>(done),
                                                                                     std::forward<Drop>(drop)));
    }
}

} // namespace detail

// Runs `work` on a background thread, then `done(result)` on the owner's
// thread (`done()` when the work returns nothing). When the owner is
// destroyed first, `done` is never called; `drop(result)` (`drop()`) runs
// instead, when given: on the worker's thread when the owner went before the
// work ended, on the owner's thread when it went while the result was on its
// way. So `drop` must be safe on any thread, and so must destroying whatever
// `done` and `drop` hold. `done` must still check that its result is current
// (an epoch or generation counter) before using it. Call from the owner's
// thread.
template <typename Work, typename Done, typename Drop = detail::KeepResult>
void runInBackground(QObject *owner, BackgroundPriority priority, Work &&work, Done &&done, Drop &&drop = {})
{
    std::shared_ptr<detail::ReplyLink> link = detail::replyLinkOf(owner);
    backgroundPool(priority).start([priority, link, work = std::forward<Work>(work), done = std::forward<Done>(done),
                                    drop = std::forward<Drop>(drop)]() mutable {
        if (priority == BackgroundPriority::Utility)
            lowerCurrentThreadPriorityOnce();
        detail::runAndReply(link, work, std::move(done), std::move(drop));
    });
}

} // namespace quillora
