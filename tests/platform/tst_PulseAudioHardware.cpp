/*
 * Tests PulseAudioHardware against sound servers: the test environment's default server, and
 * private servers started per test through PrivatePulseServer with a list of modules. Devices are
 * found by UID through devicesByUID, since their numeric ids come from the hardware object.
 * Options let a test give a server address, a request timeout, a reconnect delay and a FakeClock
 * whose advance ends that delay. The tests cover device descriptions, switching the default input,
 * device-list listeners, reconnecting after a server stops, giving up on a socket that never
 * answers, and the name of the loop thread.
 */
#include "platform/audio/PulseAudioHardware.h"
#include "platform/testing/FakeClock.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <pulse/def.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// The UID → id map of everything the server lists.
QHash<QString, AudioDeviceID> devicesByUID(AudioHardware &hardware)
{
    // An empty map is returned when listing fails, so every later lookup simply finds nothing.
    QHash<QString, AudioDeviceID> byUID;
    const auto ids = hardware.deviceIDs();
    if (!ids)
        return byUID;
    for (const AudioDeviceID id : *ids) {
        // Devices whose UID cannot be read are left out of the map.
        if (const auto uid = hardware.deviceUID(id))
            byUID.insert(*uid, id);
    }
    return byUID;
}

} // namespace

class TestPulseAudioHardware : public QObject {
    Q_OBJECT

private slots:
    void describesTheServersSinksAndSources()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        PulseAudioHardware hardware;
        const auto byUID = devicesByUID(hardware);

        struct Expected {
            const char *uid;
            std::optional<QString> name;
            int inputs;
            int outputs;
        };
        // The devices the environment's server must list; a nullopt name means the name is not
        // checked.
        const Expected expected[] = {
            {"quillora_test_sink_a", QStringLiteral("Quillora Test Output A"), 0, 1},
            {"quillora_test_sink_b", QStringLiteral("Quillora Test Output B"), 0, 1},
            {"quillora_test_source", QStringLiteral("Quillora Test Input"), 1, 0},
            // A monitor only echoes its sink: it is no input.
            {"quillora_test_sink_a.monitor", std::nullopt, 0, 0},
        };
        QSet<AudioDeviceID> seen;
        for (const Expected &device : expected) {
            const QString uid = QString::fromLatin1(device.uid);
            QVERIFY2(byUID.contains(uid), device.uid);
            const AudioDeviceID id = byUID.value(uid);
            QVERIFY(id != 0);
            // seen catches two UIDs that map to one id.
            QVERIFY2(!seen.contains(id), device.uid);
            seen.insert(id);
            if (device.name)
                QCOMPARE(hardware.deviceName(id).value_or(QString()), *device.name);
            QCOMPARE(hardware.streamCount(id, AudioScope::Input).value_or(-1), device.inputs);
            QCOMPARE(hardware.streamCount(id, AudioScope::Output).value_or(-1), device.outputs);
            QCOMPARE(hardware.isDeviceAlive(id).value_or(false), true);
        }

        // The server numbers sinks and sources apart, both from 0; ids never
        // collide and none is 0.
        const auto sinkZero = hardware.deviceUID(PulseAudioHardware::sinkDeviceID(0));
        const auto sourceZero = hardware.deviceUID(PulseAudioHardware::sourceDeviceID(0));
        QVERIFY(sinkZero && sourceZero);
        QVERIFY(*sinkZero != *sourceZero);

        // 0x7000000 is a sink index no server here uses, so the lookup fails with PA_ERR_NOENTITY.
        const auto gone = hardware.isDeviceAlive(PulseAudioHardware::sinkDeviceID(0x7000000));
        QVERIFY(!gone);
        QCOMPARE(gone.error().status, qint32(PA_ERR_NOENTITY));
        // Id 0 names no device.
        QVERIFY(!hardware.deviceName(0));

