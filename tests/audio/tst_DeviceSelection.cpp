/*
 * Checks the two readers of the stored device choice against a scripted audio system that holds
 * one input and one output. init() builds a fresh ScriptedAudioSystem for each test, so
 * preferences and hardware start the same every time, and cleanup() destroys it. The input cases
 * store an input UID, capture trace output while logSelectedInputDevice runs, and compare only the
 * lines that begin with the selection prefix. The output case resolves UIDs on the test thread and
 * on a short-lived worker thread, both before and after the device is removed.
 */
#include "ScriptedAudioSystem.h"
#include "audio/InputDeviceSelection.h"
#include "audio/OutputDeviceSelection.h"
#include "platform/testing/CapturingTraceSink.h"

#include <QThread>
#include <QtTest>

#include <optional>

using namespace quillora;

// The readers of the stored device choice that the recorder and playback
// call: the input's trace line and the output's live device id.
class TestDeviceSelection : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScriptedAudioSystem> system;

    // Runs resolveOutputDeviceID on a fresh QThread and blocks until it ends. The lambda captures
    // found by reference, which works because wait() returns only after the thread function has
    // finished, so found is written before it is read and before the local goes out of scope.
    static std::optional<AudioDeviceID> resolveOnAnotherThread(const QString &uid)
    {
        std::optional<AudioDeviceID> found;
        QThread *thread = QThread::create([&] { found = resolveOutputDeviceID(uid); });
        thread->start();
        thread->wait();
        // The thread has finished by now and was created without a parent, so it is deleted here
        // directly.
        delete thread;
        return found;
    }

private slots:
    void init()
    {
        system = std::make_unique<test::ScriptedAudioSystem>();
        // Device 1 is the only input and device 2 the only output. The UIDs desk-mic and monitors
        // are what the data rows store.
        system->hardware->addDevice(FakeAudioHardware::input(1, QStringLiteral("desk-mic"), QStringLiteral("Desk Mic")));
        system->hardware->addDevice(
            FakeAudioHardware::output(2, QStringLiteral("monitors"), QStringLiteral("Studio Monitors")));
    }
    void cleanup() { system.reset(); }

    void theInputLineNamesTheDeviceARecordingWillUse_data()
    {
        QTest::addColumn<QString>("stored");
        // When givenList is true, an empty device list is passed instead of letting the function
        // enumerate devices itself.
        QTest::addColumn<bool>("givenList");
        QTest::addColumn<QString>("line");
        const QString prefix = QStringLiteral("Input device selection (AudioRecorder.beginRecording): ");
        QTest::newRow("nothing stored") << QString() << false << prefix + "system default input";
        QTest::newRow("found by a fresh enumeration")
            << QStringLiteral("desk-mic") << false << prefix + "uid=desk-mic, name=Desk Mic";
        QTest::newRow("unplugged")
            << QStringLiteral("gone-mic") << false
            << prefix + "saved UID not found among input devices, uid=gone-mic; recording will use system default "
                        "unless explicitly routed";
        // The caller's list is used as it is, even when it is empty.
        QTest::newRow("an empty list given")
            << QStringLiteral("desk-mic") << true
            << prefix + "saved UID not found among input devices, uid=desk-mic; recording will use system default "
                        "unless explicitly routed";
        // An output is no input.
        QTest::newRow("an output's UID")
            << QStringLiteral("monitors") << false
            << prefix + "saved UID not found among input devices, uid=monitors; recording will use system default "
                        "unless explicitly routed";
    }
    void theInputLineNamesTheDeviceARecordingWillUse()
    {
        QFETCH(QString, stored);
        QFETCH(bool, givenList);
        QFETCH(QString, line);
        system->preferences->setString(PreferenceKey::inputDeviceUID, stored);
        ScopedTraceCapture capture;
        // Passing std::nullopt makes the function enumerate devices itself. An engaged optional,
        // here an empty list, is searched as given, which is why desk-mic is then reported as not
        // found.
        logSelectedInputDevice(QStringLiteral("AudioRecorder.beginRecording"),
                               givenList ? std::optional(QList<AudioDeviceInfo>{}) : std::nullopt);
        // The enumeration writes lines of its own.
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("Input device selection")), QStringList{line});
    }

    void theOutputResolvesToALiveDeviceOnAnyThread()
    {
        // Device 2 resolves by its UID on both threads, and an unknown UID gives an empty optional
        // rather than any id.
        QCOMPARE(resolveOutputDeviceID(QStringLiteral("monitors")), std::optional<AudioDeviceID>(2));
        QCOMPARE(resolveOnAnotherThread(QStringLiteral("monitors")), std::optional<AudioDeviceID>(2));
        QCOMPARE(resolveOutputDeviceID(QStringLiteral("unplugged")), std::optional<AudioDeviceID>());
        QCOMPARE(resolveOnAnotherThread(QStringLiteral("unplugged")), std::optional<AudioDeviceID>());

        // Unplugged since: neither path answers with the stale id.
        system->hardware->removeDevice(2);
        // After the removal, the lookup must reflect the current hardware list, not an earlier
        // answer for the same UID.
        QCOMPARE(resolveOutputDeviceID(QStringLiteral("monitors")), std::optional<AudioDeviceID>());
        QCOMPARE(resolveOnAnotherThread(QStringLiteral("monitors")), std::optional<AudioDeviceID>());
    }
};

QTEST_GUILESS_MAIN(TestDeviceSelection)
#include "tst_DeviceSelection.moc"
