#include "platform/system/Clock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace quillora {

namespace {

class SystemTimer final : public ClockTimer {
public:
    SystemTimer()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
    }
    void start(std::chrono::milliseconds interval) override
    {
        timer_.setSingleShot(!isRepeating());
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    SystemClock() { monotonic_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::milliseconds elapsed() const override
    {
        return std::chrono::milliseconds(monotonic_.elapsed());
    }
    std::unique_ptr<ClockTimer> createTimer() override { return std::make_unique<SystemTimer>(); }

private:
    QElapsedTimer monotonic_;
};

// Owns a one-shot timer for as long as its context lives.
class SingleShotHolder final : public QObject {
public:
    SingleShotHolder(QObject *context, std::unique_ptr<ClockTimer> timer)
        : QObject(context), timer_(std::move(timer))
    {
    }
    ClockTimer &timer() { return *timer_; }

private:
    std::unique_ptr<ClockTimer> timer_;
};

} // namespace

void Clock::singleShot(std::chrono::milliseconds delay, QObject *context,
                       std::function<void()> callback)
{
    // The holder must live on the context's thread to die with the context;
    // from any other thread, the call is made over there first.
    if (context->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(
            context,
            [this, delay, context, callback = std::move(callback)]() mutable {
                singleShot(delay, context, std::move(callback));
            },
            Qt::QueuedConnection);
        return;
    }
    auto *holder = new SingleShotHolder(context, createTimer());
    QPointer<SingleShotHolder> guard(holder);
    holder->timer().setCallback([guard, callback = std::move(callback)] {
        if (!guard)
            return;
        guard->timer().stop();
        // The holder goes on the next turn: the callback may destroy the
        // context, and with it the holder, while this runs.
        guard->deleteLater();
        callback();
    });
    holder->timer().start(delay);
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace quillora
