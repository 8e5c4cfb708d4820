#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace quillora::test {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QCoreApplication::sendPostedEvents();
    if (condition())
        return true;
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Only wakes the loop when nothing else happens before the deadline.
    QTimer guard;
    guard.setSingleShot(true);
    guard.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    while (!deadline.hasExpired()) {
        guard.start(int(std::max<qint64>(1, deadline.remainingTime())));
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, 0);
        if (condition())
            return true;
    }
    return condition();
}

bool pollUntil(const std::function<bool()> &condition, int timeoutMs, int intervalMs)
{
    QTimer tick;
    tick.start(intervalMs);
    return waitUntil(condition, timeoutMs);
}

void processPendingEvents()
{
    // A delivered call may queue another one; a few rounds settle them.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace quillora::test
