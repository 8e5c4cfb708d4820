/*
 * Exercises AudioRecorder's handling of the system default input and its recording lifecycle
 * against fakes. Before each test, init installs fake file recorders, a microphone permission,
 * settings pages and a clock as shared doubles, and builds a ScriptedAudioSystem with four
 * devices. After each test, cleanup uninstalls them. Route tests check four things: applying the
 * chosen input stores the previous default in preferences before switching; restoring puts that
 * default back or keeps the record when it cannot; a launch-time pending restore does the same;
 * and a process-wide count of live routes guards all of this. Recorder tests drive start, stop,
 * spontaneous finish, encoding failures and destruction through scripted file recorders, checking
 * traced and printed messages.
 */
#include "audio/AudioRecorder.h"
#include "ScriptedAudioSystem.h"
#include "platform/system/Preferences.h"
#include "platform/files/StandardLocations.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/CapturingOutput.h"
#include "platform/testing/FakeAudioFileRecorder.h"
#include "platform/testing/FaultInjectingAudioFiles.h"
#include "platform/testing/FakeAudioHardware.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FakeMicrophoneAuthorization.h"
#include "platform/testing/RecordingSystemSettingsPages.h"
#include "support/EventWait.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <tuple>

using namespace quillora;
using namespace std::chrono_literals;

namespace {

// Device IDs the fake hardware is populated with in init. Speakers is an output only, used where
// the current default must not resolve to an input.
constexpr AudioDeviceID builtIn = 1;
constexpr AudioDeviceID usbMic = 2;
constexpr AudioDeviceID speakers = 3;
constexpr AudioDeviceID deskMic = 4;

// UID and name of the device that starts as the system default. Most tests expect it back as the
// default once a switch is undone.
const QString builtInUID = QStringLiteral("BuiltInMicrophoneDevice");
const QString builtInName = QStringLiteral("Built-in Microphone");

// Preference keys holding a pending restore: the UID of the default before a switch, and the UID
// that was switched to. pendingStored checks either one.
const char *const pendingKey = PreferenceKey::pendingInputRouteRestoreDeviceUID;
const char *const targetKey = PreferenceKey::pendingInputRouteTargetDeviceUID;

} // namespace

// Qt Test fixture. Private slots run as test functions, with init and cleanup around each one, and
// a slot ending in _data supplies the rows for the test of the same name.
class TestAudioRecorder : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScriptedAudioSystem> system;
    // Non-owning pointers into system, taken again in each init. They dangle once cleanup resets
    // system.
    FakeAudioHardware *hardware = nullptr;
    Preferences *preferences = nullptr;

    // The route expected from switching the built-in default to the USB mic: the previous device's
    // ID, name and UID, followed by the target's.
    AppliedInputRoute builtInToUSB() const
    {
        return {builtIn, builtInName, builtInUID, usbMic, QStringLiteral("USB Mic"), QStringLiteral("usb-mic")};
    }

    // Simulates a restore left behind by an earlier switch. The target key is written only when
    // given, so rows can store a pending restore without it.
    void storePending(const QString &previous, const std::optional<QString> &target)
    {
        preferences->setString(pendingKey, previous);
        if (target)
            preferences->setString(targetKey, *target);
    }

    // True while either half of a pending restore remains in preferences.
    bool pendingStored() const { return preferences->contains(pendingKey) || preferences->contains(targetKey); }

    // The recorder's own doubles: file recorders, the microphone permission,
    // the settings pages and the clock.
    std::unique_ptr<FakeAudioFileRecorders> files;
    // Shared pointers because init also installs these process-wide through setShared, where the
    // recorder code finds them.
    std::shared_ptr<FakeMicrophoneAuthorization> microphone;
    std::shared_ptr<RecordingSystemSettingsPages> pages;
    // Passed by reference to every AudioRecorder built here. Tests advance it to fire the
    // recorder's polling timer and to count timers left running.
    std::unique_ptr<FakeClock> clock;

    // Makes the USB mic the chosen input, so that starting a recording switches the default away
    // from the built-in mic.
    void chooseUSBMic() { preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("usb-mic")); }

