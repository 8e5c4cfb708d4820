/*
 * Tests the device-list listener registry, which holds callbacks each tied to a context object and
 * runs them when notify is called. A callback whose context lives on the notifying thread runs at
 * once; one whose context lives on another thread runs later on that thread; one with no context
 * is never run. Callbacks may remove listeners during notify, and removed ones are skipped; remove
 * answers false for an id already gone. The last test makes and destroys contexts on a second
 * thread while the main thread calls notify 20000 times, and checks no callback runs after its
 * context is destroyed.
 */
#include "platform/audio/DeviceListListeners.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace quillora;

class TestDeviceListListeners : public QObject {
    Q_OBJECT

private slots:
    void eachCallbackRunsOnItsContextsThread()
    {
        DeviceListListeners listeners;
        QThread worker;
        // The worker runs an event loop, which calls queued to remote need in order to be
        // delivered.
        worker.start();
        QObject remote;
        remote.moveToThread(&worker);
        QObject local;
        // Atomic, since it is written on the worker and read on this thread.
        std::atomic<QThread *> remoteCalledOn{nullptr};
        QThread *localCalledOn = nullptr;
        listeners.add(&remote, [&] { remoteCalledOn = QThread::currentThread(); });
        listeners.add(&local, [&] { localCalledOn = QThread::currentThread(); });
        listeners.add(nullptr, [] { QFAIL("a listener without a context is never called"); });
        listeners.notify();
        QCOMPARE(localCalledOn, QThread::currentThread()); // at once, on this thread
        // The worker's call arrives later through its event loop, so it is polled for.
        QTRY_COMPARE(remoteCalledOn.load(), &worker);
        worker.quit();
        worker.wait();
    }

    void aCallbackMayRemoveListenersAndRemovedOnesAreNotCalled()
    {
        DeviceListListeners listeners;
        QObject context;
        QStringList calls;
        quint64 second = 0;
        const quint64 first = listeners.add(&context, [&] {
            calls << QStringLiteral("first");
            listeners.remove(second);
        });
        second = listeners.add(&context, [&] { calls << QStringLiteral("second"); });
        listeners.add(&context, [&] {
            calls << QStringLiteral("third");
            listeners.remove(first);
        });
        // first removes second before its turn, so second is skipped; third then removes first,
        // leaving third alone.
        listeners.notify();
        QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
        QCOMPARE(listeners.count(), 1);
        // Removing an id that is already gone answers false.
        QVERIFY(!listeners.remove(second));
        QVERIFY(!listeners.remove(first));
    }

    void contextsDestroyedOnTheirOwnThreadWhileNotificationsFly()
    {
        // Notifications come from one thread while contexts living on another
        // are made and destroyed there; the notifying side never touches a
        // context, and no callback runs after its context is gone.
        DeviceListListeners listeners;
        std::atomic<bool> stop{false};
        std::atomic<int> callsAfterDestruction{0};
        std::atomic<int> calls{0};
        QThread *churn = QThread::create([&] {
            while (!stop) {
                auto alive = std::make_shared<std::atomic<bool>>(true);
                auto *context = new QObject;
                // alive is shared with the callback so the callback itself can tell whether it
                // runs after its context was deleted.
                const quint64 id = listeners.add(context, [alive, &calls, &callsAfterDestruction] {
                    ++calls;
                    if (!*alive)
                        ++callsAfterDestruction;
                });
                // The churn thread runs no event loop of its own, so processEvents is what
                // delivers calls queued to context here.
                QCoreApplication::processEvents(); // takes queued calls, if any
                *alive = false;
                // alive is cleared before the delete, so any call delivered after this point is
                // counted as after destruction.
                delete context;
                QCoreApplication::processEvents();
                // The listener is removed only after its context is gone, so notify must cope with
                // entries whose context is already destroyed.
                listeners.remove(id);
            }
        });
        churn->start();
        for (int i = 0; i < 20000; ++i)
            listeners.notify();
        stop = true;
        churn->wait();
        delete churn;
        QCOMPARE(callsAfterDestruction.load(), 0);
        // Every context has been deleted by now, so this notify has nothing to run.
        listeners.notify(); // contexts gone: nothing is called, nothing breaks
    }
};

QTEST_GUILESS_MAIN(TestDeviceListListeners)
#include "tst_DeviceListListeners.moc"
