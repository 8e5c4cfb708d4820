/*
 * Wraps one libpulse threaded mainloop and one context. The constructor starts the loop thread and
 * begins connecting, and stateChanged then runs on that thread: it records each context state
 * under stateMutex_, wakes waiters, subscribes once ready, and calls the failure handler. run is
 * how another thread makes a request and waits for it: it waits for readiness, starts an operation
 * under the mainloop lock, and waits on a Completion for at most one timeout. The Completion is
 * finished by the operation's own callback, or by operationStateChanged when the operation is
 * cancelled.
 */
#include "platform/audio/PulseConnection.h"

#include <pulse/error.h>
#include <pulse/subscribe.h>

namespace quillora::pulse {

void Completion::finish(int status)
{
    {
        std::lock_guard lock(mutex_);
        // Only the first finish counts, so a cancellation after the answer does not overwrite its
        // status.
        if (done_)
            return;
        done_ = true;
        status_ = status;
    }
    finished_.notify_all();
}

bool Completion::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // The predicate also catches a finish that happened before the wait began; the result is false
    // only when the deadline passed first.
    return finished_.wait_until(lock, deadline, [this] { return done_; });
}

int Completion::status() const
{
    std::lock_guard lock(mutex_);
    // A completion that was never finished reads as a time-out, which is what run returns when its
    // wait expires.
    return done_ ? status_ : PA_ERR_TIMEOUT;
}

int contextError(pa_context *context)
{
    const int status = context ? pa_context_errno(context) : 0;
    // Falls back to PA_ERR_UNKNOWN so a failed call never yields 0, which means success, even with
    // a null context or a zero errno.
    return status ? status : PA_ERR_UNKNOWN;
}

namespace {

// An operation that ends without its answer (the connection went down)
// finishes its waiter with that.
void operationStateChanged(pa_operation *operation, void *userdata)
{
    if (pa_operation_get_state(operation) == PA_OPERATION_CANCELLED)
        static_cast<Completion *>(userdata)->finish(PA_ERR_CONNECTIONTERMINATED);
}

bool settled(pa_context_state_t state)
{
    // The states a connection attempt ends in; waitUntilReady stops waiting at any of them.
    return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

} // namespace

Connection::Connection(Options options) : options_(std::move(options))
{
    mainloop_ = pa_threaded_mainloop_new();
    // Named before it starts: the loop's thread names itself (naming a
    // running loop renames the calling thread instead).
    if (mainloop_)
        pa_threaded_mainloop_set_name(mainloop_, "quillora-stream");
    // On failure the object still works: FAILED with PA_ERR_INTERNAL makes waitUntilReady fail at
    // once, and a null mainloop_ turns lock and unlock into no-ops and makes run return
    // PA_ERR_BADSTATE.
    if (!mainloop_ || pa_threaded_mainloop_start(mainloop_) < 0) {
        if (mainloop_)
            pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        state_ = PA_CONTEXT_FAILED;
        error_ = PA_ERR_INTERNAL;
        return;
    }
    // The loop thread is already running, so the context is made and connected under its lock;
    // stateChanged may fire as soon as the lock is released.
    Locked locked(*this);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), options_.clientName.constData());
    if (!context_) {
        state_ = PA_CONTEXT_FAILED;
        error_ = PA_ERR_INTERNAL;
        return;
    }
    pa_context_set_state_callback(context_, stateChanged, this);
    const QByteArray server = options_.server.toUtf8();
    if (pa_context_connect(context_, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr)
        < 0) {
        // A failure the state callback did not hear of (a bad address).
        std::lock_guard stateLock(stateMutex_);
        if (!settled(state_)) {
            state_ = PA_CONTEXT_FAILED;
            error_ = contextError(context_);
        }
    }
}