private slots:
    void init()
    {
        // The recorder doubles are created and installed before the audio system, and each test
        // gets fresh ones.
        files = std::make_unique<FakeAudioFileRecorders>();
        microphone = std::make_shared<FakeMicrophoneAuthorization>();
        // Authorized by default so recorder tests start without a permission request.
        // asksForMicrophoneAccess overrides the status per row.
        microphone->status = MicrophoneAuthorization::Authorized;
        MicrophoneAuthorization::setShared(microphone);
        pages = std::make_shared<RecordingSystemSettingsPages>();
        SystemSettingsPages::setShared(pages);
        clock = std::make_unique<FakeClock>();
        system = std::make_unique<test::ScriptedAudioSystem>();
        hardware = system->hardware.get();
        preferences = system->preferences.get();
        // Inputs 1, 2 and 4 and output 3, with the built-in mic as the starting default.
        hardware->addDevice(FakeAudioHardware::input(builtIn, builtInUID, builtInName));
        hardware->addDevice(FakeAudioHardware::input(usbMic, QStringLiteral("usb-mic"), QStringLiteral("USB Mic")));
        hardware->addDevice(FakeAudioHardware::output(speakers, QStringLiteral("speakers"), QStringLiteral("Speakers")));
        hardware->addDevice(FakeAudioHardware::input(deskMic, QStringLiteral("desk-mic"), QStringLiteral("Desk Mic")));
        hardware->setDefaultInput(builtIn);
        // The live route count is process-wide and outlives a test, so it is drained to zero here.
        // markAppliedInputRouteInactive never takes it below zero, so the loop ends.
        while (AudioRecorder::activeAppliedInputRouteCount() > 0)
            AudioRecorder::markAppliedInputRouteInactive();
    }

    // Releases the doubles and unshares them, so no later test sees this test's permission or
    // settings pages.
    void cleanup()
    {
        files.reset();
        MicrophoneAuthorization::setShared(nullptr);
        SystemSettingsPages::setShared(nullptr);
        system.reset();
    }

    // Each row is a case where applying must return no route, request no default change and store
    // no pending restore. trace lists the exact AudioRecorder messages expected, in order.
    void applyingLeavesRoutingAloneWhenItCannotOrNeedNotSwitch_data()
    {
        QTest::addColumn<QVariant>("chosen");
        QTest::addColumn<AudioDeviceID>("currentDefault");
        QTest::addColumn<qint32>("readStatus");
        QTest::addColumn<QStringList>("trace");
        // Logged after either failure to read the default, following the message with the status.
        const QString unreadable = QStringLiteral("AudioRecorder could not read current system default input, "
                                                  "falling back to system default without changing routing");
        // A missing key and an empty string are both treated as no choice and give the same single
        // message.
        QTest::newRow("nothing chosen") << QVariant() << builtIn << 0
                                        << QStringList{"AudioRecorder using system default input - no UID persisted"};
        QTest::newRow("empty choice") << QVariant(QString()) << builtIn << 0
                                      << QStringList{"AudioRecorder using system default input - no UID persisted"};
        QTest::newRow("chosen device gone")
            << QVariant(QStringLiteral("gone-mic")) << builtIn << 0
            << QStringList{"AudioRecorder chosen input device not found in current device list, falling back to "
                           "system default: uid=gone-mic"};
        // readStatus -5 makes reading the default fail, and that status is quoted in the message.
        QTest::newRow("default unreadable")
            << QVariant(QStringLiteral("usb-mic")) << builtIn << -5
            << QStringList{"AudioRecorder failed reading system default input device, status=-5", unreadable};
        // A read that reports status 0 but yields device ID 0 is still logged as a failed read,
        // with status=0.
        QTest::newRow("no default") << QVariant(QStringLiteral("usb-mic")) << AudioDeviceID(0) << 0
                                    << QStringList{"AudioRecorder failed reading system default input device, status=0",
                                                   unreadable};
        // Nothing to switch when the chosen device already is the default. Its name and ID are
        // logged.
        QTest::newRow("already the default")
            << QVariant(QStringLiteral("usb-mic")) << usbMic << 0
            << QStringList{"AudioRecorder selected input is already the system default: uid=usb-mic, name=USB Mic, "
                           "audioDeviceID=2"};
        // The default here is the speakers, an output, so no input UID can be resolved for it and
        // routing is left alone.
        QTest::newRow("default is no input")
            << QVariant(QStringLiteral("usb-mic")) << speakers << 0
            << QStringList{"AudioRecorder could not resolve current default input UID, falling back without changing "
                           "routing"};
    }

    void applyingLeavesRoutingAloneWhenItCannotOrNeedNotSwitch()
    {
        QFETCH(QVariant, chosen);
        QFETCH(AudioDeviceID, currentDefault);
        QFETCH(qint32, readStatus);
        QFETCH(QStringList, trace);
        // An invalid QVariant leaves the key unset, unlike the empty-string row, which stores an
        // empty value.
        if (chosen.isValid())
            preferences->setString(PreferenceKey::inputDeviceUID, chosen.toString());
        hardware->setDefaultInput(currentDefault);
        hardware->setDefaultInputReadStatus(readStatus);
        // Capture begins after setup, so only messages produced by the apply call are compared.
        ScopedTraceCapture capture;

        QCOMPARE(AudioRecorder::applySelectedInputDeviceForRecording(), std::nullopt);
        // Filtered to AudioRecorder messages so that hardware-level trace lines do not disturb the
        // exact comparison.
        QStringList recorderEntries = capture->messagesStartingWith(QStringLiteral("AudioRecorder"));
        QCOMPARE(recorderEntries, trace);
        // No write to the default was even requested, not merely none that succeeded.
        QVERIFY(hardware->defaultInputRequests().isEmpty());
        QVERIFY(!pendingStored());
        QCOMPARE(AudioRecorder::activeAppliedInputRouteCount(), 0);
    }

    // Checks the order of steps: the pending restore must already be written to disk when the
    // default changes, so a crash during the switch still leaves a way back at next launch.
    void applyingStoresThePreviousDefaultBeforeSwitching()
    {
        preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("usb-mic"));
        // An older pending restore is replaced by the new switch's.
        storePending(QStringLiteral("old-mic"), QStringLiteral("older-target"));
        QByteArray onDiskAtSwitch;
        // The hook runs just before the fake changes the default and snapshots the preferences
        // file as it is stored at that moment. A failed open only returns from the lambda.
        hardware->setBeforeDefaultInputChange([&](AudioDeviceID) {
            QFile file(system->preferencesFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            onDiskAtSwitch = file.readAll();
        });
        ScopedTraceCapture capture;

        const auto route = AudioRecorder::applySelectedInputDeviceForRecording();
        QCOMPARE(route, std::optional(builtInToUSB()));
        // The older pending values were overwritten by the new previous default and target, not
        // kept beside them.
        QVERIFY2(onDiskAtSwitch.contains("pendingInputRouteRestoreDeviceUID=BuiltInMicrophoneDevice\n"),
                 onDiskAtSwitch.constData());
        QVERIFY(onDiskAtSwitch.contains("pendingInputRouteTargetDeviceUID=usb-mic\n"));
        QCOMPARE(hardware->defaultInput(), usbMic);
        QCOMPARE(preferences->string(pendingKey), std::optional(builtInUID));
        // Applying alone does not count as a live route. A recording marks it active separately.
        QCOMPARE(AudioRecorder::activeAppliedInputRouteCount(), 0);
        const QStringList messages = capture->messages();
        const auto applying = messages.indexOf(
            QStringLiteral("AudioRecorder applying input device: uid=usb-mic, name=USB Mic, audioDeviceID=2"));
        QVERIFY(applying >= 0);
        // The default write is the only message after the applying line, so nothing else is done
        // once the switch happens.
        QCOMPARE(messages.mid(applying + 1),
                 QStringList{"AudioObjectSetPropertyData(kAudioHardwarePropertyDefaultInputDevice) from "
                             "AudioRecorder.applySelectedInputDeviceForRecording"});
    }

    // When the system refuses the write with status -50, no route is returned, the default stays
    // built-in, and the pending restore stored before the attempt is removed again.
    void aRefusedSwitchForgetsThePreviousDefault()
    {
        preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("usb-mic"));
        hardware->setDefaultInputWriteStatus(-50);
        ScopedTraceCapture capture;

        QCOMPARE(AudioRecorder::applySelectedInputDeviceForRecording(), std::nullopt);
        QCOMPARE(hardware->defaultInput(), builtIn);
        QVERIFY(!pendingStored());
        // Only the last two messages are compared: the failed write, then the fallback notice.
        QCOMPARE(capture->messages().mid(capture->messages().size() - 2),
                 (QStringList{"AudioRecorder failed setting system default input device to 2, status=-50",
                              "AudioRecorder failed to apply chosen input device, falling back to previous system "
                              "default: uid=BuiltInMicrophoneDevice, name=USB Mic"}));
    }

    // situation selects what happens between switching and restoring. defaultAfter is the expected
    // default, keyKept whether both pending keys survive, and resolution a message that must
    // appear somewhere.
    void restoringPutsThePreviousDefaultBack_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<AudioDeviceID>("defaultAfter");
        QTest::addColumn<bool>("keyKept");
        QTest::addColumn<QString>("resolution");
        // The built-in mic returns as device 7 with the same UID, so the restore finds it by UID
        // rather than by its old ID 1.
        QTest::newRow("back under a new id")
            << "new id" << AudioDeviceID(7) << false
            << "AudioRecorder restore resolved previous input by UID: uid=BuiltInMicrophoneDevice, audioDeviceID=7";
        // uidStatus -1 makes its UID unreadable, so the restore falls back to raw ID 1, which is
        // still alive.
        QTest::newRow("UID unreadable, old id alive")
            << "old id alive" << builtIn << false
            << "AudioRecorder restore falling back to previous raw AudioDeviceID: uid=BuiltInMicrophoneDevice, "
               "audioDeviceID=1";
        // With neither the UID nor the old ID available, the default stays on the USB mic and the
        // pending restore is kept for a later attempt.
        QTest::newRow("previous device gone")
            << "gone" << usbMic << true
            << "AudioRecorder restore could not resolve previous input by UID or alive raw ID: "
               "uid=BuiltInMicrophoneDevice, audioDeviceID=1";
        // A refused write also keeps both pending keys.
        QTest::newRow("system refuses")
            << "refused" << usbMic << true
            << "AudioRecorder failed setting system default input device to 1, status=-50";
        // The user chose another default while recording: it stays.
        QTest::newRow("user changed the default")
            << "user chose desk" << deskMic << false
            << "AudioRecorder restore skipped: system default input changed during the recording, "
               "uid=BuiltInMicrophoneDevice, current=desk-mic, context=AudioRecorder.stopRecording";
        // The switched-to device went away and the system chose for itself.
        QTest::newRow("switched device gone")
            << "usb gone" << builtIn << false
            << "AudioRecorder restore resolved previous input by UID: uid=BuiltInMicrophoneDevice, audioDeviceID=1";
    }

    void restoringPutsThePreviousDefaultBack()
    {
        QFETCH(QString, situation);
        QFETCH(AudioDeviceID, defaultAfter);
        QFETCH(bool, keyKept);
        QFETCH(QString, resolution);
        preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("usb-mic"));
        const auto route = AudioRecorder::applySelectedInputDeviceForRecording();
        QVERIFY(route);
        // Marks the route live, as a recording would, so the restore below must bring the count
        // back to zero.
        AudioRecorder::markAppliedInputRouteActive();
        // Each branch stages one row's situation. Anything unmatched, which is the refused row,
        // makes the next default write fail with -50.
        if (situation == u"new id") {
            hardware->removeDevice(builtIn);
            hardware->addDevice(FakeAudioHardware::input(7, builtInUID, builtInName));
        } else if (situation == u"old id alive") {
            // Only reading the UID fails. The device and its ID stay present.
            hardware->updateDevice(builtIn, [](FakeAudioHardware::Device &d) { d.uidStatus = -1; });
        } else if (situation == u"gone") {
            hardware->removeDevice(builtIn);
        } else if (situation == u"user chose desk") {
            // The default moved away from the switched-to device counts as the user's choice and
            // is left in place, while the keys are cleared.
            hardware->setDefaultInput(deskMic);
        } else if (situation == u"usb gone") {
            // The USB mic leaves and the default moves to the desk mic. Unlike the user-change
            // row, the restore still returns to the built-in mic.
            hardware->removeDevice(usbMic);
            hardware->setDefaultInput(deskMic);
        } else {
            hardware->setDefaultInputWriteStatus(-50);
        }
        ScopedTraceCapture capture;

        // The context string is echoed in the first message and in any failure message.
        AudioRecorder::restoreAppliedInputRoute(*route, QStringLiteral("AudioRecorder.stopRecording"));
        QCOMPARE(hardware->defaultInput(), defaultAfter);
        // Both keys are kept or dropped together in every row.
        QCOMPARE(preferences->contains(pendingKey), keyKept);
        QCOMPARE(preferences->contains(targetKey), keyKept);
        QCOMPARE(AudioRecorder::activeAppliedInputRouteCount(), 0);
        const QStringList messages = capture->messages();
        // In every row the first message names the route's previous ID, name and UID and the
        // context, whatever happens afterwards.
        QCOMPARE(messages.first(),
                 QStringLiteral("AudioRecorder restoring previous system default input: was=1, "
                                "name=Built-in Microphone, uid=BuiltInMicrophoneDevice, "
                                "context=AudioRecorder.stopRecording"));
        QVERIFY2(messages.contains(resolution), qPrintable(messages.join(u'\n')));
        // A kept pending restore comes with a failure message that names the context and the
        // previous device.
        if (keyKept)
            QVERIFY(messages.contains(
                QStringLiteral("AudioRecorder failed to restore previous system default input after "
                               "AudioRecorder.stopRecording: uid=BuiltInMicrophoneDevice, name=Built-in Microphone")));
        // Restoring ends by logging the live count after decrementing it, which is 0 here.
        QCOMPARE(messages.last(), QStringLiteral("AudioRecorder active applied input routes count=0"));
    }

    // Six calls from zero: inactive, active twice, then inactive three times. Each call logs the
    // resulting count, which is read after the '='. The first and last inactive calls find zero
    // and leave it there, giving 0, 1, 2, 1, 0, 0.
    void theRouteCountNeverGoesBelowZero()
    {
        ScopedTraceCapture capture;
        AudioRecorder::markAppliedInputRouteInactive();
        AudioRecorder::markAppliedInputRouteActive();
        AudioRecorder::markAppliedInputRouteActive();
        AudioRecorder::markAppliedInputRouteInactive();
        AudioRecorder::markAppliedInputRouteInactive();
        AudioRecorder::markAppliedInputRouteInactive();
        QCOMPARE(AudioRecorder::activeAppliedInputRouteCount(), 0);
        QStringList counts;
        for (const QString &message : capture->messages())
            counts << message.section(u'=', 1);
        QCOMPARE(counts, (QStringList{"0", "1", "2", "1", "0", "0"}));
    }

    // pending and target are the stored keys, where an invalid value means absent. The default
    // starts on the USB mic, as after a switch. lastEntry is the final AudioRecorder message
    // expected, or empty for none.
    void pendingRestore_data()
    {
        QTest::addColumn<QVariant>("pending");
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<AudioDeviceID>("defaultAfter");
        QTest::addColumn<bool>("keyKept");
        QTest::addColumn<QString>("lastEntry");
        const QVariant none;
        const QVariant usb(QStringLiteral("usb-mic"));
        // With nothing stored, the call changes nothing and logs nothing.
        QTest::newRow("nothing pending") << none << none << "" << usbMic << false << "";
        // An empty stored UID produces no messages, and the key stays stored.
        QTest::newRow("empty key") << QVariant(QString()) << none << "" << usbMic << true << "";
        // A live route means a recording is using the switch, so launch does not undo it. Only the
        // skip message is logged.
        QTest::newRow("a recording holds a switch")
            << QVariant(builtInUID) << usb << "recording" << usbMic << true
            << "AudioRecorder pending input route restore skipped during application launch: active recording "
               "route is live";
        QTest::newRow("previous device missing")
            << QVariant(builtInUID) << usb << "previous gone" << usbMic << true
            << "AudioRecorder pending input route restore device missing; keeping pending restore "
               "uid=BuiltInMicrophoneDevice";
        // The default is still the switched-to USB mic, so the built-in mic is restored and both
        // keys are removed.
        QTest::newRow("default still ours")
            << QVariant(builtInUID) << usb << "" << builtIn << false
            << "AudioRecorder restored pending system default input after prior unclean exit: "
               "uid=BuiltInMicrophoneDevice, name=Built-in Microphone, audioDeviceID=1";
        // With no stored target, the restore still goes ahead and clears the previous-default key.
        QTest::newRow("stored without the switched device")
            << QVariant(builtInUID) << none << "" << builtIn << false
            << "AudioRecorder restored pending system default input after prior unclean exit: "
               "uid=BuiltInMicrophoneDevice, name=Built-in Microphone, audioDeviceID=1";
        // A refused write keeps the pending restore for the next attempt.
        QTest::newRow("system refuses")
            << QVariant(builtInUID) << usb << "refused" << usbMic << true
            << "AudioRecorder failed to restore pending system default input; keeping pending restore "
               "uid=BuiltInMicrophoneDevice";
        // The user picked another default since the switch: it stays.
        QTest::newRow("user changed the default")
            << QVariant(builtInUID) << usb << "user chose desk" << deskMic << false
            << "AudioRecorder pending input route restore dropped: system default input changed since the switch, "
               "uid=BuiltInMicrophoneDevice, current=desk-mic";
        // The switched-to device is away, so the system chose the default;
        // it may hand the default back to that device when it returns.
        QTest::newRow("switched device away")
            << QVariant(builtInUID) << usb << "usb gone" << deskMic << true
            << "AudioRecorder pending input route restore deferred: switched input missing; keeping pending restore "
               "uid=BuiltInMicrophoneDevice, target=usb-mic";
        // readStatus -1 hides the current default, so the restore is deferred and the key kept.
        QTest::newRow("default unreadable")
            << QVariant(builtInUID) << usb << "unreadable" << usbMic << true
            << "AudioRecorder pending input route restore deferred: current default input unknown; keeping pending "
               "restore uid=BuiltInMicrophoneDevice";
    }

    void pendingRestore()
    {
        QFETCH(QVariant, pending);
        QFETCH(QVariant, target);
        QFETCH(QString, situation);
        QFETCH(AudioDeviceID, defaultAfter);
        QFETCH(bool, keyKept);
        QFETCH(QString, lastEntry);
        // Starts as right after a switch to the USB mic.
        hardware->setDefaultInput(usbMic);
        if (pending.isValid())
            storePending(pending.toString(), target.isValid() ? std::optional(target.toString()) : std::nullopt);
        if (situation == u"recording")
            AudioRecorder::markAppliedInputRouteActive();
        else if (situation == u"previous gone")
            hardware->removeDevice(builtIn);
        else if (situation == u"refused")
            hardware->setDefaultInputWriteStatus(-50);
        else if (situation == u"user chose desk")
            hardware->setDefaultInput(deskMic);
        else if (situation == u"usb gone") {
            hardware->removeDevice(usbMic);
            hardware->setDefaultInput(deskMic);
        } else if (situation == u"unreadable")
            hardware->setDefaultInputReadStatus(-1);
        // Capture begins after staging, so the recording row's mark-active trace is not counted.
        ScopedTraceCapture capture;

        AudioRecorder::restorePendingDefaultInputIfNeeded(QStringLiteral("application launch"));
        QCOMPARE(hardware->defaultInput(), defaultAfter);
        QCOMPARE(preferences->contains(pendingKey), keyKept);
        const QStringList recorderEntries = capture->messagesStartingWith(QStringLiteral("AudioRecorder"));
        // value() on an empty list gives an empty string, which matches rows that expect no
        // message at all.
        QCOMPARE(recorderEntries.value(recorderEntries.size() - 1), lastEntry);
        // Every row that logs, except the recording one, first reports the pending UID it found,
        // with the context.
        if (!lastEntry.isEmpty() && situation != u"recording")
            QCOMPARE(recorderEntries.first(),
                     QStringLiteral("AudioRecorder pending input route restore found during application launch: "
                                    "uid=BuiltInMicrophoneDevice"));
        // When the previous-default key is dropped, the target key goes with it.
        if (!keyKept)
            QVERIFY(!preferences->contains(targetKey));
        // The recording row stops at its skip message without even reporting the find.
        if (situation == u"recording")
            QCOMPARE(recorderEntries.size(), 1);
    }

    void recordsAndHandsOverTheTake()
    {
        chooseUSBMic();
        AudioRecorder recorder(*clock);
        ScopedTraceCapture capture;
        ScopedStandardOutputCapture output;
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        // latest is the file recorder that the start just created.
        FakeAudioFileRecorder *file = files->latest();
        QVERIFY(file);
        // Files are named direction_ followed by an uppercase UUID and .wav, inside the caches
        // folder.
        static const QRegularExpression name(QStringLiteral("^direction_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$"));
        QVERIFY2(name.match(QFileInfo(file->path()).fileName()).hasMatch(), qPrintable(file->path()));
        QCOMPARE(QFileInfo(file->path()).absolutePath(), QDir(StandardLocations::cachesFolder()).absolutePath());
        // 44100 Hz, mono, 16-bit, with metering enabled.
        QCOMPARE(file->settings().sampleRate, 44100.0);
        QCOMPARE(file->settings().channelCount, 1);
        QCOMPARE(file->settings().bitDepth, 16);
        QVERIFY(file->isMeteringEnabled());
        // The trace records the file name and the exact settings handed to the file recorder.
        QVERIFY(capture->messages().contains(
            QStringLiteral("AVAudioRecorder.init with URL=") + QFileInfo(file->path()).fileName()
            + QStringLiteral(", settings=AVFormatIDKey=1819304813, AVLinearPCMBitDepthKey=16, "
                             "AVLinearPCMIsBigEndianKey=false, AVLinearPCMIsFloatKey=false, AVNumberOfChannelsKey=1, "
                             "AVSampleRateKey=44100.0")));
        // Starting switched the default to the chosen mic.
        QCOMPARE(hardware->defaultInput(), usbMic);

        // After one 100 ms tick, the duration reflects the file's current time of 1.25 s.
        file->setCurrentTime(1.25);
        clock->advance(100ms);
        QCOMPARE(recorder.recordingDuration(), 1.25);
        file->setCurrentTime(1.5);
        // The stop still writes what was captured: the file's length counts.
        files->script().secondsTakenInByStop = 0.25;
        const QString path = file->path();
        // At stop the file is at 1.5 s, and stopping adds 0.25 s, so the take is 1.75 s rather
        // than the last polled 1.25 s.
        const auto taken = recorder.stopRecording();
        QVERIFY(taken);
        QCOMPARE(*taken, (DirectionRecording{path, 1.75}));
        QCOMPARE(recorder.recordingDuration(), 1.75);
        QCOMPARE(recorder.recordedURL(), std::optional(path));
        QVERIFY(!recorder.isRecording());
        // Stopping restored the built-in default, using the stopRecording context.
        QCOMPARE(hardware->defaultInput(), builtIn);
        QVERIFY(capture->messages().contains(
            QStringLiteral("AudioRecorder restoring previous system default input: was=1, name=Built-in Microphone, "
                           "uid=BuiltInMicrophoneDevice, context=AudioRecorder.stopRecording")));
        // The fake writes no audio here, so the recorder prints that the file is missing, yet the
        // take is still handed over.
        QVERIFY(output.lines().contains(QStringLiteral("AudioRecorder: File does not exist at ") + path));
        // No timer keeps running after the recording.
        clock->advance(3s);
        QCOMPARE(clock->activeTimerCount(), 0);
    }

    void aStopThatCannotSaveHandsNothingOver()
    {
        // A first clean start and stop shows the setup works. The second stop is scripted to fail
        // with a disk error.
        chooseUSBMic();
        AudioRecorder recorder(*clock);
        int spontaneous = 0;
        recorder.setOnSpontaneousFinish([&](const QString &, double) { ++spontaneous; });
        recorder.startRecording();
        QVERIFY(recorder.stopRecording());

        files->script().stopError = QStringLiteral("No space left on device");
        recorder.startRecording();
        const auto stopped = recorder.stopRecording();
        QVERIFY(!stopped);
        // The failed stop reports NotSaved, sets the save error, clears recordedURL, restores the
        // default and does not fire the spontaneous-finish callback.
        QCOMPARE(stopped.error().kind, AudioRecorderError::Kind::NotSaved);
        QCOMPARE(recorder.errorMessage(), std::optional(QStringLiteral("Recording failed before the audio file could be saved.")));
        QCOMPARE(recorder.recordedURL(), std::nullopt);
        QCOMPARE(hardware->defaultInput(), builtIn);
        QCOMPARE(spontaneous, 0);
    }

    void aStopWithoutARecordingChangesNothing()
    {
        // Without a recording, stop returns NotRecording, prints one line and leaves an earlier
        // recordedURL alone.
        AudioRecorder recorder(*clock);
        recorder.setRecordedURL(QStringLiteral("/earlier/direction.wav"));
        ScopedStandardOutputCapture output;
        const auto stopped = recorder.stopRecording();
        QVERIFY(!stopped);
        QCOMPARE(stopped.error().kind, AudioRecorderError::Kind::NotRecording);
        QCOMPARE(output.lines(), QStringList{"AudioRecorder: stopRecording called but no audioRecorder exists"});
        QCOMPARE(recorder.recordedURL(), std::optional(QStringLiteral("/earlier/direction.wav")));
        QVERIFY(!recorder.isRecording());
    }

    // step picks where the start fails, and message is the expected error, with %1 filled in by
    // the test. context ends the restore message, and polls is how many no-recorder poll messages
    // appear in two seconds.
    void aStartThatFailsLeavesTheRecorderReady_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("context");
        QTest::addColumn<int>("polls");
        // Here %1 is the file name, recovered from the init trace.
        QTest::newRow("create") << QStringLiteral("create")
                                << QStringLiteral("Recording error: The audio file \"%1\" couldn't be created. Bad format")
                                << QStringLiteral("AVAudioRecorder init threw") << 0;
        QTest::newRow("prepare") << QStringLiteral("prepare")
                                 << QStringLiteral("Couldn't start recording. Check your microphone and try again.")
                                 << QStringLiteral("prepareToRecord failed") << 0;
        // This row makes creating the file fail with ENOSPC through FaultInjectingAudioFiles. Here
        // %1 is the caches folder.
        QTest::newRow("prepare, the caches disk full")
            << QStringLiteral("full")
            << QStringLiteral("Couldn't start recording. The disk that holds Quillora's caches folder, %1, is full. "
                              "Free some space on it, then try again.")
            << QStringLiteral("prepareToRecord failed") << 0;
        // Only a failed record leaves the poll timer running, and it logs eight no-recorder polls
        // in the two seconds.
        QTest::newRow("record") << QStringLiteral("record")
                                << QStringLiteral("Microphone blocked. Check the input device in your sound settings.")
                                << QStringLiteral("record returned false") << 8;
    }

    void aStartThatFailsLeavesTheRecorderReady()
    {
        QFETCH(QString, step);
        QFETCH(QString, message);
        QFETCH(QString, context);
        QFETCH(int, polls);
        chooseUSBMic();
        if (step == u"create")
            files->script().createError = QStringLiteral("Bad format");
        else if (step == u"prepare")
            files->script().prepareSucceeds = false;
        else if (step == u"record")
            files->script().recordSucceeds = false;
        // Built for every row but installed only for the full row. The guard unshares it however
        // the test ends.
        auto audioFiles = std::make_shared<FaultInjectingAudioFiles>();
        const auto restoreFiles = qScopeGuard([] { AudioFiles::setShared(nullptr); });
        // Only the full row injects a file-system failure, at the Create step with ENOSPC as its
        // error code.
        if (step == u"full") {
            files->script().writesAudio = true;
            audioFiles->failOn(FaultInjectingAudioFiles::Step::Create, 1, QStringLiteral("No space left on device"),
                               ENOSPC);
            AudioFiles::setShared(audioFiles);
        }
        AudioRecorder recorder(*clock);
        ScopedTraceCapture capture;
        recorder.startRecording();
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.errorMessage());
        if (step == u"full") {
            message = message.arg(StandardLocations::cachesFolder());
        } else if (message.contains(u"%1")) {
            // Takes the file name from the init trace: the text after the first '=' up to the
            // first comma.
            const QString init = capture->messagesStartingWith(QStringLiteral("AVAudioRecorder.init with URL=")).value(0);
            message = message.arg(init.section(u'=', 1).section(u',', 0, 0));
        }
        QCOMPARE(*recorder.errorMessage(), message);
        // Whatever step failed, the default switched for the start is restored, with a context
        // naming that step.
        QCOMPARE(hardware->defaultInput(), builtIn);
        QVERIFY(capture->messages().contains(QStringLiteral("AudioRecorder restoring previous system default input: "
                                                            "was=1, name=Built-in Microphone, "
                                                            "uid=BuiltInMicrophoneDevice, context=")
                                             + context));
        clock->advance(2s);
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("AudioRecorder state poll: no active recorder")).size(),
                 polls);

        // The next start is accepted.
        files->script() = {};
        // With the script reset, the same recorder accepts a start and clears its error message.
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        QCOMPARE(recorder.errorMessage(), std::nullopt);
    }

    // status is the permission state before starting, and grant is the answer to a request. An
    // empty message means no error and no denied flag. settingsOpened says whether a settings page
    // was opened.
    void asksForMicrophoneAccess_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("grant");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("settingsOpened");
        QTest::newRow("authorised") << int(MicrophoneAuthorization::Authorized) << true << true << QString() << false;
        QTest::newRow("asked and granted") << int(MicrophoneAuthorization::NotDetermined) << true << true << QString()
                                           << false;
        QTest::newRow("asked and refused")
            << int(MicrophoneAuthorization::NotDetermined) << false << false
            << QStringLiteral("Microphone permission denied. Check your sound settings (Input)") << false;
        // Denied and restricted open the system settings pages instead of asking again.
        QTest::newRow("denied") << int(MicrophoneAuthorization::Denied) << true << false
                                << QStringLiteral("Microphone blocked. Enable it in your sound settings (Input)")
                                << true;
        QTest::newRow("restricted") << int(MicrophoneAuthorization::Restricted) << true << false
                                    << QStringLiteral("Microphone blocked. Enable it in your sound settings (Input)")
                                    << true;
        // A value outside the known statuses is reported as unavailable and opens no settings.
        QTest::newRow("a status of a newer system")
            << 7 << true << false
            << QStringLiteral("Microphone status unavailable. Check your sound settings (Input)") << false;
    }

    void asksForMicrophoneAccess()
    {
        QFETCH(int, status);
        QFETCH(bool, grant);
        QFETCH(bool, recording);
        QFETCH(QString, message);
        QFETCH(bool, settingsOpened);
        microphone->status = status;
        microphone->grantOnRequest = grant;
        AudioRecorder recorder(*clock);
        recorder.startRecording();
        // Pending events are processed so that an asynchronous grant or refusal has been handled
        // before the checks.
        test::processPendingEvents();
        QCOMPARE(recorder.isRecording(), recording);
        QCOMPARE(recorder.permissionDenied(), !message.isEmpty());
        QCOMPARE(recorder.errorMessage().value_or(QString()), message);
        QCOMPARE(!pages->opened.isEmpty(), settingsOpened);
        QVERIFY(!recorder.isPlaying());
    }

    void refusesASecondStart()
    {
        // The second start only sets an error. The first recording keeps going, and only one file
        // recorder was ever made.
        AudioRecorder recorder(*clock);
        recorder.startRecording();
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        QCOMPARE(recorder.errorMessage(), std::optional(QStringLiteral("Recording is already in progress.")));
        QCOMPARE(files->made(), 1);
    }

    void aRecordingThatEndsByItself_data()
    {
        QTest::addColumn<bool>("successfully");
        QTest::newRow("with its file") << true;
        QTest::newRow("without") << false;
    }

    void aRecordingThatEndsByItself()
    {
        QFETCH(bool, successfully);
        chooseUSBMic();
        AudioRecorder recorder(*clock);
        QList<DirectionRecording> delivered;
        recorder.setOnSpontaneousFinish([&](const QString &path, double seconds) { delivered << DirectionRecording{path, seconds}; });
        recorder.startRecording();
        FakeAudioFileRecorder *file = files->latest();
        const QString path = file->path();
        // The tick at 100 ms sees 2.0 s. The time then moves to 2.05 s with no further tick, so
        // the delivered duration is 2.0.
        file->setCurrentTime(2.0);
        clock->advance(100ms);
        file->setCurrentTime(2.05);
        ScopedTraceCapture capture;
        // Simulates the file recorder finishing on its own. The report is handled through the
        // event loop, hence the event processing.
        file->finishBySelf(successfully);
        test::processPendingEvents();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(hardware->defaultInput(), builtIn);
        // The restore context names the finish callback together with its success flag.
        QVERIFY(capture->messages().contains(
            QStringLiteral("AudioRecorder restoring previous system default input: was=1, name=Built-in Microphone, "
                           "uid=BuiltInMicrophoneDevice, context=audioRecorderDidFinishRecording successfully=")
            + (successfully ? QStringLiteral("true") : QStringLiteral("false"))));
        if (successfully) {
            // The duration of the last tick.
            QCOMPARE(delivered, (QList<DirectionRecording>{DirectionRecording{path, 2.0}}));
            QCOMPARE(recorder.recordedURL(), std::optional(path));
        } else {
            // An unsuccessful self-finish delivers nothing, leaves recordedURL empty and sets the
            // save error.
            QVERIFY(delivered.isEmpty());
            QCOMPARE(recorder.recordedURL(), std::nullopt);
            QCOMPARE(recorder.errorMessage(),
                     std::optional(QStringLiteral("Recording failed before the audio file could be saved.")));
        }
    }

    // A report that comes after the user stopped, and after a new recording
    // began, once cleared the new recording.
    void aLateReportOfAnEarlierRecordingChangesNothing()
    {
        AudioRecorder recorder(*clock);
        int delivered = 0;
        recorder.setOnSpontaneousFinish([&](const QString &, double) { ++delivered; });
        recorder.startRecording();
        // The generation identifies one recording, and a new start must change it.
        const quint64 earlier = recorder.recordingGeneration();
        // The self-finish report is queued, then the user stops and starts again before it is
        // processed.
        files->latest()->finishBySelf(true);
        QVERIFY(recorder.stopRecording());
        recorder.startRecording();
        QVERIFY(recorder.recordingGeneration() != earlier);
        test::processPendingEvents();
        // Handed a report that names the earlier recording directly, too:
        // ignored even though the new recorder may live where the earlier
        // one did.
        recorder.handleRecordingFinished(earlier, QStringLiteral("/earlier.wav"), false, QStringLiteral("late"));
        // Neither the queued report nor the direct one ends the new recording, fires the callback
        // or sets an error.
        QVERIFY(recorder.isRecording());
        QCOMPARE(delivered, 0);
        QCOMPARE(recorder.errorMessage(), std::nullopt);
        QVERIFY(recorder.stopRecording());
    }

    void anEncodingErrorEndsTheRecording()
    {
        chooseUSBMic();
        AudioRecorder recorder(*clock);
        // The earlier URL survives the encoding failure instead of being cleared.
        recorder.setRecordedURL(QStringLiteral("/earlier/direction.wav"));
        recorder.startRecording();
        // The encoding error ends the recording with its text in the error and restores the
        // default.
        files->latest()->failEncoding(QStringLiteral("Disk full"));
        test::processPendingEvents();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.errorMessage(), std::optional(QStringLiteral("Recording error: Disk full")));
        QCOMPARE(recorder.recordedURL(), std::optional(QStringLiteral("/earlier/direction.wav")));
        QCOMPARE(hardware->defaultInput(), builtIn);
    }

    void aRecordingCutShortOffersWhatWasWritten_data()
    {
        // seconds is how much was recorded before the failure, and errorCode selects the cause
        // shown. Here %1 is filled with the caches folder.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("message");
        // %1 stands for the caches folder the recording is written in.
        QTest::newRow("the disk filled up")
            << 2.0 << ENOSPC << "Recording stopped: The disk that holds Quillora's caches folder, %1, is full.";
        // EACCES yields the permission message instead of the disk-full one.
        QTest::newRow("the folder may not be written")
            << 2.0 << EACCES << "Recording stopped: Quillora doesn't have permission to write to \u201C%1\u201D.";
        // Nothing recorded: the same message, but nothing is offered.
        QTest::newRow("before anything was written")
            << 0.0 << ENOSPC << "Recording stopped: The disk that holds Quillora's caches folder, %1, is full.";
    }
    // Writing fails part way: the file keeps what was recorded, and it is
    // offered (not published as the recording) with the cause.
    void aRecordingCutShortOffersWhatWasWritten()
    {
        QFETCH(double, seconds);
        QFETCH(int, errorCode);
        QFETCH(QString, message);
        message = message.arg(StandardLocations::cachesFolder());
        // The fake writes real audio, so the kept file has a measurable size.
        files->script().writesAudio = true;
        AudioRecorder recorder(*clock);
        QList<std::tuple<QString, double, QString>> offered;
        // The interrupted-finish callback receives the path, the recorded seconds and the reason
        // without the 'Recording stopped: ' prefix.
        recorder.setOnInterruptedFinish([&](const QString &path, double recorded, const QString &reason) {
            offered.append({path, recorded, reason});
        });
        int finished = 0;
        recorder.setOnSpontaneousFinish([&](const QString &, double) { ++finished; });
        recorder.startRecording();
        const QString path = files->latest()->path();
        files->latest()->setCurrentTime(seconds);
        files->latest()->failEncoding(QStringLiteral("Disk trouble"), errorCode);
        test::processPendingEvents();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.errorMessage(), std::optional(message));
        // The partial file is not set as recordedURL, and the spontaneous-finish callback stays
        // silent.
        QCOMPARE(recorder.recordedURL(), std::nullopt);
        QCOMPARE(finished, 0);
        if (seconds == 0) {
            QVERIFY(offered.isEmpty()); // nothing to keep
            return;
        }
        QCOMPARE(offered.size(), 1);
        QCOMPARE(std::get<0>(offered.first()), path);
        QCOMPARE(std::get<1>(offered.first()), seconds);
        QCOMPARE(std::get<2>(offered.first()), message.mid(QStringLiteral("Recording stopped: ").size()));
        // A 44-byte header plus two bytes per mono 16-bit sample at 44100 Hz. For 2.0 s that is 44
        // + 88200 × 2 = 176444 bytes.
        QCOMPARE(QFileInfo(path).size(), 44 + qint64(seconds * 44100) * 2);
        // The offered file stays on disk, so the test deletes it itself.
        QFile::remove(path);
    }

    // The row that owns the recorder goes away while it records: the take
    // still reaches whoever outlives the row.
    void aRecorderReleasedWhileRecordingHandsOverItsTake()
    {
        chooseUSBMic();
        QList<DirectionRecording> delivered;
        auto recorder = std::make_unique<AudioRecorder>(*clock);
        recorder->setOnSpontaneousFinish([&](const QString &path, double seconds) { delivered << DirectionRecording{path, seconds}; });
        recorder->startRecording();
        // The QPointer becomes null when the file recorder object is destroyed, which shows that
        // destroying the recorder released it.
        QPointer<FakeAudioFileRecorder> file = files->latest();
        const QString path = file->path();
        file->setCurrentTime(3.5);
        ScopedTraceCapture capture;
        // Destroying the recorder mid-recording stops the file and delivers the 3.5 s take through
        // the callback before reset returns. It also restores the default and drops the live
        // count.
        recorder.reset();
        QCOMPARE(delivered, (QList<DirectionRecording>{DirectionRecording{path, 3.5}}));
        QVERIFY(!file);
        QCOMPARE(hardware->defaultInput(), builtIn);
        QVERIFY(capture->messages().contains(QStringLiteral("AVAudioRecorder.stop from AudioRecorder.deinit")));
        QCOMPARE(AudioRecorder::activeAppliedInputRouteCount(), 0);
    }

    void switchesAndRestoresTheServersDefaultSource()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        // A server of its own: other tests may record from the shared one's
        // default source meanwhile.
        test::PrivatePulseServer server({test::nullSink(QStringLiteral("out")),
                                         test::nullSource(QStringLiteral("room_mic"), QStringLiteral("Room")),
                                         test::nullSource(QStringLiteral("booth_mic"), QStringLiteral("Booth Mic")),
                                         test::setDefaultSource(QStringLiteral("room_mic"))});
        // When the server fails to start, problem() explains why.
        QVERIFY2(server.start(), qPrintable(server.problem()));
        PulseAudioHardware::Options options;
        options.server = server.address();
        // Real PulseAudio hardware, aimed at the private server, becomes the shared hardware in
        // place of the fake.
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>(options));
        // Reads the server's default source with pactl, or an empty string if the command fails.
        const auto defaultSource = [&] {
            return test::runPactl({QStringLiteral("get-default-source")}, server.address()).value_or(QString());
        };
        // On this hardware, device UIDs are source names.
        preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("booth_mic"));

        // A recording switches and restores.
        auto route = AudioRecorder::applySelectedInputDeviceForRecording();
        QVERIFY(route);
        // The route records the old default by source name and the target by its description.
        QCOMPARE(route->previousDeviceUID, QStringLiteral("room_mic"));
        QCOMPARE(route->targetDeviceName, QStringLiteral("Booth Mic"));
        QCOMPARE(defaultSource(), QStringLiteral("booth_mic"));
        QCOMPARE(preferences->string(pendingKey), std::optional(QStringLiteral("room_mic")));
        AudioRecorder::markAppliedInputRouteActive();
        // A refresh while the route is live leaves the switch in place.
        AudioRecorder::restorePendingDefaultInputIfNeeded(QStringLiteral("AudioDeviceMonitor refresh SettingsView.onAppear"));
        QCOMPARE(defaultSource(), QStringLiteral("booth_mic"));
        // Restoring puts room_mic back and clears both pending keys.
        AudioRecorder::restoreAppliedInputRoute(*route, QStringLiteral("AudioRecorder.stopRecording"));
        QCOMPARE(defaultSource(), QStringLiteral("room_mic"));
        QVERIFY(!pendingStored());

        // The process dies while switched; the next launch puts it back.
        route = AudioRecorder::applySelectedInputDeviceForRecording();
        // No active mark this time, so the launch-time pending restore acts as it would after a
        // crash.
        QVERIFY(route);
        QCOMPARE(defaultSource(), QStringLiteral("booth_mic"));
        AudioRecorder::restorePendingDefaultInputIfNeeded(QStringLiteral("application launch"));
        QCOMPARE(defaultSource(), QStringLiteral("room_mic"));
        QVERIFY(!pendingStored());

        // Died while switched, and the user chose another default since.
        QVERIFY(AudioRecorder::applySelectedInputDeviceForRecording());
        // The default is moved to the sink's monitor source outside the recorder. The pending
        // restore is then dropped, not applied.
        QVERIFY(test::makeDefault(test::setDefaultSource(QStringLiteral("out.monitor")), server.address()));
        AudioRecorder::restorePendingDefaultInputIfNeeded(QStringLiteral("application launch"));
        QCOMPARE(defaultSource(), QStringLiteral("out.monitor"));
        QVERIFY(!pendingStored());
    }
};

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// this class, which is declared in the .cpp.
QTEST_GUILESS_MAIN(TestAudioRecorder)
#include "tst_AudioRecorder.moc"
