/*
 * Checks runInBackground, where work runs on a pool thread for the given priority and the done
 * closure runs on the owner's thread with its result. An optional drop closure gets the result
 * when the owner is gone. The drop runs on the worker's thread if the owner goes before the work
 * ends, or on the owner's thread if the owner goes while the reply is queued. The tests fix these
 * orders with backgroundPool(priority).waitForDone() and QCoreApplication::sendPostedEvents(). A
 * helper program checks returning from main mid-work, and CancellationToken copies must share
 * cancellation.
 */
#include "platform/system/Background.h"

#include <QProcess>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace quillora;

class TestBackground : public QObject {
    Q_OBJECT

private slots:
    void resultsComeBackOnTheOwnersThread()
    {
        QObject owner;
        QThread *workThread = nullptr;
        QThread *doneThread = nullptr;
        int result = 0;
        runInBackground(&owner, BackgroundPriority::Utility,
                        [&workThread] {
                            workThread = QThread::currentThread();
                            return 41;
                        },
                        [&](int value) {
                            doneThread = QThread::currentThread();
                            result = value + 1;
                        });
        // QTRY_COMPARE spins the event loop until the queued result arrives.
        QTRY_COMPARE(result, 42);
        // The work must run off the test thread and the continuation on it.
        QVERIFY(workThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
    }

    void nothingComesBackToAnOwnerThatIsGone()
    {
        auto *owner = new QObject;
        // The semaphores hold the work running until the owner is deleted, so the deletion happens
        // mid-work.
        QSemaphore started, release;
        bool delivered = false;
        runInBackground(owner, BackgroundPriority::UserInitiated,
                        [&] {
                            started.release();
                            release.acquire();
                            return 1;
                        },
                        [&](int) { delivered = true; });
        started.acquire();
        delete owner;
        release.release();
        backgroundPool(BackgroundPriority::UserInitiated).waitForDone(); // the worker has posted, or not
        QCoreApplication::sendPostedEvents(); // deliver any stray queued call
        QVERIFY(!delivered);
    }

    void whatIsNotDeliveredIsDroppedWhereverTheOwnerWent()
    {
        // The owner goes while the work runs: the result is dropped on the
        // worker's thread, as soon as the work ends.
        {
            auto *owner = new QObject;
            QSemaphore started, release;
            // These are atomics because the drop writes them on a pool thread while the test
            // thread reads them.
            std::atomic<int> dropped{0};
            std::atomic<QThread *> dropThread{nullptr};
            runInBackground(
                owner, BackgroundPriority::UserInitiated,
                [&] {
                    started.release();
                    release.acquire();
                    return 7;
                },
                [](int) { QFAIL("delivered to an owner that is gone"); },
                [&](int value) {
                    dropped = value;
                    dropThread = QThread::currentThread();
                });
            started.acquire();
            delete owner;
            release.release();
            backgroundPool(BackgroundPriority::UserInitiated).waitForDone();
            QCOMPARE(dropped.load(), 7);
            // The drop must run on the worker's thread, not the test thread.
            QVERIFY(dropThread.load() != QThread::currentThread());
        }
        // The owner goes while the result is on its way: dropped on the
        // owner's thread, with the queued reply.
        {
            auto *owner = new QObject;
            int dropped = 0;
            bool delivered = false;
            runInBackground(
                owner, BackgroundPriority::UserInitiated, [] { return 8; }, [&](int) { delivered = true; },
                [&](int value) { dropped = value; });
            backgroundPool(BackgroundPriority::UserInitiated).waitForDone(); // the reply is queued now
            QCOMPARE(dropped, 0);
            delete owner;
            // Deleting the owner runs the drop at once, during the delete.
            QCOMPARE(dropped, 8);
            QCoreApplication::sendPostedEvents();
            QVERIFY(!delivered);
        }
        // Work that returns nothing is dropped too; a delivered result never is.
        {
            auto *owner = new QObject;
            bool dropped = false;
            // Work with no result takes done and drop closures with no argument.
            runInBackground(owner, BackgroundPriority::Utility, [] {}, [] {}, [&] { dropped = true; });
            backgroundPool(BackgroundPriority::Utility).waitForDone();
            delete owner;
            QVERIFY(dropped);
            QObject living;
            int droppedValue = 0;
            int deliveredValue = 0;
            runInBackground(
                &living, BackgroundPriority::UserInitiated, [] { return 9; }, [&](int v) { deliveredValue = v; },
                [&](int v) { droppedValue = v; });
            QTRY_COMPARE(deliveredValue, 9);
            // A delivered result must never also be dropped.
            QCOMPARE(droppedValue, 0);
        }
    }

    void theContinuationMayDestroyItsOwner()
    {
        auto *owner = new QObject;
        QPointer<QObject> guard(owner);
        // The continuation deletes its owner through a raw pointer. The QPointer observes the
        // deletion without dangling.
        runInBackground(owner, BackgroundPriority::UserInitiated, [] {}, [owner] { delete owner; });
        QTRY_VERIFY(guard.isNull());
    }

    // Utility work still tracing when main returns is stopped and waited
    // for before the statics it traces through are destroyed.
    void returningFromMainWhileWorkRunsEndsCleanly()
    {
        for (int run = 0; run < 3; ++run) {
            QProcess process;
            // The macro names a helper program. Each of the three runs must end normally with code
            // 0, and its standard error is shown on failure.
            process.start(QStringLiteral(QUILLORA_RETURN_WHILE_WORKING), QStringList{});
            QVERIFY(process.waitForFinished(30000));
            const QByteArray errors = process.readAllStandardError();
            QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());
        }
    }

    void cancellationIsSharedBetweenCopies()
    {
        CancellationToken token;
        const CancellationToken copy = token;
        QVERIFY(!copy.isCancelled());
        token.cancel();
        // A cancel on the original is seen through the const copy.
        QVERIFY(copy.isCancelled());
    }
};

QTEST_GUILESS_MAIN(TestBackground)
#include "tst_Background.moc"
