/*
 * Tests the ordered disk-work queue. Lanes made by Lane::make run what is posted to them in
 * posting order, whichever thread posted it. A lane's own drain or drainFor waits for that lane
 * alone, while the static OrderedDiskWork::drain and drainFor wait for every lane. The static post
 * runs work off the calling thread and hands the result back through an owner QObject, or to a
 * separate callback once that owner is deleted. The last test runs a helper program that quits
 * with disk work queued, then checks the file that work wrote.
 */
#include "platform/files/OrderedDiskWork.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quillora;

class TestOrderedDiskWork : public QObject {
    Q_OBJECT

private slots:
    void workRunsInTheOrderItWasPostedWhateverThreadPostedIt()
    {
        const auto lane = OrderedDiskWork::Lane::make();
        std::mutex mutex;
        QStringList ran;
        // note builds a job that appends its label under the mutex; the label is captured by value
        // because the QString argument is gone by the time the job runs.
        const auto note = [&](const QString &what) {
            return [&, what] {
                std::lock_guard lock(mutex);
                ran.append(what);
            };
        };
        lane->post(note(QStringLiteral("first")));
        // The thread is joined before the third post, so the posting order is fixed as first,
        // second, third, and the check shows the lane keeps it across posting threads.
        std::thread([&] { lane->post(note(QStringLiteral("second, from another thread"))); }).join();
        lane->post(note(QStringLiteral("third")));
        // drain blocks until all three jobs have run, so ran is read here without taking the lock.
        lane->drain();
        QCOMPARE(ran, (QStringList{"first", "second, from another thread", "third"}));
    }

    // An owner that waits for its lane waits for its own work only: another
    // lane held up (a large take flushed for another window) holds nothing
    // of it. Waiting for every lane waits for that one too.
    void aLaneWaitsForItsOwnWorkOnly()
    {
        const auto busy = OrderedDiskWork::Lane::make();
        const auto mine = OrderedDiskWork::Lane::make();
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        // This job keeps the busy lane stuck until open is set further down.
        busy->post([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open; });
        });
        std::atomic<bool> done{false};
        mine->post([&] { done = true; });
        // Succeeds while busy is still stuck, which shows a lane's wait covers only its own work.
        QVERIFY(mine->drainFor(60000));
        QVERIFY(done);
        QVERIFY(!busy->isIdle());
        // The all-lanes wait includes busy, so with a limit of 50 it gives up and returns false.
        QVERIFY(!OrderedDiskWork::drainFor(50));
        {
            std::lock_guard lock(mutex);
            // open is set under the mutex so the waiting job's predicate cannot miss it between
            // its check and its wait.
            open = true;
        }
        released.notify_all();
        OrderedDiskWork::drain();
        QVERIFY(busy->isIdle());
    }

    // Work posted to a lane whose owner went runs all the same, in order.
    void aLaneLetGoOfStillRunsWhatItHolds()
    {
        std::mutex mutex;
        QStringList ran;
        {
            const auto lane = OrderedDiskWork::Lane::make();
            for (int job = 0; job < 5; ++job)
                lane->post([&, job] {
                    // The sleep makes it likely that jobs are still queued when the lane handle is
                    // released at the end of the scope.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    std::lock_guard lock(mutex);
                    ran.append(QString::number(job));
                });
        }
        // No handle to the lane remains here, so only the all-lanes drain can wait for its jobs.
        OrderedDiskWork::drain();
        QCOMPARE(ran, (QStringList{"0", "1", "2", "3", "4"}));
    }

    void resultsComeBackOnTheOwnersThreadAndNotToAnOwnerThatWent()
    {
        QObject owner;
        QThread *workThread = nullptr;
        std::optional<int> result;
        // The work returns 41 off-thread and the result callback stores 42; QTRY_COMPARE spins the
        // event loop so delivery on this thread can happen.
        OrderedDiskWork::post(
            &owner,
            [&workThread] {
                workThread = QThread::currentThread();
                return 41;
            },
            [&](int value) { result = value + 1; });
        QTRY_COMPARE(result, std::optional<int>(42));
        QVERIFY(workThread != QThread::currentThread());

        auto *gone = new QObject;
        bool delivered = false;
        std::optional<int> dropped;
        // The fourth callable gets the result when the owner no longer exists.
        OrderedDiskWork::post(gone, [] { return 7; }, [&](int) { delivered = true; },
                              [&](int value) { dropped = value; });
        delete gone;
        // Draining makes sure the work has run; with the owner deleted, 7 goes to the dropped
        // callback and the delivery callback is never called.
        OrderedDiskWork::drain();
        QTRY_COMPARE(dropped, std::optional<int>(7));
        QVERIFY(!delivered);
    }

    // A quit that comes while the disk thread is busy runs everything
    // queued behind what it is doing, in order, before the process ends.
    void workQueuedAtQuitAllRunsBeforeTheProcessEnds()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("done"));
        QProcess process;
        // The helper gets the output file and a count of 5; each queued job is expected to add one
        // line, giving 1 to 5 in order.
        process.start(QStringLiteral(QUILLORA_QUIT_WITH_DISK_WORK_QUEUED), {file, QStringLiteral("5")});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());
        QFile done(file);
        QVERIFY2(done.open(QIODevice::ReadOnly), "nothing queued ran");
        QCOMPARE(done.readAll(), QByteArray("1\n2\n3\n4\n5\n"));
    }
};

QTEST_GUILESS_MAIN(TestOrderedDiskWork)
#include "tst_OrderedDiskWork.moc"
