#pragma once

#include <functional>

namespace quillora::test {

// Runs the event loop until `condition` holds, returning as soon as it does;
// false when it still does not hold after `timeoutMs`. For waiting on real
// I/O (the loopback server, the Secret Service), never for a delay: timers of
// the code under test run on a FakeClock.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

// As waitUntil(), for conditions that change without an event reaching this
// thread (a position in audio that plays, a file another process writes):
// looks every `intervalMs`.
bool pollUntil(const std::function<bool()> &condition, int timeoutMs = 10000, int intervalMs = 5);

// Delivers what is already queued on the event loop (queued calls, posted
// events) without waiting for anything new, but for what the disk thread
// (OrderedDiskWork) was asked already and the outcomes it hands back.
void processPendingEvents();

} // namespace quillora::test

// Fails the test when the condition does not come true in time.
#define QUILLORA_WAIT_FOR(condition)                                                       \
    do {                                                                                   \
        if (!::quillora::test::waitUntil([&] { return bool(condition); }))                \
            QFAIL("timed out waiting for: " #condition);                                   \
    } while (false)
