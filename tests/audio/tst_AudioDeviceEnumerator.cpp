/*
 * Tests the enumerator's device listing and UID lookup. Most tests run against a scripted
 * FakeAudioHardware that init builds fresh for every test function, and one runs against a real
 * PulseAudio server. init adds four devices with ids 10 to 13, one of which has streams both ways,
 * and cleanup drops the scripted system so the shared hardware and preferences are cleared. The
 * tests check which devices each direction lists and in what order, and that a device whose
 * streams, name or UID can't be read is left out while the rest stay. They also check the exact
 * order of traced questions, and that liveDeviceID matches UIDs exactly and only for live devices.
 */
#include "audio/AudioDeviceEnumerator.h"
#include "ScriptedAudioSystem.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeAudioHardware.h"
#include "support/TestEnvironment.h"

#include <QtTest>

using namespace quillora;
using quillora::test::uidsOf;

namespace {

// These three trace lines are what an input listing asks of each device.
// tracesEachQuestionBeforeAsking counts them to show where questioning of each device stops.
const QString streamsInput = QStringLiteral(
    "AudioObjectGetPropertyDataSize(kAudioDevicePropertyStreams scope=input) from AudioDeviceEnumerator.getAudioDevices");
const QString nameQuestion = QStringLiteral(
    "AudioObjectGetPropertyData(kAudioObjectPropertyName) from AudioDeviceEnumerator.getAudioDevices");
const QString uidQuestion = QStringLiteral(
    "AudioObjectGetPropertyData(kAudioDevicePropertyDeviceUID) from AudioDeviceEnumerator.getAudioDevices");

} // namespace

// Each slot runs between init and cleanup, so every test starts from the same four devices.
class TestAudioDeviceEnumerator : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScriptedAudioSystem> system;
    // Does not own the hardware; it points into system's hardware and is valid from init until
    // cleanup resets system.
    FakeAudioHardware *hardware = nullptr;

