/*
 * Exercises the fake clock's timers and single shots against time that moves only when advance is
 * called, and checks that the system clock delivers on the Qt event loop and reads in UTC. A fake
 * timer fires only once an advance passes its due time, in due order, with ties in the order they
 * were started, and inside each callback now and elapsed read that timer's due time. Restarting a
 * timer moves its due time on; stopping or destroying it cancels it. A single shot is dropped with
 * its context, and it may delete that context itself.
 */
#include "platform/system/Clock.h"
#include "platform/testing/FakeClock.h"

#include <QtTest>

using namespace quillora;
using namespace std::chrono_literals;

class TestClock : public QObject {
    Q_OBJECT

private slots:
    void fakeTimersFireInDueOrderWithTimeSet()
    {
        FakeClock clock;
        const QDateTime start = clock.now();
        QStringList fired;
        auto late = clock.createTimer();
        auto early = clock.createTimer();
        auto same = clock.createTimer();
        late->setCallback([&] { fired << QStringLiteral("late@%1").arg(start.msecsTo(clock.now())); });
        early->setCallback([&] { fired << QStringLiteral("early@%1").arg(clock.elapsed().count()); });
        same->setCallback([&] { fired << QStringLiteral("same@%1").arg(clock.elapsed().count()); });
        late->start(2000ms);
        early->start(500ms);
        same->start(500ms);
        // 499 ms is one short of the earliest due time, so nothing has fired yet.
        clock.advance(499ms);
        QVERIFY(fired.isEmpty());
        clock.advance(10s);
        // Each callback sees the time it was due, not the 10499 ms the advance ends at.
        QCOMPARE(fired, (QStringList{"early@500", "same@500", "late@2000"}));
        QCOMPARE(clock.elapsed(), 10499ms);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void restartingDebouncesAndStopCancels()
    {
        FakeClock clock;
        int fired = 0;
        auto debounce = clock.createTimer();
        debounce->setCallback([&] { ++fired; });
        for (int i = 0; i < 5; ++i) {
            debounce->start(2s);
            // Each restart comes 1500 ms after the last, before the 2 s is up; the fifth start at
            // 6000 ms is due at 8000 ms, 500 ms past the end of the loop.
            clock.advance(1500ms);
        }
        QCOMPARE(fired, 0);
        clock.advance(500ms);
        QCOMPARE(fired, 1);
        debounce->start(2s);
        // Stopping right after a start cancels it, so a whole minute passes with no firing.
        debounce->stop();
        clock.advance(1min);
        QCOMPARE(fired, 1);
    }

    void timersStartedByCallbacksFireWithinTheSameAdvance()
    {
        FakeClock clock;
        QList<qint64> times;
        auto retry = clock.createTimer();
        int attempts = 0;
        retry->setCallback([&] {
            times << clock.elapsed().count();
            // The delays double, 1000, 2000 and then 4000 ms after each firing, so the four
            // firings come at 1000, 2000, 4000 and 8000 ms, all inside one advance.
            if (++attempts < 4)
                retry->start(std::chrono::milliseconds(1000 << (attempts - 1)));
        });
        retry->start(1000ms);
        clock.advance(1h);
        QCOMPARE(times, (QList<qint64>{1000, 2000, 4000, 8000}));
    }

    void repeatingTimersAndDestroyedTimers()
    {
        FakeClock clock;
        int ticks = 0;
        auto ticker = clock.createTimer();
        ticker->setRepeating(true);
        ticker->setCallback([&] { ++ticks; });
        ticker->start(30ms);
        clock.advance(100ms);
        // Ticks at 30, 60 and 90 ms; a fourth would be due at 120 ms.
        QCOMPARE(ticks, 3);
        // Destroying the timer cancels it, so later advances add no ticks.
        ticker.reset();
        clock.advance(100ms);
        QCOMPARE(ticks, 3);
    }

    void singleShotIsDroppedWithItsContext()
    {
        FakeClock clock;
        int calls = 0;
        auto *kept = new QObject;
        auto *dropped = new QObject;
        clock.singleShot(2s, kept, [&] { ++calls; });
        clock.singleShot(2s, dropped, [&] { calls += 100; });
        // Deleting the context before the due time drops its single shot.
        delete dropped;
        clock.advance(3s);
        QCOMPARE(calls, 1);
        clock.advance(3s);
        QCOMPARE(calls, 1); // once only
        delete kept;
    }

    void singleShotMayDestroyItsOwnContext()
    {
        FakeClock clock;
        auto *context = new QObject;
        QPointer<QObject> guard(context);
        clock.singleShot(1ms, context, [context] { delete context; });
        // The callback deletes its own context during the advance, and the clock copes with that.
        clock.advance(1ms);
        QVERIFY(guard.isNull());
    }

    void systemClockFiresOnTheEventLoop()
    {
        QObject context;
        bool fired = false;
        Clock::system().singleShot(0ms, &context, [&] { fired = true; });
        // Even a zero delay is delivered only once the event loop runs, which QTRY_VERIFY spins.
        QVERIFY(!fired);
        QTRY_VERIFY(fired);
        QVERIFY(Clock::system().now().timeSpec() == Qt::UTC);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_Clock.moc"
