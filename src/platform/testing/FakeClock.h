#pragma once

#include "platform/system/Clock.h"

#include <QDateTime>

#include <chrono>
#include <memory>
#include <vector>

namespace quillora {

// A clock that only moves when a test says so. Timers fire inside advance(),
// in order of their due time, with now() set to that time.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override { return elapsed_; }
    std::unique_ptr<ClockTimer> createTimer() override;

    // Moves time forward, firing every timer that falls due on the way,
    // including timers started by the callbacks themselves.
    void advance(std::chrono::milliseconds by);
    // Moves to the next due timer and fires it; false when none is active.
    bool advanceToNextTimer();
    // Sets the wall clock without touching monotonic time or timers.
    void setNow(const QDateTime &now);

    int activeTimerCount() const;

private:
    friend class FakeTimer;
    struct Entry;
    Entry *nextDue(std::chrono::milliseconds limit) const;
    void fireEntry(Entry *entry);

    QDateTime start_;
    std::chrono::milliseconds elapsed_{0};
    std::chrono::milliseconds wallOffset_{0};
    quint64 sequence_ = 0;
    std::vector<Entry *> timers_;
};

} // namespace quillora
