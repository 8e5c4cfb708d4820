/*
 * Simulated time: elapsed_ is monotonic time moved only by advance calls, and now() adds it and a
 * wall offset to the start moment. Each FakeTimer owns an Entry registered in the clock's list;
 * the clock scans that list for the earliest due active entry and fires it, and whichever of clock
 * and timer is destroyed first unlinks itself from the other.
 */
#include "platform/testing/FakeClock.h"

#include <algorithm>
#include <limits>

namespace quillora {

struct FakeClock::Entry {
    class FakeTimer *timer = nullptr;
    bool active = false;
    std::chrono::milliseconds due{0};
    std::chrono::milliseconds interval{0};
    // Ties between equal due times go to the lower order, the timer started or rescheduled
    // earlier.
    quint64 order = 0;
};

class FakeTimer final : public ClockTimer {
public:
    explicit FakeTimer(FakeClock *clock) : clock_(clock)
    {
        entry_.timer = this;
        clock_->timers_.push_back(&entry_);
    }
    ~FakeTimer() override
    {
        if (!clock_)
            return;
        auto &list = clock_->timers_;
        list.erase(std::remove(list.begin(), list.end(), &entry_), list.end());
    }
    void start(std::chrono::milliseconds interval) override
    {
        if (!clock_)
            return;
        entry_.active = true;
        entry_.interval = interval;
        // Starting again reschedules from the current time: started at 300 ms with 100 ms, it
        // falls due at 400 ms.
        entry_.due = clock_->elapsed_ + interval;
        entry_.order = ++clock_->sequence_;
    }
    void stop() override { entry_.active = false; }
    bool isActive() const override { return entry_.active; }
    void trigger() { fire(); }
    // The clock went first: the timer stays inert.
    void detach()
    {
        clock_ = nullptr;
        entry_.active = false;
    }

private:
    FakeClock *clock_;
    FakeClock::Entry entry_;
};

FakeClock::FakeClock(QDateTime start) : start_(std::move(start)) {}

FakeClock::~FakeClock()
{
    for (Entry *entry : timers_)
        entry->timer->detach();
}

QDateTime FakeClock::now() const
{
    return start_.addMSecs((elapsed_ + wallOffset_).count());
}

std::unique_ptr<ClockTimer> FakeClock::createTimer()
{
    return std::make_unique<FakeTimer>(this);
}

FakeClock::Entry *FakeClock::nextDue(std::chrono::milliseconds limit) const
{
    Entry *best = nullptr;
    for (Entry *entry : timers_) {
        if (!entry->active || entry->due > limit)
            continue;
        if (!best || entry->due < best->due || (entry->due == best->due && entry->order < best->order))
            best = entry;
    }
    return best;
}

void FakeClock::fireEntry(Entry *entry)
{
    elapsed_ = std::max(elapsed_, entry->due);
    if (entry->timer->isRepeating()) {
        // A repeating timer moves on by its interval, but by at least 1 ms, so a zero interval
        // cannot fire forever at one instant; a 100 ms timer started at 0 fires at 100 and 200
        // during advance(250), which leaves elapsed at 250.
        entry->due += std::max(entry->interval, std::chrono::milliseconds(1));
        entry->order = ++sequence_;
    } else {
        entry->active = false;
    }
    // The callback may destroy the timer; nothing touches the entry after it.
    entry->timer->trigger();
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const auto target = elapsed_ + by;
    // The list is scanned again after each firing, so timers that a callback starts and that fall
    // due within the target fire too.
    while (Entry *entry = nextDue(target))
        fireEntry(entry);
    elapsed_ = target;
}

bool FakeClock::advanceToNextTimer()
{
    // With no upper limit any active timer qualifies, and time jumps straight to its due time.
    Entry *entry = nextDue(std::chrono::milliseconds(std::numeric_limits<qint64>::max()));
    if (!entry)
        return false;
    fireEntry(entry);
    return true;
}

void FakeClock::setNow(const QDateTime &now)
{
    // Chosen so that start plus elapsed plus offset equals `now`: with elapsed at 1000 ms and
    // `now` 5000 ms after start the offset is 4000, and a later advance(500) reads 5500 ms after
    // start.
    wallOffset_ = std::chrono::milliseconds(start_.msecsTo(now)) - elapsed_;
}

int FakeClock::activeTimerCount() const
{
    return int(std::count_if(timers_.begin(), timers_.end(), [](const Entry *e) { return e->active; }));
}

} // namespace quillora
