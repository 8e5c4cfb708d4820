/*
 * Tests AudioDeviceMonitor against the scripted FakeAudioHardware, with debounce timing driven by
 * a FakeClock that each test advances by hand. The monitor refreshes when it is constructed and
 * may install a device-list listener, which it removes when destroyed. It merges a burst of change
 * notifications into one refresh and traces when the chosen input or output disappears or returns.
 * It resolves UIDs through its cache, enumerating again when the cached id is dead, and gives a
 * pending input-route restore its chance on each refresh. The last test repeats the listener path
 * on a real PulseAudio server by loading and unloading null sink and source modules.
 */
#include "audio/AudioDeviceMonitor.h"
#include "ScriptedAudioSystem.h"
#include "audio/AudioRecorder.h"
#include "platform/system/Preferences.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeAudioHardware.h"
#include "platform/testing/FakeClock.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::uidsOf;

namespace {

// This trace line marks a refresh set off by a device-list notification, as opposed to one at
// construction or an explicit refresh call.
const QString changedRefresh = QStringLiteral("AudioDeviceMonitor refresh started reason=Core Audio device list changed");

} // namespace

// The clock belongs to the test object and is not rebuilt in init, so each test only advances it.
// aPendingRefreshDiesWithTheMonitor checks that no timer is left running on it.
class TestAudioDeviceMonitor : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScriptedAudioSystem> system;
    // Does not own the hardware or the preferences; both point into system, which is valid from
    // init until cleanup.
    FakeAudioHardware *hardware = nullptr;
    Preferences *preferences = nullptr;
    FakeClock clock;

