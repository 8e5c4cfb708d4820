#include "platform/Background.h"

#include <QThread>
#include <QtTest>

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
        QTRY_COMPARE(result, 42);
        QVERIFY(workThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
    }

    void nothingComesBackToAnOwnerThatIsGone()
    {
        auto *owner = new QObject;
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
        QThreadPool::globalInstance()->waitForDone(); // the worker has posted, or not
        QCoreApplication::sendPostedEvents(); // deliver any stray queued call
        QVERIFY(!delivered);
    }

    void theContinuationMayDestroyItsOwner()
    {
        auto *owner = new QObject;
        QPointer<QObject> guard(owner);
        runInBackground(owner, BackgroundPriority::UserInitiated, [] {}, [owner] { delete owner; });
        QTRY_VERIFY(guard.isNull());
    }

    void cancellationIsSharedBetweenCopies()
    {
        CancellationToken token;
        const CancellationToken copy = token;
        QVERIFY(!copy.isCancelled());
        token.cancel();
        QVERIFY(copy.isCancelled());
    }
};

QTEST_GUILESS_MAIN(TestBackground)
#include "tst_Background.moc"
