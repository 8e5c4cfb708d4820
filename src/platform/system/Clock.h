#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace quillora {

// A timer made by a Clock. It fires its callback on the thread that made it,
// once after start() or, when repeating, every interval until stop().
// Destroying it stops it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    // Starts, or restarts from now when already running.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setRepeating(bool repeating) { repeating_ = repeating; }
    bool isRepeating() const { return repeating_; }
    void setCallback(std::function<void()> callback) { callback_ = std::move(callback); }

protected:
    void fire()
    {
        if (callback_)
            callback_();
    }

private:
    bool repeating_ = false;
    std::function<void()> callback_;
};

// Time and timers. Every delay in the application (debounces, retries,
// polling) goes through a Clock, so that tests can run them without waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // The wall-clock time, in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin; never goes back.
    virtual std::chrono::milliseconds elapsed() const = 0;
    virtual std::unique_ptr<ClockTimer> createTimer() = 0;

    // Calls `callback` once after `delay`, unless `context` is destroyed
    // first. The callback runs on the context's thread; called from another
    // thread, the delay starts once that thread's event loop takes the call.
    void singleShot(std::chrono::milliseconds delay, QObject *context,
                    std::function<void()> callback);

    // The real clock, backed by QTimer and the system's clocks.
    static Clock &system();
};

} // namespace quillora
