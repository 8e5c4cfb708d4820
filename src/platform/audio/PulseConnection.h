#pragma once

#include <QByteArray>
#include <QString>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillora::pulse {

// Something the libpulse thread finishes and another thread waits for, up to
// a deadline. `status` is 0 or a PA_ERR_* number.
class Completion {
public:
    void finish(int status);
    // True once finished; false when the deadline passed first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    int status() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    int status_ = 0;
};

// The context's last error, never 0.
int contextError(pa_context *context);

// One connection to the sound server, on a libpulse thread of its own
// (pa_threaded_mainloop), for the playback and recording streams. The
// connection starts at once and is not made again: a connection that failed
// stays failed. Callbacks registered here run on the libpulse thread with
// the mainloop lock held.
class Connection {
public:
    struct Options {
        QString server; // empty: the environment's server
        QByteArray clientName = "Quillora";
        std::chrono::milliseconds timeout{2000};
    };

    explicit Connection(Options options);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // 0 once the context is ready, else why not; waits for it up to the
    // time-out, after which a connection still being made is given up.
    int waitUntilReady();
    std::chrono::steady_clock::time_point deadline() const;

    // The mainloop lock; everything about the context and its streams is
    // done while holding it (callbacks already do).
    void lock();
    void unlock();
    pa_context *context() const { return context_; }
    bool isReady() const;

    // Called (lock held) when the context fails or ends after it was ready.
    void setFailureHandler(std::function<void()> handler);
    // Subscribes to the given events once the context is ready; the handler
    // runs with the lock held.
    void setSubscription(pa_subscription_mask_t mask,
                         std::function<void(pa_subscription_event_type_t, uint32_t)> handler);

    // Starts an operation with the lock held and waits until `completion`
    // is finished by its callback or the deadline passes; then 0 or the
    // failure's status. An operation that times out is cancelled.
    int run(Completion &completion, const std::function<pa_operation *(pa_context *)> &start);

private:
    static void stateChanged(pa_context *context, void *userdata);
    static void subscriptionEvent(pa_context *context, pa_subscription_event_type_t event, uint32_t index,
                                  void *userdata);

    Options options_;
    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;

    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    pa_context_state_t state_ = PA_CONTEXT_UNCONNECTED;
    int error_ = 0;

    std::function<void()> failureHandler_;
    pa_subscription_mask_t subscriptionMask_ = PA_SUBSCRIPTION_MASK_NULL;
    std::function<void(pa_subscription_event_type_t, uint32_t)> subscriptionHandler_;
};

// The mainloop lock for a scope.
class Locked {
public:
    explicit Locked(Connection &connection) : connection_(connection) { connection_.lock(); }
    ~Locked() { connection_.unlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    Connection &connection_;
};

} // namespace quillora::pulse
