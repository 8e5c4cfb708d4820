#include "platform/files/OrderedDiskWork.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <mutex>
#include <thread>

using namespace quillora;

class TestOrderedDiskWork : public QObject {
    Q_OBJECT

private slots:
    void workRunsInTheOrderItWasPostedWhateverThreadPostedIt()
    {
        // A gate holds what comes after it until the work it waits for is
        // done elsewhere, and nothing before it: the bytes a pool thread
        // writes come before the note posted next, and an earlier take's
        // flush does not wait for them.
        std::mutex mutex;
        QStringList ran;
        const auto note = [&](const QString &what) {
            return [&, what] {
                std::lock_guard lock(mutex);
                ran.append(what);
            };
        };
        OrderedDiskWork::post(note(QStringLiteral("earlier")));
        std::shared_ptr<OrderedDiskWork::Gate> gate = OrderedDiskWork::postGate();
        OrderedDiskWork::post(note(QStringLiteral("after the gate")));
        std::thread elsewhere([&, gate = std::move(gate)]() mutable {
            // What was posted before the gate runs while it is held.
            for (int tries = 0; tries < 10000; ++tries) {
                {
                    std::lock_guard lock(mutex);
                    if (ran.contains(QStringLiteral("earlier"))) {
                        ran.append(QStringLiteral("elsewhere"));
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Dropping the last reference opens it, as a job the pool
            // never ran does.
            gate.reset();
        });
        elsewhere.join();
        OrderedDiskWork::drain();
        QCOMPARE(ran, (QStringList{"earlier", "elsewhere", "after the gate"}));
    }

    void resultsComeBackOnTheOwnersThreadAndNotToAnOwnerThatWent()
    {
        QObject owner;
        QThread *workThread = nullptr;
        std::optional<int> result;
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
        OrderedDiskWork::post(gone, [] { return 7; }, [&](int) { delivered = true; },
                              [&](int value) { dropped = value; });
        delete gone;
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
