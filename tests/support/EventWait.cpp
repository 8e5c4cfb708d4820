#include "support/EventWait.h"

#include "platform/files/OrderedDiskWork.h"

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
    // A delivered call may queue another one, or work on the disk thread
    // whose outcome comes back as one; a few rounds settle them.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Bounded: work there may wait on a pool thread a test holds.
        (void)OrderedDiskWork::drainFor(2000);
    }
}

} // namespace quillora::test
