#include "document/LineGenerationQueue.h"
#include "support/EventWait.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace quillora::test;

namespace {

// Records the lines it is run for and keeps each run open until the test
// ends it, as a generation waiting for the service would.
struct HeldActions {
    QList<QUuid> started;
    QList<std::function<void()>> open;

    LineGenerationQueue::Perform perform()
    {
        return [this](const QUuid &lineId, std::function<void()> finished) {
            started.append(lineId);
            open.append(std::move(finished));
        };
    }
    // Ends the oldest open run.
    void finishNext()
    {
        QVERIFY(!open.isEmpty());
        open.takeFirst()();
    }
};

QList<QUuid> ids(int count)
{
    QList<QUuid> made;
    for (int i = 0; i < count; ++i)
        made.append(QUuid::createUuid());
    return made;
}

} // namespace

class TestLineGenerationQueue : public QObject {
    Q_OBJECT

private slots:
    void linesAddedAtTheFrontRunNextAndTheLoopNeverFlickersIdle()
    {
        LineGenerationQueue queue;
        QSignalSpy activity(&queue, &LineGenerationQueue::isActiveChanged);
        HeldActions actions;
        const QList<QUuid> line = ids(4); // A B C D
        queue.enqueue({line[0], line[1]}, false, actions.perform());
        QVERIFY(queue.isActive());
        QVERIFY(actions.started.isEmpty()); // the worker starts on the next turn
        processPendingEvents();
        QCOMPARE(actions.started, QList<QUuid>{line[0]});
        QCOMPARE(queue.activeLineId(), line[0]);

        queue.enqueue({line[2], line[3]}, true, actions.perform());
        QCOMPARE(queue.pendingLineIds(), (QList<QUuid>{line[2], line[3], line[1]}));
        for (int i = 0; i < 4; ++i) {
            actions.finishNext();
            processPendingEvents();
        }
        QCOMPARE(actions.started, (QList<QUuid>{line[0], line[2], line[3], line[1]}));
        QVERIFY(!queue.isActive());
        QVERIFY(!queue.hasWorker());
        QVERIFY(!queue.activeLineId());
        QCOMPARE(activity.count(), 2); // true once, false once
    }

    void aLineWaitingOrRunningIsNotQueuedAgainUntilItsRunEnds()
    {
        LineGenerationQueue queue;
        HeldActions actions;
        const QList<QUuid> line = ids(2);
        queue.enqueue({line[0], line[1]}, false, actions.perform());
        processPendingEvents();
        QSignalSpy activity(&queue, &LineGenerationQueue::isActiveChanged);
        queue.enqueue({line[0], line[1]}, true, actions.perform());
        queue.enqueue({}, false, actions.perform());
        QCOMPARE(queue.pendingLineIds(), QList<QUuid>{line[1]});
        QCOMPARE(activity.count(), 0);

        actions.finishNext();
        actions.finishNext();
        QVERIFY(!queue.isActive());
        queue.enqueue({line[0]}, false, actions.perform());
        QVERIFY(queue.isActive());
        processPendingEvents();
        QCOMPARE(actions.started, (QList<QUuid>{line[0], line[1], line[0]}));
    }

    void actionsThatEndAtOnceRunInOneLoopWithoutGrowingTheStack()
    {
        LineGenerationQueue queue;
        int runs = 0;
        QList<QUuid> many = ids(20000);
        queue.enqueue(many, false, [&](const QUuid &, std::function<void()> finished) {
            ++runs;
            finished();
            finished(); // a second call is harmless
        });
        processPendingEvents();
        QCOMPARE(runs, 20000);
        QVERIFY(!queue.isActive());
    }

    void aHeldQueueStartsNoWaitingLineUntilReleasedOrDropped_data()
    {
        QTest::addColumn<bool>("release");
        QTest::newRow("released: the queue goes on") << true;
        QTest::newRow("dropped: the waiting lines go unsent") << false;
    }
    // The running line goes on and ends while held; the worker then waits,
    // still active, with the waiting lines as they were. Dropping them ends
    // the worker there and then, held or not (Finish and Close after the
    // line under way ended while the question was open: the window closes
    // without waiting for the hold to go), and leaves nothing of the pause
    // behind: lines queued next run one at a time.
    void aHeldQueueStartsNoWaitingLineUntilReleasedOrDropped()
    {
        QFETCH(bool, release);
        LineGenerationQueue queue;
        HeldActions actions;
        const QList<QUuid> line = ids(3);
        queue.enqueue(line, false, actions.perform());
        processPendingEvents();
        queue.hold();
        actions.finishNext();
        processPendingEvents();
        QCOMPARE(actions.started, QList<QUuid>{line[0]});
        QVERIFY(queue.isActive());
        QVERIFY(!queue.activeLineId());
        QCOMPARE(queue.pendingLineIds(), (QList<QUuid>{line[1], line[2]}));

        QSignalSpy activity(&queue, &LineGenerationQueue::isActiveChanged);
        if (release) {
            queue.release();
            processPendingEvents();
            QCOMPARE(actions.started, (QList<QUuid>{line[0], line[1]}));
            actions.finishNext();
            actions.finishNext();
            QCOMPARE(actions.started, line);
        } else {
            queue.dropWaiting();
            QVERIFY(queue.isHeld());
            QVERIFY(!queue.isActive());
            QVERIFY(!queue.hasWorker());
            QCOMPARE(activity.count(), 1);
            activity.clear();
            queue.release();
            queue.enqueue({line[1], line[2]}, false, actions.perform());
            processPendingEvents();
            QCOMPARE(actions.started, (QList<QUuid>{line[0], line[1]}));
            actions.finishNext();
            actions.finishNext();
            QCOMPARE(actions.started, line);
        }
        QVERIFY(!queue.isActive());
        QVERIFY(!queue.hasWorker());
        QCOMPARE(activity.count(), release ? 1 : 2);
        // Idle again: a later line starts a worker as ever.
        queue.enqueue({line[0]}, false, actions.perform());
        processPendingEvents();
        QCOMPARE(actions.started.constLast(), line[0]);
        QVERIFY(queue.isActive());
    }

    void stoppingDropsWaitingLinesAndALateEndFindsNothingToContinue()
    {
        auto queue = std::make_unique<LineGenerationQueue>();
        HeldActions actions;
        const QList<QUuid> line = ids(3);
        queue->enqueue(line, false, actions.perform());
        processPendingEvents();
        queue->stop();
        QVERIFY(!queue->isActive());
        QVERIFY(queue->pendingLineIds().isEmpty());
        queue->enqueue({line[2]}, true, actions.perform());
        processPendingEvents();
        actions.finishNext(); // the run that was going on ends after the stop
        processPendingEvents();
        QCOMPARE(actions.started, QList<QUuid>{line[0]});

        // A queue destroyed while a run is open: its end touches nothing.
        auto second = std::make_unique<LineGenerationQueue>();
        second->enqueue({line[1]}, false, actions.perform());
        processPendingEvents();
        second.reset();
        actions.finishNext();
    }

    void anActionMayDestroyItsQueue()
    {
        auto *queue = new LineGenerationQueue;
        bool ran = false;
        queue->enqueue(ids(2), false, [&](const QUuid &, std::function<void()> finished) {
            ran = true;
            delete queue;
            finished();
        });
        processPendingEvents();
        QVERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TestLineGenerationQueue)
#include "tst_LineGenerationQueue.moc"