Connection::~Connection()
{
    if (!mainloop_)
        return;
    // Callbacks are cleared under the lock, so the loop thread cannot call into this object during
    // teardown. The loop is stopped only after unlocking, because stopping waits for its thread.
    lock();
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    unlock();
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

void Connection::lock()
{
    if (mainloop_)
        pa_threaded_mainloop_lock(mainloop_);
}

void Connection::unlock()
{
    if (mainloop_)
        pa_threaded_mainloop_unlock(mainloop_);
}

std::chrono::steady_clock::time_point Connection::deadline() const
{
    return std::chrono::steady_clock::now() + options_.timeout;
}

bool Connection::isReady() const
{
    std::lock_guard lock(stateMutex_);
    return state_ == PA_CONTEXT_READY;
}

int Connection::waitUntilReady()
{
    {
        std::unique_lock lock(stateMutex_);
        // The wait lasts at most one timeout from now. A settled state that is not ready returns
        // the stored error.
        if (stateChanged_.wait_until(lock, deadline(), [this] { return settled(state_); })) {
            if (state_ == PA_CONTEXT_READY)
                return 0;
            return error_ ? error_ : PA_ERR_CONNECTIONTERMINATED;
        }
    }
    // A server that does not answer in time is given up, so that the next
    // call fails at once instead of waiting again.
    Locked locked(*this);
    if (context_ && !isReady())
        pa_context_disconnect(context_);
    // Checks again after the disconnect, so a connection that became ready right at the deadline
    // still counts.
    return isReady() ? 0 : PA_ERR_TIMEOUT;
}

void Connection::setFailureHandler(std::function<void()> handler)
{
    Locked locked(*this);
    failureHandler_ = std::move(handler);
}

void Connection::setSubscription(pa_subscription_mask_t mask,
                                 std::function<void(pa_subscription_event_type_t, uint32_t)> handler)
{
    Locked locked(*this);
    subscriptionMask_ = mask;
    subscriptionHandler_ = std::move(handler);
    // Already connected: subscribe now, else once ready.
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(context_, subscriptionEvent, this);
        if (pa_operation *operation = pa_context_subscribe(context_, mask, nullptr, nullptr))
            pa_operation_unref(operation);
    }
}

void Connection::stateChanged(pa_context *context, void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    bool wasReady = false;
    {
        std::lock_guard lock(self->stateMutex_);
        wasReady = self->state_ == PA_CONTEXT_READY;
        self->state_ = state;
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            self->error_ = pa_context_errno(context) ? pa_context_errno(context) : PA_ERR_CONNECTIONTERMINATED;
    }
    self->stateChanged_.notify_all();
    // Subscribes again on every READY. This runs on the loop thread with the lock held, which the
    // setters also take, so the handler and mask are read safely.
    if (state == PA_CONTEXT_READY && self->subscriptionHandler_) {
        pa_context_set_subscribe_callback(context, subscriptionEvent, self);
        if (pa_operation *operation = pa_context_subscribe(context, self->subscriptionMask_, nullptr, nullptr))
            pa_operation_unref(operation);
    }
    // Only a connection that had been ready reports its loss; a first attempt that fails shows up
    // through waitUntilReady instead.
    if (wasReady && (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self->failureHandler_)
        self->failureHandler_();
}

void Connection::subscriptionEvent(pa_context *, pa_subscription_event_type_t event, uint32_t index, void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    if (self->subscriptionHandler_)
        self->subscriptionHandler_(event, index);
}

int Connection::run(Completion &completion, const std::function<pa_operation *(pa_context *)> &start)
{
    // Waiting on the loop thread would block the very thread that must run the operation's
    // callback.
    if (!mainloop_ || pa_threaded_mainloop_in_thread(mainloop_))
        return PA_ERR_BADSTATE;
    if (const int status = waitUntilReady())
        return status;
    // The deadline is taken after the wait for readiness, so one call can take up to two timeouts.
    const auto until = deadline();
    lock();
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        unlock();
        return PA_ERR_CONNECTIONTERMINATED;
    }
    pa_operation *operation = start(context_);
    if (!operation) {
        const int status = contextError(context_);
        unlock();
        return status;
    }
    // The completion lives with the caller, so this callback may reach it only until it is cleared
    // below.
    pa_operation_set_state_callback(operation, operationStateChanged, &completion);
    unlock();

    const bool finished = completion.waitUntil(until);

    // Callbacks run with the lock held: once it is ours, nothing touches
    // the completion any more.
    lock();
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // By now the callback is cleared, so cancelling finishes nothing, and status() reads
    // PA_ERR_TIMEOUT.
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    unlock();
    return completion.status();
}

} // namespace quillora::pulse