        // Any thread may ask.
        const auto fromPool = QtConcurrent::run([&hardware] { return devicesByUID(hardware); }).result();
        QCOMPARE(fromPool.value(QStringLiteral("quillora_test_source")),
                 byUID.value(QStringLiteral("quillora_test_source")));
    }

    void switchesTheDefaultInputAndHearsDeviceChanges()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        // A private server with one sink, two sources and mic_one as the default source.
        PrivatePulseServer server({nullSink(QStringLiteral("out")), nullSource(QStringLiteral("mic_one")),
                                   nullSource(QStringLiteral("mic_two")), setDefaultSource(QStringLiteral("mic_one"))});
        QVERIFY2(server.start(), qPrintable(server.problem()));
        PulseAudioHardware::Options options;
        options.server = server.address();
        PulseAudioHardware hardware(options);
        const auto byUID = devicesByUID(hardware);
        const AudioDeviceID one = byUID.value(QStringLiteral("mic_one"));
        const AudioDeviceID two = byUID.value(QStringLiteral("mic_two"));
        QVERIFY(one != 0 && two != 0);

        QCOMPARE(hardware.defaultInputDevice().value_or(0), one);
        // PipeWire's session manager may still be applying the default the
        // server was started with, and put it back over ours: the switch is
        // given again until it holds, as a user would give it again.
        QVERIFY(QTest::qWaitFor(
            [&] { return hardware.setDefaultInputDevice(two) && hardware.defaultInputDevice().value_or(0) == two; },
            10000));
        // pactl asks the server directly, confirming the switch apart from the class's own reader.
        QCOMPARE(runPactl({QStringLiteral("get-default-source")}, server.address()).value_or(QString()),
                 QStringLiteral("mic_two"));

        // An output cannot be the default input, nor can a device that is gone.
        const auto refused = hardware.setDefaultInputDevice(byUID.value(QStringLiteral("out")));
        // Choosing a sink as the default input is refused with PA_ERR_INVALID.
        QVERIFY(!refused);
        QCOMPARE(refused.error().status, qint32(PA_ERR_INVALID));
        QVERIFY(!hardware.setDefaultInputDevice(PulseAudioHardware::sourceDeviceID(0x7000000)));
        QCOMPARE(runPactl({QStringLiteral("get-default-source")}, server.address()).value_or(QString()),
                 QStringLiteral("mic_two"));

        QObject context;
        int changes = 0;
        // The registration carries an id for removal and an error if adding the listener failed.
        const auto registration = hardware.addDeviceListListener(&context, [&] { ++changes; });
        QVERIFY(!registration.error);
        {
            // The module is loaded on construction; unload removes it inside the scope so the
            // removal can be observed.
            LoadedPulseModule added(nullSource(QStringLiteral("mic_three")), server.address());
            QVERIFY(added.isLoaded());
            // QTRY polls with the event loop running; one module may bring several notifications,
            // hence at least one.
            QTRY_VERIFY(changes >= 1);
            QTRY_VERIFY(devicesByUID(hardware).contains(QStringLiteral("mic_three")));
            changes = 0;
            QVERIFY(added.unload());
            QTRY_VERIFY(changes >= 1);
            QVERIFY(!devicesByUID(hardware).contains(QStringLiteral("mic_three")));
        }
        QVERIFY(hardware.removeDeviceListListener(registration.id));
        // A second removal of the same id fails, since it is already gone.
        QVERIFY(!hardware.removeDeviceListListener(registration.id));
    }

    void reconnectsWhenTheServerComesBack()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        PrivatePulseServer server({nullSource(QStringLiteral("mic"))});
        QVERIFY2(server.start(), qPrintable(server.problem()));
        FakeClock clock;
        PulseAudioHardware::Options options;
        options.server = server.address();
        // The reconnect delay is measured by the FakeClock, so it ends only when the clock is
        // advanced.
        options.reconnectDelay = 1s;
        options.clock = &clock;
        PulseAudioHardware hardware(options);
        QObject context;
        int changes = 0;
        QVERIFY(!hardware.addDeviceListListener(&context, [&] { ++changes; }).error);
        QVERIFY(devicesByUID(hardware).contains(QStringLiteral("mic")));

        server.stop();
        // Losing the server is a change: its devices are gone.
        QTRY_COMPARE(changes, 1);
        const auto whileDown = hardware.deviceIDs();
        QVERIFY(!whileDown);
        QVERIFY(whileDown.error().status != 0);

        QVERIFY2(server.start(), qPrintable(server.problem()));
        // A restarted server alone brings no reconnect: the count stays 1 until the clock passes
        // the 1 s delay.
        QCOMPARE(changes, 1);
        clock.advance(1s);
        // The reconnect, with its devices back, is the second change.
        QTRY_COMPARE(changes, 2);
        QVERIFY(devicesByUID(hardware).contains(QStringLiteral("mic")));
    }

    void givesUpOnAServerThatDoesNotAnswer()
    {
        QTemporaryDir folder;
        // The socket accepts connections but never replies, so the first request runs into the 50
        // ms timeout.
        QLocalServer silent;
        QVERIFY(silent.listen(folder.filePath(QStringLiteral("silent"))));
        FakeClock clock;
        PulseAudioHardware::Options options;
        options.server = QStringLiteral("unix:") + silent.fullServerName();
        options.requestTimeout = 50ms;
        options.clock = &clock;
        PulseAudioHardware hardware(options);

        const auto first = hardware.deviceIDs();
        QVERIFY(!first);
        // The timeout is reported with PA_ERR_TIMEOUT as the status.
        QCOMPARE(first.error().status, qint32(PA_ERR_TIMEOUT));
        // The silent server is dropped: the next calls fail at once, and a
        // new connection is tried only after the delay.
        QTRY_COMPARE(clock.activeTimerCount(), 1);
        const auto next = hardware.defaultInputDevice();
        QVERIFY(!next);
        QVERIFY(next.error().status != PA_ERR_TIMEOUT);
    }

    // The sound-server loop names its own thread; the thread that made it
    // keeps its name (ps and top show the process by it).
    void theLoopThreadAloneTakesTheLoopsName()
    {
        const auto threadName = [](const QString &task) {
            // On Linux, /proc/self/task/<thread id>/comm holds each thread's name.
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
        };
        const QString self = QString::number(gettid());
        const QString before = threadName(self);
        QTemporaryDir folder;
        PulseAudioHardware::Options options;
        // No server listens at this path; the loop thread is still started and named.
        options.server = QStringLiteral("unix:") + folder.filePath(QStringLiteral("nobody"));
        PulseAudioHardware hardware(options);
        // Constructing the hardware must leave the calling thread's name unchanged.
        QCOMPARE(threadName(self), before);
        // The loop names its thread once it runs, which may be a moment
        // after the constructor returns.
        const auto names = [&] {
            QStringList all;
            for (const QString &task :
                 QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                all.append(threadName(task));
            return all;
        };
        // On failure the message lists every thread name seen.
        QTRY_VERIFY2(names().contains(QStringLiteral("quillora-pulse")), qPrintable(names().join(u',')));
    }
};

QTEST_GUILESS_MAIN(TestPulseAudioHardware)
#include "tst_PulseAudioHardware.moc"