private slots:
    void init()
    {
        system = std::make_unique<test::ScriptedAudioSystem>();
        hardware = system->hardware.get();
        preferences = system->preferences.get();
        hardware->addDevice(FakeAudioHardware::input(1, QStringLiteral("mic"), QStringLiteral("Mic")));
        hardware->addDevice(FakeAudioHardware::output(2, QStringLiteral("speakers-a"), QStringLiteral("Speakers A")));
        hardware->addDevice(FakeAudioHardware::output(3, QStringLiteral("speakers-b"), QStringLiteral("Speakers B")));
        // Mic 1 is the default input. Only eachRefreshGivesAPendingInputRestoreItsChance changes
        // the default.
        hardware->setDefaultInput(1);
    }

    void cleanup() { system.reset(); }

    void refreshesAtOnceThenListensUntilDestroyed()
    {
        ScopedTraceCapture capture;
        {
            // Passing true makes the monitor install a listener. The traces show the refresh with
            // reason AudioDeviceMonitor.init completing before the listener is installed.
            AudioDeviceMonitor monitor(true, clock);
            QCOMPARE(uidsOf(monitor.inputDevices()), QStringList{"mic"});
            QCOMPARE(uidsOf(monitor.outputDevices()), (QStringList{"speakers-a", "speakers-b"}));
            // hasOutputDevice needs the exact UID in the matching direction. A different case, or
            // asking the input list, gives false.
            QVERIFY(monitor.hasOutputDevice(QStringLiteral("speakers-b")));
            QVERIFY(!monitor.hasOutputDevice(QStringLiteral("Speakers-B")));
            QVERIFY(!monitor.hasInputDevice(QStringLiteral("speakers-b")));
            QCOMPARE(hardware->listenerCount(), 1);
            const QStringList monitorEntries = capture->messagesStartingWith(QStringLiteral("AudioDeviceMonitor"));
            QCOMPARE(monitorEntries,
                     (QStringList{"AudioDeviceMonitor refresh started reason=AudioDeviceMonitor.init",
                                  "AudioDeviceMonitor refresh complete: inputs=1, outputs=2",
                                  "AudioDeviceMonitor installed listener"}));
            // The first entry's function is refresh(const QString&), so the refresh at
            // construction goes through the public refresh.
            QCOMPARE(capture->entries().first().function, QStringLiteral("AudioDeviceMonitor::refresh(const QString&)"));
            // The trace is cleared so that only what destruction traces is left to compare.
            capture->clear();
        }
        QCOMPARE(hardware->listenerCount(), 0);
        QCOMPARE(capture->messages(), QStringList{"AudioDeviceMonitor removed listener"});

        capture->clear();
        // With false, no listener is installed, so there is nothing to install or remove.
        AudioDeviceMonitor quiet(false, clock);
        QCOMPARE(hardware->listenerCount(), 0);
        QVERIFY(capture->messagesStartingWith(QStringLiteral("AudioDeviceMonitor installed")).isEmpty());
    }

    void listenerFailuresAreTracedAndIgnored()
    {
        ScopedTraceCapture capture;
        // Installing and removing the listener both fail. The monitor traces each status as an
        // error and is otherwise constructed and destroyed as usual.
        hardware->setListenerAddStatus(-66);
        hardware->setListenerRemoveStatus(-67);
        {
            AudioDeviceMonitor monitor(true, clock);
            QCOMPARE(capture->messages().last(),
                     QStringLiteral("AudioDeviceMonitor ERROR: failed to install listener status=-66"));
        }
        QCOMPARE(capture->messages().last(),
                 QStringLiteral("AudioDeviceMonitor ERROR: failed to remove listener status=-67"));
    }

    // The refresh comes 200 ms after the last notification, not the first. The five notifications
    // arrive at 0, 25, 50, 75 and 100 ms. At 299 ms nothing has run, and at 300 ms exactly one
    // refresh runs. A timer counted from the first notification would already have fired by 299
    // ms.
    void aBurstOfChangesGivesOneRefresh()
    {
        AudioDeviceMonitor monitor(true, clock);
        QSignalSpy inputsChanged(&monitor, &AudioDeviceMonitor::inputDevicesChanged);
        ScopedTraceCapture capture;
        // The device is added before any notification, but the cached inputs still show only the
        // mic until the debounced refresh runs.
        hardware->addDevice(FakeAudioHardware::input(4, QStringLiteral("usb-mic"), QStringLiteral("USB Mic")));
        // Five changes within 100 ms.
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                clock.advance(25ms);
            hardware->notifyDeviceListChanged();
        }
        // Each notification is traced as it arrives, even though only one refresh follows.
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("AudioDeviceMonitor device list change fired")).size(), 5);
        clock.advance(199ms);
        QVERIFY(capture->messagesStartingWith(changedRefresh).isEmpty());
        QCOMPARE(monitor.inputDevices().size(), 1);
        clock.advance(1ms);
        QCOMPARE(capture->messagesStartingWith(changedRefresh).size(), 1);
        QCOMPARE(uidsOf(monitor.inputDevices()), (QStringList{"mic", "usb-mic"}));
        QCOMPARE(inputsChanged.count(), 1);
        // A further second brings no second refresh, so the timer fires once and does not repeat.
        clock.advance(1s);
        QCOMPARE(capture->messagesStartingWith(changedRefresh).size(), 1);

        // Every refresh tells observers, changed or not.
        monitor.refresh(QStringLiteral("SettingsView.onAppear"));
        QCOMPARE(inputsChanged.count(), 2);
    }

    void aPendingRefreshDiesWithTheMonitor()
    {
        auto monitor = std::make_unique<AudioDeviceMonitor>(true, clock);
        ScopedTraceCapture capture;
        // The notification starts the 200 ms timer. Destroying the monitor before it fires must
        // cancel it: a full second later no refresh has run and the clock holds no active timer.
        hardware->notifyDeviceListChanged();
        monitor.reset();
        clock.advance(1s);
        QVERIFY(capture->messagesStartingWith(changedRefresh).isEmpty());
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    // A failed device list empties both lists rather than keeping the last good ones, and the
    // refresh still completes and traces zero counts.
    void aFailedDeviceListEmptiesBothLists()
    {
        AudioDeviceMonitor monitor(false, clock);
        hardware->setDeviceListStatus(-1);
        ScopedTraceCapture capture;
        monitor.refresh(QStringLiteral("output picker tapped"));
        QVERIFY(monitor.inputDevices().isEmpty());
        QVERIFY(monitor.outputDevices().isEmpty());
        QCOMPARE(capture->messages().first(),
                 QStringLiteral("AudioDeviceMonitor refresh started reason=output picker tapped"));
        QCOMPARE(capture->messages().last(), QStringLiteral("AudioDeviceMonitor refresh complete: inputs=0, outputs=0"));
    }

    void tracesWhenTheChosenDeviceGoesAndComesBack()
    {
        // Both choices are set before the monitor exists: speakers-gone is missing and mic is
        // present. The check at construction records them without tracing, even the missing
        // output.
        preferences->setString(PreferenceKey::outputDeviceUID, QStringLiteral("speakers-gone"));
        preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("mic"));
        ScopedTraceCapture capture;
        // The first check after launch only records, even a missing choice.
        AudioDeviceMonitor monitor(false, clock);
        const auto availability = [&] {
            return capture->messagesStartingWith(QStringLiteral("AudioDeviceMonitor selected"));
        };
        // A new choice is only recorded, whether present or not.
        preferences->setString(PreferenceKey::outputDeviceUID, QStringLiteral("speakers-a"));
        // Changing the output choice and checking it only records the new choice, whether it is
        // present (speakers-a) or not.
        monitor.refreshSelectedOutputAvailability(QStringLiteral("output picker changed"));
        preferences->setString(PreferenceKey::outputDeviceUID, QStringLiteral("speakers-b"));
        monitor.refreshSelectedOutputAvailability(QStringLiteral("output picker changed"));
        QVERIFY(availability().isEmpty());

        // Removing speakers-b and the mic makes the first refresh trace both as unavailable, input
        // first. The second identical refresh traces nothing, because availability has not
        // changed. speakers-b then returns under the new id 9 and is traced as available, since it
        // is followed by UID.
        hardware->removeDevice(3);
        hardware->removeDevice(1);
        monitor.refresh(QStringLiteral("SettingsView.onAppear"));
        monitor.refresh(QStringLiteral("SettingsView.onAppear"));
        hardware->addDevice(FakeAudioHardware::output(9, QStringLiteral("speakers-b"), QStringLiteral("Speakers B")));
        monitor.refresh(QStringLiteral("SettingsView.onAppear"));
        QCOMPARE(availability(), (QStringList{"AudioDeviceMonitor selected input became unavailable uid=mic",
                                              "AudioDeviceMonitor selected output became unavailable uid=speakers-b",
                                              "AudioDeviceMonitor selected output became available uid=speakers-b"}));

        // The system default is always available and never traced.
        capture->clear();
        // A removed input preference and an empty one both mean the system default. Neither the
        // refresh without the mic nor the one after it returns traces anything about it.
        preferences->remove(PreferenceKey::inputDeviceUID);
        monitor.refresh(QStringLiteral("SettingsView.onAppear"));
        hardware->addDevice(FakeAudioHardware::input(1, QStringLiteral("mic"), QStringLiteral("Mic")));
        preferences->setString(PreferenceKey::inputDeviceUID, QString());
        monitor.refresh(QStringLiteral("SettingsView.onAppear"));
        QVERIFY(availability().isEmpty());
    }

    void resolvesAUIDToALiveDevice()
    {
        AudioDeviceMonitor monitor(false, clock);
        ScopedTraceCapture capture;
        // A live cached device costs no enumeration.
        QCOMPARE(monitor.deviceID(QStringLiteral("speakers-b")), std::optional<AudioDeviceID>(3));
        QVERIFY(capture->messages().isEmpty());

        // Unplugged and back under a new id.
        hardware->removeDevice(3);
        // The cached id 3 is no longer alive. The monitor traces this, enumerates again and finds
        // speakers-b under its new id 8.
        hardware->addDevice(FakeAudioHardware::output(8, QStringLiteral("speakers-b"), QStringLiteral("Speakers B")));
        QCOMPARE(monitor.deviceID(QStringLiteral("speakers-b")), std::optional<AudioDeviceID>(8));
        QVERIFY(capture->messages().contains(
            QStringLiteral("AudioDeviceMonitor cached deviceID was not alive; uid=speakers-b, deviceID=3")));

        // A device removed with no replacement, and a UID never listed, both give nullopt.
        hardware->removeDevice(2);
        QCOMPARE(monitor.deviceID(QStringLiteral("speakers-a")), std::nullopt);
        QCOMPARE(monitor.deviceID(QStringLiteral("never-seen")), std::nullopt);
    }

    void eachRefreshGivesAPendingInputRestoreItsChance()
    {
        // The default input is switched to usb-mic with a pending restore to the mic, and the mic
        // is unplugged. The refresh at construction can't restore a missing device, so the default
        // stays 4.
        hardware->addDevice(FakeAudioHardware::input(4, QStringLiteral("usb-mic"), QStringLiteral("USB Mic")));
        hardware->setDefaultInput(4);
        preferences->setString(PreferenceKey::pendingInputRouteRestoreDeviceUID, QStringLiteral("mic"));
        preferences->setString(PreferenceKey::pendingInputRouteTargetDeviceUID, QStringLiteral("usb-mic"));
        hardware->removeDevice(1);
        AudioDeviceMonitor monitor(true, clock);
        QCOMPARE(hardware->defaultInput(), AudioDeviceID(4));

        // The user's microphone is plugged back in.
        ScopedTraceCapture capture;
        // Plugging the mic back in and notifying lets the refresh 200 ms later restore the default
        // to 1 and clear the pending preference. The trace, in AudioRecorder's wording, names the
        // refresh's reason.
        hardware->addDevice(FakeAudioHardware::input(1, QStringLiteral("mic"), QStringLiteral("Mic")));
        hardware->notifyDeviceListChanged();
        clock.advance(200ms);
        QCOMPARE(hardware->defaultInput(), AudioDeviceID(1));
        QVERIFY(!preferences->contains(PreferenceKey::pendingInputRouteRestoreDeviceUID));
        QVERIFY(capture->messages().contains(
            QStringLiteral("AudioRecorder pending input route restore found during AudioDeviceMonitor refresh Core "
                           "Audio device list changed: uid=mic")));
        // The restore happens inside the refresh, before the refresh traces its completion with
        // both inputs listed.
        QCOMPARE(capture->messages().last(), QStringLiteral("AudioDeviceMonitor refresh complete: inputs=2, outputs=2"));
    }

    void followsDevicesLoadedIntoTheSoundServer()
    {
        // Skipped unless PulseAudio is available; real PulseAudio hardware replaces the scripted
        // one until cleanup.
        QUILLORA_REQUIRE_PULSEAUDIO();
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        // Unique names keep this test's sink and source apart from anything else loaded on the
        // same server.
        const QString sink = test::uniquePulseName(QStringLiteral("quillora_monitor_sink"));
        const QString source = test::uniquePulseName(QStringLiteral("quillora_monitor_source"));
        // The sink is chosen before it exists, so its arrival must be traced as the chosen output
        // becoming available.
        preferences->setString(PreferenceKey::outputDeviceUID, sink);
        ScopedTraceCapture capture;
        AudioDeviceMonitor monitor(true, clock);
        QCOMPARE(capture->messages().last(), QStringLiteral("AudioDeviceMonitor installed listener"));
        QVERIFY(!monitor.hasOutputDevice(sink));
        const auto changesHeard = [&] {
            return capture->messagesStartingWith(QStringLiteral("AudioDeviceMonitor device list change fired")).size();
        };

        // Loading the null sink and source makes the server notify the monitor. The notifications
        // arrive asynchronously, so QTRY_VERIFY keeps processing events until at least one has
        // been heard.
        test::LoadedPulseModule sinkModule(test::nullSink(sink, QStringLiteral("Monitor Test")));
        test::LoadedPulseModule sourceModule(test::nullSource(source));
        QVERIFY(sinkModule.isLoaded() && sourceModule.isLoaded());
        QTRY_VERIFY(changesHeard() >= 1);
        // The notifications are real, but the debounce timer runs on the fake clock, so the
        // refresh still waits for 200 ms of advanced time.
        clock.advance(199ms);
        QVERIFY(capture->messagesStartingWith(changedRefresh).isEmpty());
        clock.advance(1ms);
        QCOMPARE(capture->messagesStartingWith(changedRefresh).size(), 1);
        const auto outputs = monitor.outputDevices();
        const auto added = std::find_if(outputs.begin(), outputs.end(), [&](const AudioDeviceInfo &d) { return d.uid == sink; });
        QVERIFY(added != outputs.end());
        QCOMPARE(added->name, QStringLiteral("Monitor Test"));
        QVERIFY(monitor.hasInputDevice(source));
        // The null sink's monitor source must not appear among the inputs.
        QVERIFY(!monitor.hasInputDevice(sink + QStringLiteral(".monitor")));
        QVERIFY(capture->messages().contains(QStringLiteral("AudioDeviceMonitor selected output became available uid=") + sink));

        // The count is taken before unloading, so the wait below needs a new notification.
        const auto heardBefore = changesHeard();
        QVERIFY(sinkModule.unload());
        QVERIFY(sourceModule.unload());
        QTRY_VERIFY(changesHeard() > heardBefore);
        // After the debounced refresh, both devices are gone and the chosen output is traced as
        // unavailable.
        clock.advance(200ms);
        QVERIFY(!monitor.hasOutputDevice(sink));
        QVERIFY(!monitor.hasInputDevice(source));
        QVERIFY(capture->messages().contains(QStringLiteral("AudioDeviceMonitor selected output became unavailable uid=") + sink));
    }
};

QTEST_GUILESS_MAIN(TestAudioDeviceMonitor)
#include "tst_AudioDeviceMonitor.moc"