private slots:
    void init()
    {
        // Constructing the scripted system installs its FakeAudioHardware and preferences as the
        // shared ones, so the enumerator's static calls reach the fake.
        system = std::make_unique<test::ScriptedAudioSystem>();
        hardware = system->hardware.get();
        hardware->addDevice(FakeAudioHardware::input(10, QStringLiteral("mic"), QStringLiteral("Desk Mic")));
        hardware->addDevice(FakeAudioHardware::output(11, QStringLiteral("speakers"), QStringLiteral("Speakers")));
        // Device 12 starts as an input and is given two output streams, so the listing test
        // expects it in both lists.
        auto interface = FakeAudioHardware::input(12, QStringLiteral("interface"), QStringLiteral("Audio Interface"));
        interface.outputStreams = 2;
        hardware->addDevice(interface);
        hardware->addDevice(FakeAudioHardware::output(13, QStringLiteral("headphones"), QStringLiteral("Headphones")));
    }

    // Destroying the system sets the shared hardware and preferences to null before the next init.
    void cleanup() { system.reset(); }

    void listsDevicesByDirectionInTheSystemsOrder()
    {
        // The expected order is the order the devices were added (10, 11, 12, 13), filtered by
        // direction.
        const auto inputs = AudioDeviceEnumerator::liveGetAudioDevices(true);
        const auto outputs = AudioDeviceEnumerator::liveGetAudioDevices(false);
        QCOMPARE(inputs, (QList<AudioDeviceInfo>{{"Desk Mic", "mic", 10}, {"Audio Interface", "interface", 12}}));
        // A device with streams both ways is in both lists, the same.
        QCOMPARE(outputs, (QList<AudioDeviceInfo>{{"Speakers", "speakers", 11},
                                                  {"Audio Interface", "interface", 12},
                                                  {"Headphones", "headphones", 13}}));
    }

    // Each row breaks device 12, or the whole device list, and gives the output UIDs that must
    // remain. With only 12 broken, the speakers and headphones survive; when the device list
    // itself fails, nothing is listed.
    void leavesOutWhatCannotBeRead_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("streams") << "streams" << QStringList{"speakers", "headphones"};
        QTest::newRow("no streams") << "no streams" << QStringList{"speakers", "headphones"};
        QTest::newRow("name") << "name" << QStringList{"speakers", "headphones"};
        QTest::newRow("uid") << "uid" << QStringList{"speakers", "headphones"};
        QTest::newRow("vanished") << "vanished" << QStringList{"speakers", "headphones"};
        QTest::newRow("device list") << "list" << QStringList{};
    }

    void leavesOutWhatCannotBeRead()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, outputs);
        // A failing device list and a removed device are set on the hardware as a whole; every
        // other row edits device 12 in place.
        if (failing == u"list")
            hardware->setDeviceListStatus(-1);
        else if (failing == u"vanished")
            hardware->removeDevice(12);
        else
            hardware->updateDevice(12, [&](FakeAudioHardware::Device &device) {
                // A nonzero status on the streams, name or UID read, or zero output streams, must
                // each drop device 12 and nothing else.
                if (failing == u"streams")
                    device.streamsStatus = 560947818;
                else if (failing == u"no streams")
                    device.outputStreams = 0;
                else if (failing == u"name")
                    device.nameStatus = 560947818;
                else
                    device.uidStatus = 560947818;
            });
        // Only the output listing is checked, because the output streams given to device 12 in
        // init are what put it in that list.
        QCOMPARE(uidsOf(AudioDeviceEnumerator::liveGetAudioDevices(false)), outputs);
    }

    void tracesEachQuestionBeforeAsking()
    {
        // The name read for device 12 fails, so its questioning stops at the name and its UID is
        // never asked for.
        hardware->updateDevice(12, [](FakeAudioHardware::Device &device) { device.nameStatus = 1; });
        ScopedTraceCapture capture;
        AudioDeviceEnumerator::liveGetAudioDevices(true);
        // The list size and list data are asked for first. Then the mic is asked about streams,
        // name and UID. The speakers and headphones have no input streams, so each stops after the
        // streams question. The interface stops at its failed name.
        QCOMPARE(capture->messages(),
                 (QStringList{"AudioDeviceEnumerator.getAudioDevices(forInput: true) begin Core Audio enumeration",
                              "AudioObjectGetPropertyDataSize(kAudioHardwarePropertyDevices) from "
                              "AudioDeviceEnumerator.getAudioDevices",
                              "AudioObjectGetPropertyData(kAudioHardwarePropertyDevices) from "
                              "AudioDeviceEnumerator.getAudioDevices",
                              streamsInput, nameQuestion, uidQuestion, // the mic
                              streamsInput,                            // the speakers: no input
                              streamsInput, nameQuestion,              // the interface: no name
                              streamsInput}));
        // The first entry records the C++ function, while the messages keep the getAudioDevices
        // wording.
        QCOMPARE(capture->entries().first().function, QStringLiteral("AudioDeviceEnumerator::liveGetAudioDevices(bool)"));

        capture->clear();
        // When the device list fails at its size question, the listing is empty and nothing more
        // is traced, not even the data question.
        hardware->setDeviceListStatus(-1);
        QVERIFY(AudioDeviceEnumerator::liveGetAudioDevices(false).isEmpty());
        QCOMPARE(capture->messages(),
                 (QStringList{"AudioDeviceEnumerator.getAudioDevices(forInput: false) begin Core Audio enumeration",
                              "AudioObjectGetPropertyDataSize(kAudioHardwarePropertyDevices) from "
                              "AudioDeviceEnumerator.getAudioDevices"}));
    }

    void resolvesAUIDToALiveDevice()
    {
        // liveDeviceID searches both directions: the headphones (13) exist only as an output.
        QCOMPARE(AudioDeviceEnumerator::liveDeviceID(QStringLiteral("mic")), std::optional<AudioDeviceID>(10));
        // Found among the outputs too, and only by the exact text.
        QCOMPARE(AudioDeviceEnumerator::liveDeviceID(QStringLiteral("headphones")), std::optional<AudioDeviceID>(13));
        // Matching is case-sensitive, so "MIC" does not find "mic".
        QCOMPARE(AudioDeviceEnumerator::liveDeviceID(QStringLiteral("MIC")), std::nullopt);
        QCOMPARE(AudioDeviceEnumerator::liveDeviceID(QStringLiteral("nowhere")), std::nullopt);

        // A device that reports itself not alive is not resolved, even though its UID is still
        // listed.
        hardware->updateDevice(10, [](FakeAudioHardware::Device &device) { device.alive = false; });
        QCOMPARE(AudioDeviceEnumerator::liveDeviceID(QStringLiteral("mic")), std::nullopt);

        ScopedTraceCapture capture;
        // A failing alive query also gives nullopt, and the trace records the device id and the
        // status.
        hardware->updateDevice(13, [](FakeAudioHardware::Device &device) { device.aliveStatus = -7; });
        QCOMPARE(AudioDeviceEnumerator::liveDeviceID(QStringLiteral("headphones")), std::nullopt);
        QCOMPARE(capture->messages().last(),
                 QStringLiteral("AudioDeviceEnumerator.isDeviceAlive failed for deviceID=13, status=-7"));
        // A removed device makes the alive query fail with the fake's status, which is traced as
        // it stands.
        hardware->removeDevice(11);
        QVERIFY(!AudioDeviceEnumerator::isDeviceAlive(11));
        QCOMPARE(capture->messages().last(),
                 QStringLiteral("AudioDeviceEnumerator.isDeviceAlive failed for deviceID=11, status=5"));
    }

    void readsTheSoundServersDevices()
    {
        // The test is skipped unless PulseAudio is available. It expects the server to hold the
        // source quillora_test_source and the sinks quillora_test_sink_a and quillora_test_sink_b.
        QUILLORA_REQUIRE_PULSEAUDIO();
        // Real PulseAudio hardware replaces the scripted one for this test only; cleanup sets the
        // shared hardware to null again.
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        const auto inputs = AudioDeviceEnumerator::liveGetAudioDevices(true);
        const auto outputs = AudioDeviceEnumerator::liveGetAudioDevices(false);
        const auto input = std::find_if(inputs.begin(), inputs.end(),
                                        [](const AudioDeviceInfo &d) { return d.uid == u"quillora_test_source"; });
        QVERIFY(input != inputs.end());
        QCOMPARE(input->name, QStringLiteral("Quillora Test Input"));
        // Monitor sources of sinks, whose UIDs end in ".monitor", must not appear among the
        // inputs.
        for (const AudioDeviceInfo &device : inputs)
            QVERIFY2(!device.uid.endsWith(u".monitor"), qPrintable(device.uid));
        QVERIFY(uidsOf(outputs).contains(QStringLiteral("quillora_test_sink_a")));
        const auto sinkB = std::find_if(outputs.begin(), outputs.end(),
                                        [](const AudioDeviceInfo &d) { return d.uid == u"quillora_test_sink_b"; });
        QVERIFY(sinkB != outputs.end());
        QCOMPARE(sinkB->name, QStringLiteral("Quillora Test Output B"));
        // The id from the listing and the id from liveDeviceID must agree for the same UID.
        QCOMPARE(AudioDeviceEnumerator::liveDeviceID(QStringLiteral("quillora_test_sink_b")),
                 std::optional(sinkB->deviceID));
        QVERIFY(AudioDeviceEnumerator::isDeviceAlive(input->deviceID));
    }
};

QTEST_GUILESS_MAIN(TestAudioDeviceEnumerator)
#include "tst_AudioDeviceEnumerator.moc"
