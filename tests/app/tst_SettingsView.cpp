/*
 * Checks the Settings form through a SettingsHarness that init builds afresh for each test and
 * cleanup drops, together with the shared audio hardware and any palette a test applied. Device
 * tests load real PulseAudio null sinks and sources through LoadedPulseModule, capture trace lines
 * with ScopedTraceCapture, and wait for a traced device-list change before advancing the harness
 * clock past the monitor's debounce. The other tests drive fakes held by the harness (microphone,
 * language models, system settings, diagnostics) and the shared FakeRunningApplications. Controls
 * are found by object name, and the tests compare what they show with what the harness preferences
 * store.
 */
#include "SettingsHarness.h"

#include "app/AppDelegate.h"
#include "app/Appearance.h"
#include "app/ChoicePicker.h"
#include "app/SegmentedPicker.h"
#include "daw/DAWSpotTypes.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeRunningApplications.h"
#include "support/EventWait.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"
#include "ui/AppPalette.h"
#include "ui/testing/PaintedTexts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// The monitor writes a trace line with this prefix for each device-list change. settleDeviceChange
// counts such lines to learn that a change was heard.
const QString listChanged = QStringLiteral("AudioDeviceMonitor device list change fired");

// Opens the picker's list and chooses the row, as a user does. The row is
// looked for once the list shows: opening it reads the devices afresh, and
// other programs' devices may have come or gone meanwhile.
void pick(ChoicePicker *picker, const QString &tag)
{
    // The tag must already be a row of the closed picker, so a missing device fails here, naming
    // the tag, before any click.
    QVERIFY2(picker->findData(tag) >= 0, qPrintable(QStringLiteral("no row ") + tag));
    QTest::mouseClick(picker, Qt::LeftButton);
    QAbstractItemView *list = picker->view();
    QTRY_VERIFY(list->isVisible());
    // The row is looked up again after the list opens. A device added meanwhile can push the
    // target down a row, so an index found before the click could pick the wrong device.
    const int row = picker->findData(tag);
    QVERIFY2(row >= 0, qPrintable(QStringLiteral("no row ") + tag + QStringLiteral(" in the open list")));
    // Chosen with the keyboard: the list ignores a click that comes within
    // a double-click interval of its opening.
    list->setCurrentIndex(list->model()->index(row, picker->modelColumn()));
    // Return commits the highlighted row and closes the list. The wait for the close means the
    // preference is written by the time pick returns.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
}

QString shownRow(ChoicePicker *picker)
{
    return picker->currentIndex() < 0 ? QStringLiteral("<none>") : picker->currentText();
}

} // namespace

// Holds one fake list of running applications, installed for the whole run, and a harness that
// each test rebuilds.
class TestSettingsView : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeRunningApplications> applications = std::make_shared<FakeRunningApplications>();
    // Rebuilt in init and reset in cleanup, so no Settings window or harness state carries from
    // one test to the next.
    std::unique_ptr<SettingsHarness> harness;
    // The application palette as it was before any appearance was applied. cleanup restores it,
    // and the "auto" checks compare against it.
    QPalette systemPalette;

    // Waits until the monitor heard a device-list change after `heardBefore`
    // of them, then lets its debounce run out.
    void settleDeviceChange(ScopedTraceCapture &capture, qsizetype heardBefore)
    {
        // The count must pass the number heard before the module was loaded or unloaded. Otherwise
        // an older change could satisfy the wait. PulseAudio reports changes from another process,
        // hence the long timeout.
        QTRY_VERIFY_WITH_TIMEOUT(capture->messagesStartingWith(listChanged).size() > heardBefore, 10000);
        // The debounce runs on the harness clock, so moving that clock 200 ms lets the refresh run
        // without a real wait. processPendingEvents then delivers it.
        harness->clock.advance(200ms);
        processPendingEvents();
    }

private slots:
    // The palette is read before any test changes it, and the fake replaces the shared running
    // applications. DAW detection then sees only what a test launches.
    void initTestCase()
    {
        systemPalette = QApplication::palette();
        RunningApplications::setShared(applications);
    }

    void init()
    {
        // Emptied for each test: the format test leaves Logic running, which would otherwise show
        // the DAW tip in a later test.
        applications->setApplications({});
        harness = std::make_unique<SettingsHarness>();
    }

    void cleanup()
    {
        // The harness goes first, so its window and device monitor are gone before the shared
        // hardware they may use is cleared.
        harness.reset();
        AudioHardware::setShared(nullptr);
        // The appearance tests set dark and light palettes, so the saved system palette is put
        // back after each test.
        QApplication::setPalette(systemPalette);
    }

    // A device that comes or goes while the output list is open leaves the
    // row the user is on highlighted, though it moved: Return takes it.
    void theHighlightedRowSurvivesADeviceChangeUnderTheOpenList()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        // Real PulseAudio hardware is installed before the form opens, so the pickers list the
        // actual sinks, including the null sinks loaded below.
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        const QString before = uniquePulseName(QStringLiteral("quillora_aa_before"));
        const QString target = uniquePulseName(QStringLiteral("quillora_zz_target"));
        ScopedTraceCapture capture;
        // Held by a unique_ptr so it can be unloaded while the list is open. The staying sink
        // lives until the test ends.
        auto vanishing = std::make_unique<LoadedPulseModule>(nullSink(before, QStringLiteral("AA-Before")));
        LoadedPulseModule staying(nullSink(target, QStringLiteral("ZZ-Target")));
        harness->open();
        processPendingEvents();
        auto *output = harness->control<ChoicePicker>(QStringLiteral("outputPicker"));
        // A row is its shown name, its tag (the device UID) and an icon name, which is empty here.
        const ChoiceRow row{"ZZ-Target", target, {}};
        // The device list fills asynchronously after the form opens, so this retries until both
        // sinks show.
        QTRY_VERIFY(output->rows().contains(row) && output->rows().contains(ChoiceRow{"AA-Before", before, {}}));
        QTest::mouseClick(output, Qt::LeftButton);
        QAbstractItemView *list = output->view();
        QTRY_VERIFY(list->isVisible());
        // End goes to the last row, and Up climbs until the highlight's tag is the target.
        // Reaching row 0 without finding it fails, rather than looping forever.
        QTest::keyClick(list, Qt::Key_End);
        while (list->currentIndex().data(Qt::UserRole).toString() != target) {
            QVERIFY(list->currentIndex().row() > 0);
            QTest::keyClick(list, Qt::Key_Up);
        }

        // One device goes, another comes, while the list is open.
        const auto heard = capture->messagesStartingWith(listChanged).size();
        QVERIFY(vanishing->unload());
        const QString comes = uniquePulseName(QStringLiteral("quillora_aa_coming"));
        LoadedPulseModule coming(nullSink(comes, QStringLiteral("AA-Coming")));
        settleDeviceChange(capture, heard);
        // The rows must show both the loss and the arrival before the highlight is checked.
        QTRY_VERIFY(!output->rows().contains(ChoiceRow{"AA-Before", before, {}})
                    && output->rows().contains(ChoiceRow{"AA-Coming", comes, {}}));
        QVERIFY(list->isVisible());
        // The highlight is checked by tag, not by row index: the index may shift when the row
        // above goes and another comes.
        QCOMPARE(list->currentIndex().data(Qt::UserRole).toString(), target);

        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        // The stored UID is the target's tag, and the closed picker shows its name.
        QCOMPARE(harness->preferences->outputDeviceUID(), target);
        QCOMPARE(shownRow(output), QStringLiteral("ZZ-Target"));
    }

    // The desktop (or the Appearance setting) turns dark or light while the
    // output list is open: the row the user is on stays highlighted, and
    // Return takes it.
    void theHighlightedRowSurvivesAPaletteChangeUnderTheOpenList()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        const QString target = uniquePulseName(QStringLiteral("quillora_zz_palette"));
        LoadedPulseModule sink(nullSink(target, QStringLiteral("ZZ-Palette")));
        harness->open();
        processPendingEvents();
        auto *output = harness->control<ChoicePicker>(QStringLiteral("outputPicker"));
        QTRY_VERIFY(output->rows().contains(ChoiceRow{"ZZ-Palette", target, {}}));
        QTest::mouseClick(output, Qt::LeftButton);
        // A QPointer, because the list may be destroyed by an appearance change. The loop checks
        // it before each use.
        const QPointer<QAbstractItemView> list = output->view();
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(list, Qt::Key_End);
        while (list->currentIndex().data(Qt::UserRole).toString() != target) {
            QVERIFY(list->currentIndex().row() > 0);
            QTest::keyClick(list, Qt::Key_Up);
        }

        // Both directions: to dark, then back to light.
        for (const QString &appearance : {QStringLiteral("dark"), QStringLiteral("light")}) {
            applyAppearance(appearance);
            processPendingEvents();
            QVERIFY2(list && list->isVisible(), qPrintable(appearance + QStringLiteral(": the list went")));
            QCOMPARE(list->currentIndex().data(Qt::UserRole).toString(), target);
        }

        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(harness->preferences->outputDeviceUID(), target);
        // The form takes the new appearance once the list has closed.
        const QPointer<ChoicePicker> closed(output);
        QTRY_VERIFY(!closed);
        output = harness->control<ChoicePicker>(QStringLiteral("outputPicker"));
        // The replacement picker still shows the stored device.
        QCOMPARE(shownRow(output), QStringLiteral("ZZ-Palette"));
    }

    void devicesAppearAndVanishWhileTheFormIsOpen()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        const QString sink = uniquePulseName(QStringLiteral("quillora_settings_sink"));
        ScopedTraceCapture capture;
        harness->open();
        processPendingEvents();
        auto *output = harness->control<ChoicePicker>(QStringLiteral("outputPicker"));
        // The first row is always "System Default", with an empty tag and a speaker icon. With
        // nothing stored it is the row shown.
        QCOMPARE(output->rows().first(), (ChoiceRow{"System Default", "", "speaker.wave.2"}));
        QCOMPARE(shownRow(output), QStringLiteral("System Default"));
        QVERIFY(!output->rows().contains(ChoiceRow{"Studio Monitors", sink, {}}));

        // Takes the count, loads the sink, then waits for the change. The module is returned so
        // the caller decides when it unloads.
        auto plugIn = [&] {
            const auto heard = capture->messagesStartingWith(listChanged).size();
            auto module = std::make_unique<LoadedPulseModule>(nullSink(sink, QStringLiteral("Studio-Monitors")));
            settleDeviceChange(capture, heard);
            return module;
        };
        // The same count-then-act order as plugIn, with an unload in place of a load.
        auto unplug = [&](std::unique_ptr<LoadedPulseModule> &module) {
            const auto heard = capture->messagesStartingWith(listChanged).size();
            QVERIFY(module->unload());
            settleDeviceChange(capture, heard);
        };
        // Only the lines that report a fallback to System Default for an unavailable stored UID.
        const auto fallbackLines = [&] {
            return capture->messagesStartingWith(QStringLiteral("Output picker showing System Default"));
        };

        auto module = plugIn();
        QVERIFY(module->isLoaded());
        QVERIFY(output->rows().contains(ChoiceRow{"Studio-Monitors", sink, {}}));
        // Picked through the open list, as a user picks it.
        pick(output, sink);
        QCOMPARE(harness->preferences->outputDeviceUID(), sink);
        QCOMPARE(shownRow(output), QStringLiteral("Studio-Monitors"));

        // Unplugged: the picker falls back, the choice stays stored, and the
        // fallback is traced once for this stretch.
        unplug(module);
        QCOMPARE(shownRow(output), QStringLiteral("System Default"));
        QCOMPARE(harness->preferences->outputDeviceUID(), sink);
        // The expected trace line names the stored UID and gives the device-list change as its
        // reason.
        const QString line = QStringLiteral("Output picker showing System Default; persisted UID ") + sink
                             + QStringLiteral(" is currently unavailable, reason=output device list changed");
        // Exactly one line: the fallback is traced once per absence, not once per refresh.
        QCOMPARE(fallbackLines(), QStringList{line});

        // Back: chosen again; gone again: traced again.
        module = plugIn();
        // Reappearing, the device is shown again without being picked, since the stored UID never
        // changed.
        QCOMPARE(shownRow(output), QStringLiteral("Studio-Monitors"));
        // Coming back traces no fallback, so the count stays at one until the next unplug.
        QCOMPARE(fallbackLines().size(), 1);
        unplug(module);
        QCOMPARE(fallbackLines(), (QStringList{line, line}));
    }

    void aStoredDeviceThatIsGoneShowsSystemDefault()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        ScopedTraceCapture capture;
        // open returns the view, whose window is closed below so the next open is a fresh
        // appearance.
        SettingsView &view = harness->open();
        processPendingEvents();
        // Nothing stored: nothing to report.
        QVERIFY(capture->messagesStartingWith(QStringLiteral("Input picker showing")).isEmpty());
        QVERIFY(capture->messagesStartingWith(QStringLiteral("Output picker showing")).isEmpty());
        // Closing lets the next open run its appearance again, whose refresh carries the
        // SettingsView.onAppear reason.
        view.window()->close();

        // Stored UIDs that name no loaded device.
        harness->preferences->setString(PreferenceKey::inputDeviceUID, QStringLiteral("quillora_unplugged_mic"));
        harness->preferences->setString(PreferenceKey::outputDeviceUID, QStringLiteral("quillora_unplugged_speakers"));
        // Cleared, so the checks below see only what the reopening traced.
        capture->clear();
        harness->open();
        processPendingEvents();
        QCOMPARE(shownRow(harness->control<ChoicePicker>(QStringLiteral("inputPicker"))),
                 QStringLiteral("System Default"));
        QCOMPARE(shownRow(harness->control<ChoicePicker>(QStringLiteral("outputPicker"))),
                 QStringLiteral("System Default"));
        const QStringList lines{
            "Input picker showing System Default; persisted UID quillora_unplugged_mic is currently unavailable, "
            "reason=SettingsView.onAppear",
            "Output picker showing System Default; persisted UID quillora_unplugged_speakers is currently "
            "unavailable, reason=SettingsView.onAppear"};
        // The input line comes first and the output line second, each giving onAppear as its
        // reason.
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("Input picker showing"))
                     + capture->messagesStartingWith(QStringLiteral("Output picker showing")),
                 lines);
        // Appearing is traced first, then a refresh started for that appearance, before any
        // fallback line.
        QCOMPARE(capture->messages().first(), QStringLiteral("SettingsView appearing"));
        QCOMPARE(capture->messages().at(1),
                 QStringLiteral("AudioDeviceMonitor refresh started reason=SettingsView.onAppear"));
        // Showing the fallback does not overwrite the stored choice.
        QCOMPARE(harness->preferences->inputDeviceUID(), QStringLiteral("quillora_unplugged_mic"));

        // Reopening while they stay away reports nothing more.
        view.window()->close();
        capture->clear();
        harness->open();
        processPendingEvents();
        QVERIFY(capture->messagesStartingWith(QStringLiteral("Input picker showing")).isEmpty());
        QVERIFY(capture->messagesStartingWith(QStringLiteral("Output picker showing")).isEmpty());
    }

    void choosingAnInputTracesTheDeviceARecordingWillUse()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        const QString source = uniquePulseName(QStringLiteral("quillora_settings_source"));
        // A null source stands in for a microphone named Desk-Mic.
        LoadedPulseModule module(nullSource(source, QStringLiteral("Desk-Mic")));
        QVERIFY(module.isLoaded());
        ScopedTraceCapture capture;
        harness->open();
        processPendingEvents();
        auto *input = harness->control<ChoicePicker>(QStringLiteral("inputPicker"));
        // The input list also starts with System Default, with an empty tag and a microphone icon.
        QCOMPARE(input->rows().first(), (ChoiceRow{"System Default", "", "mic"}));
        // A monitor of an output is no input.
        for (const ChoiceRow &row : input->rows())
            QVERIFY(!row.tag.endsWith(QStringLiteral(".monitor")));

        // Cleared, so only the pick below is traced.
        capture->clear();
        pick(input, source);
        QCOMPARE(harness->preferences->inputDeviceUID(), source);
        // The selection line names where it came from, plus the UID and the device name.
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("Input device selection")),
                 QStringList{"Input device selection (SettingsView input picker changed): uid=" + source
                             + ", name=Desk-Mic"});

        capture->clear();
        // An empty tag picks the System Default row, which stores an empty UID and traces "system
        // default input".
        pick(input, QString());
        QCOMPARE(harness->preferences->inputDeviceUID(), QString());
        QCOMPARE(capture->messagesStartingWith(QStringLiteral("Input device selection")),
                 QStringList{"Input device selection (SettingsView input picker changed): system default input"});
        // The same row again changes nothing and traces nothing.
        capture->clear();
        pick(input, QString());
        QVERIFY(capture->messagesStartingWith(QStringLiteral("Input device selection")).isEmpty());
    }

    void openingTheOutputPickerReadsTheDevicesAfresh()
    {
        QUILLORA_REQUIRE_PULSEAUDIO();
        AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
        harness->open();
        processPendingEvents();
        auto *output = harness->control<ChoicePicker>(QStringLiteral("outputPicker"));
        // Two openings, since each one must start a refresh, not only the first.
        for (int tap = 1; tap <= 2; ++tap) {
            // Scoped to one tap, so each opening must trace exactly one refresh.
            ScopedTraceCapture capture;
            QTest::mouseClick(output, Qt::LeftButton);
            QTRY_VERIFY(output->view()->isVisible());
            QCOMPARE(capture->messagesStartingWith(QStringLiteral("AudioDeviceMonitor refresh started")),
                     QStringList{"AudioDeviceMonitor refresh started reason=output picker tapped"});
            // Closed without a choice, so nothing is stored and the next tap starts from a closed
            // list.
            output->hidePopup();
            QTRY_VERIFY(!output->view()->isVisible());
        }
    }

    void aRoutingFailureShowsUnderThePickersUntilCleared()
    {
        // Needs no PulseAudio: the failure comes from the harness diagnostics, not from a device.
        harness->open();
        processPendingEvents();
        auto *line = harness->control<QWidget>(QStringLiteral("routingFailure"));
        auto *message = harness->control<QLabel>(QStringLiteral("routingFailureMessage"));
        QVERIFY(line && message);
        QVERIFY(!line->isVisible());

        // The message holds markup, to show it is displayed literally rather than rendered.
        const QString failure = QStringLiteral("The output <b>Studio</b> is not available.");
        // Recorded under a source name. Clearing with the same name below hides the line again.
        harness->diagnostics.recordRoutingFailure(failure, QStringLiteral("RoutedAudioPlayer.start"));
        processPendingEvents();
        QVERIFY(line->isVisible());
        QCOMPARE(message->text(), failure);
        // Plain text: the tags show as typed and the word is not made bold.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // The accessible name ends with the failure, so screen readers hear it too.
        QVERIFY(line->accessibleName().endsWith(failure));

        harness->diagnostics.clearRoutingFailure(QStringLiteral("RoutedAudioPlayer.start"));
        processPendingEvents();
        QVERIFY(!line->isVisible());
    }

    void theThemeChangesEveryWindowAtOnce()
    {
        // A window other than Settings, to show the theme reaches every window.
        QWidget other;
        other.show();
        harness->open();
        processPendingEvents();
        auto *theme = harness->control<SegmentedPicker>(QStringLiteral("themePicker"));
        // With nothing stored, the picker starts on "auto".
        QCOMPARE(theme->selection(), QStringLiteral("auto"));

        // The preference is written at the click itself; the palettes follow on a later turn.
        QTest::mouseClick(theme->segment(QStringLiteral("dark")), Qt::LeftButton);
        QCOMPARE(harness->preferences->appearance(), QStringLiteral("dark"));
        // Qt hands the new palette to the windows on the next turn.
        processPendingEvents();
        QVERIFY(isDarkAppearance(other.palette()));
        QVERIFY(isDarkAppearance(harness->controller->window()->palette()));
        processPendingEvents();

        // The picker is fetched again by name after each change, since the form may be rebuilt
        // when the appearance changes.
        QTest::mouseClick(harness->control<SegmentedPicker>(QStringLiteral("themePicker"))
                              ->segment(QStringLiteral("light")),
                          Qt::LeftButton);
        processPendingEvents();
        QCOMPARE(other.palette().color(QPalette::Window), lightApplicationPalette().color(QPalette::Window));
        processPendingEvents();

        QTest::mouseClick(harness->control<SegmentedPicker>(QStringLiteral("themePicker"))
                              ->segment(QStringLiteral("auto")),
                          Qt::LeftButton);
        QCOMPARE(harness->preferences->appearance(), QStringLiteral("auto"));
        processPendingEvents();
        // "Auto" restores the system palette saved at initTestCase, checked by both its window and
        // highlight colours.
        QCOMPARE(other.palette().color(QPalette::Window), systemPalette.color(QPalette::Window));
        QCOMPARE(other.palette().color(QPalette::Highlight), systemPalette.color(QPalette::Highlight));
        processPendingEvents();

        // A value of no segment follows the system and shows no segment.
        harness->controller->window()->close();
        // A dark application palette is set before reopening, to show that "auto" does not take
        // whatever palette the application holds.
        QApplication::setPalette(darkApplicationPalette());
        harness->preferences->setString(PreferenceKey::appearance, QStringLiteral("sepia"));
        harness->open();
        processPendingEvents();
        QCOMPARE(harness->control<SegmentedPicker>(QStringLiteral("themePicker"))->selection(), QString());
        // The other window gets the saved system colour, not the dark one just set.
        QCOMPARE(other.palette().color(QPalette::Window), systemPalette.color(QPalette::Window));
    }

    // "Auto" is the system's palette at launch and in Settings alike:
    // opening Settings changes no colour.
    void launchAndSettingsAgreeOnAuto()
    {
        AppDelegate delegate;
        // Launching sets the tool-tip delay to 300 ms, both in the preferences and in the style
        // hint the widgets read.
        delegate.applicationWillFinishLaunching();
        QCOMPARE(harness->preferences->initialToolTipDelay(), std::optional<qint64>(300));
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 300);

        // Set dark before the preference is applied, so "launched" is whatever the launch path
        // makes of it.
        QApplication::setPalette(darkApplicationPalette());
        delegate.applyAppearancePreference();
        processPendingEvents();
        const QPalette launched = QApplication::palette();
        QWidget other;
        other.show();
        harness->open();
        processPendingEvents();
        // Opening Settings leaves the application palette exactly as launch left it, and the other
        // window keeps its colour.
        QCOMPARE(QApplication::palette(), launched);
        QCOMPARE(other.palette().color(QPalette::Window), launched.color(QPalette::Window));
    }

    void theFormatControlsFollowTheStoredFormat()
    {
        // "flac" matches no format segment, and "96" matches no quality row.
        harness->preferences->setString(PreferenceKey::audioFormat, QStringLiteral("flac"));
        harness->preferences->setString(PreferenceKey::mp3Quality, QStringLiteral("96"));
        harness->open();
        processPendingEvents();
        auto *format = harness->control<SegmentedPicker>(QStringLiteral("formatPicker"));
        auto *quality = harness->control<ChoicePicker>(QStringLiteral("qualityPicker"));
        auto *bitDepth = harness->control<ChoicePicker>(QStringLiteral("bitDepthPicker"));
        auto *sampleRate = harness->control<ChoicePicker>(QStringLiteral("sampleRatePicker"));
        auto *plan = harness->control<QLabel>(QStringLiteral("wavPlanCaption"));
        auto *tip = harness->control<QLabel>(QStringLiteral("dawTipCaption"));
        // Tests visibility within the window, so the result does not depend on the window being on
        // screen.
        const auto shown = [](QWidget *widget) { return widget->isVisibleTo(widget->window()); };

        // Any format but "mp3" shows the WAV controls; no segment is on.
        QCOMPARE(format->selection(), QString());
        QVERIFY(!shown(quality));
        QVERIFY(shown(bitDepth) && shown(sampleRate) && shown(plan));
        // With no WAV values stored, the pickers show 24-bit and 48 kHz.
        QCOMPARE(shownRow(bitDepth), QStringLiteral("24-bit"));
        QCOMPARE(shownRow(sampleRate), QStringLiteral("48 kHz"));
        QVERIFY(!shown(tip));

        // The tip comes and goes with a running DAW.
        applications->launch(FakeRunningApplications::application(bundleIdentifier(DAWType::ProTools), 42));
        processPendingEvents();
        QVERIFY(shown(tip));
        applications->terminate(bundleIdentifier(DAWType::ProTools));
        processPendingEvents();
        QVERIFY(!shown(tip));
        // Logic is left running, so the check after switching to mp3 shows that the format hides
        // the tip even while a DAW runs.
        applications->launch(FakeRunningApplications::application(bundleIdentifier(DAWType::Logic), 43));

        // The sample rate is picked by its tag, the rate in hertz.
        pick(sampleRate, QStringLiteral("44100"));
        QCOMPARE(harness->preferences->wavSampleRate(), QStringLiteral("44100"));

        QTest::mouseClick(format->segment(QStringLiteral("mp3")), Qt::LeftButton);
        QCOMPARE(harness->preferences->audioFormat(), QStringLiteral("mp3"));
        processPendingEvents();
        QVERIFY(shown(quality));
        QVERIFY(!shown(bitDepth) && !shown(sampleRate) && !shown(plan) && !shown(tip));
        // A hand-edited quality shows no row until one is chosen.
        QCOMPARE(shownRow(quality), QStringLiteral("<none>"));
        // The quality list has three rows, and "96" is none of them.
        QCOMPARE(quality->count(), 3);
        pick(quality, QStringLiteral("128"));
        QCOMPARE(harness->preferences->mp3Quality(), QStringLiteral("128"));
        QCOMPARE(shownRow(quality), QStringLiteral("128 kbps"));
    }

    void theMicrophoneRowTurnsGrantedWithoutReopening()
    {
        // The fake microphone is undetermined and refuses to grant on request. The click then
        // leaves the status unchanged and opens the privacy page.
        harness->microphone.status = MicrophoneAuthorization::NotDetermined;
        harness->microphone.grantOnRequest = false;
        harness->open();
        processPendingEvents();
        auto *grant = harness->control<QPushButton>(QStringLiteral("grantMicrophoneButton"));
        auto *badge = harness->control<QWidget>(QStringLiteral("microphoneGrantedBadge"));
        QVERIFY(grant->isVisible());
        QVERIFY(!badge->isVisible());
        QTest::mouseClick(grant, Qt::LeftButton);
        QCOMPARE(harness->microphone.requestCount, 1);
        // The click both asks once and opens the microphone privacy page of the system settings.
        QCOMPARE(harness->systemSettings.opened,
                 QList{SystemSettingsPages::Page::MicrophonePrivacy});

        // Allowed in the system settings meanwhile.
        harness->microphone.status = MicrophoneAuthorization::Authorized;
        // The status changes outside the form. Advancing the harness clock lets the permission
        // checker poll and see it without a reopen.
        harness->clock.advance(1500ms);
        processPendingEvents();
        QVERIFY(!grant->isVisible());
        QVERIFY(badge->isVisible());

        // Polling only while the form is on screen.
        SettingsViewModel &model = harness->controller->view()->model();
        QVERIFY(model.permissionChecker().isPolling());
        // Closing the window stops the polling, so no checker runs with the form off screen.
        harness->controller->window()->close();
        QVERIFY(!model.permissionChecker().isPolling());
    }

    void theClassificationToggleFollowsTheModel()
    {
        // A system too old for the model, together with a stored wish to use it.
        harness->models.setRequiresNewerOperatingSystem(true);
        harness->preferences->setBoolean(PreferenceKey::useAppleIntelligenceForTags, true);
        harness->open();
        processPendingEvents();
        auto *toggle = harness->control<QCheckBox>(QStringLiteral("intelligenceToggle"));
        auto *note = harness->control<QLabel>(QStringLiteral("intelligenceNote"));
        // The toggle is disabled but still shows the stored value, and the stored preference is
        // not cleared.
        QVERIFY(!toggle->isEnabled());
        QVERIFY(toggle->isChecked());
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Requires a newer version of the operating system."));
        QVERIFY(harness->preferences->useAppleIntelligenceForTags());

        // Read afresh when the form comes back.
        harness->controller->window()->close();
        harness->models.setRequiresNewerOperatingSystem(false);
        harness->models.setAvailability(LanguageModelAvailability::Available);
        harness->open();
        processPendingEvents();
        // The same toggle pointer is used after reopening: the window and its controls outlive a
        // close.
        QVERIFY(toggle->isEnabled());
        QVERIFY(!note->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!harness->preferences->useAppleIntelligenceForTags());
        // Turned off, no model session is made.
        QVERIFY(harness->models.sessions().isEmpty());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(harness->preferences->useAppleIntelligenceForTags());
        // Turned on: the model is made ready.
        QCOMPARE(harness->models.sessions().size(), 1);
        QCOMPARE(harness->models.sessions().first().prewarmCount, 1);
    }

    // Each row gives whether the system is too old, the availability, an optional model name, the
    // expected note (empty for none) and whether availability was already looked up.
    void theNoteNamesWhyTheModelCannotBeUsed_data()
    {
        QTest::addColumn<bool>("requiresNewerSystem");
        QTest::addColumn<LanguageModelAvailability>("availability");
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("looked");
        QTest::newRow("available") << false << LanguageModelAvailability::Available << QString() << QString() << true;
        QTest::newRow("available, the model named")
            << false << LanguageModelAvailability::Available << QStringLiteral("llama3.2:latest")
            << QStringLiteral("Uses the model llama3.2:latest.") << true;
        QTest::newRow("old system") << true << LanguageModelAvailability::Available << QString()
                                    << QStringLiteral("Requires a newer version of the operating system.") << true;
        QTest::newRow("switched off") << false << LanguageModelAvailability::AppleIntelligenceNotEnabled << QString()
                                      << QStringLiteral("Requires the local language model to be enabled.") << true;
        // The same note serves DeviceNotEligible and OtherReason.
        const QString noServer = QStringLiteral(
            "No local model server is answering at http://127.0.0.1:11434. Start one, such as Ollama or "
            "llama-server, to categorize tags.");
        QTest::newRow("no server") << false << LanguageModelAvailability::DeviceNotEligible << QString() << noServer << true;
        QTest::newRow("not ready") << false << LanguageModelAvailability::ModelNotReady << QString()
                                   << QStringLiteral("The local model server at http://127.0.0.1:11434 has no model "
                                                     "ready yet.") << true;
        QTest::newRow("other reason") << false << LanguageModelAvailability::OtherReason << QString() << noServer << true;
        // Before the first look "not ready" is only what is assumed.
        QTest::newRow("not looked at yet")
            << false << LanguageModelAvailability::ModelNotReady << QString()
            << QStringLiteral("Looking for a local model server at http://127.0.0.1:11434...") << false;
    }
    void theNoteNamesWhyTheModelCannotBeUsed()
    {
        QFETCH(bool, requiresNewerSystem);
        QFETCH(LanguageModelAvailability, availability);
        QFETCH(QString, modelName);
        QFETCH(QString, note);
        QFETCH(bool, looked);
        // Set before showing, so the very first look at the model uses these values.
        harness->models.setAvailabilityKnown(looked);
        harness->models.setRequiresNewerOperatingSystem(requiresNewerSystem);
        harness->models.setAvailability(availability);
        harness->models.setServerAddress(QStringLiteral("http://127.0.0.1:11434"));
        harness->models.setModelName(modelName);
        // Shown without pumping events: the note must be right as the window first shows.
        harness->windowController().show();
        SettingsViewModel &model = harness->controller->view()->model();
        QCOMPARE(model.intelligenceNote().value_or(QString()), note);
        // The toggle works only when the model is available and the system is new enough.
        QCOMPARE(model.intelligenceToggleEnabled(),
                 availability == LanguageModelAvailability::Available && !requiresNewerSystem);
        auto *shown = harness->controller->window()->findChild<QLabel *>(QStringLiteral("intelligenceNote"));
        QVERIFY(shown);
        // The note label shows exactly when there is a note.
        QCOMPARE(shown->isVisibleTo(harness->controller->window()), !note.isEmpty());
    }

    void theNoteFollowsTheModelWhileTheFormIsOpen()
    {
        harness->models.setAvailability(LanguageModelAvailability::DeviceNotEligible);
        harness->windowController().show();
        auto *toggle = harness->controller->window()->findChild<QCheckBox *>(QStringLiteral("intelligenceToggle"));
        QVERIFY(toggle && !toggle->isEnabled());
        // A server started meanwhile: the next poll finds it.
        harness->models.setAvailability(LanguageModelAvailability::Available);
        // A poll interval on the harness clock lets the checker read availability again. QTRY then
        // waits for the form to catch up.
        harness->clock.advance(PermissionChecker::pollingInterval);
        QTRY_VERIFY(toggle->isEnabled());
        QCOMPARE(toggle->text(), QStringLiteral("Use a local language model to categorize tags"));
    }

    // The window is as tall as its form: nothing to scroll (a wheel turned
    // over it moves nothing), every text whole; and it follows when a note
    // makes the form taller.
    void theWindowFitsItsForm()
    {
        // Available, so no note shows at first.
        harness->models.setAvailability(LanguageModelAvailability::Available);
        SettingsView &view = harness->open();
        QWidget *window = harness->controller->window();
        // Waits for exposure so the window has its final geometry before heights are compared.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        processPendingEvents();
        auto *scroll = view.findChild<QScrollArea *>();
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // The window height equals the form's preferred height at the window's width.
        QCOMPARE(window->height(), view.preferredHeight(window->width()));
        // An angle delta of -120 is one wheel notch down, sent to the scroll area's viewport.
        QWheelEvent wheel(QPointF(100, 100), window->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        // Every painted text that is not blank must be drawn whole, neither clipped nor elided.
        for (const PaintedText &painted : paintedTexts(window))
            if (!painted.text.trimmed().isEmpty())
                QVERIFY2(painted.isWhole(), qPrintable(painted.text));

        // The model goes away: its note appears under the toggle, and the
        // window grows to keep showing all of the form.
        const int before = window->height();
        // ModelNotReady brings a note under the toggle. The next poll shows it and the window must
        // grow.
        harness->models.setAvailability(LanguageModelAvailability::ModelNotReady);
        harness->clock.advance(PermissionChecker::pollingInterval);
        QTRY_VERIFY(window->height() > before);
        processPendingEvents();
        // After growing, there is still nothing to scroll.
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);

        // Escape closes it, as it does a dialog.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    void theWindowIsMadeOnceAndCentredOnce()
    {
        SettingsWindowController &controller = harness->windowController();
        // No window exists until the first show.
        QVERIFY(!controller.window());
        controller.show();
        QWidget *window = controller.window();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings"));
        // Equal minimum and maximum sizes: the window is fixed at 440 wide, with no maximize
        // button.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->width(), 440);
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->isVisible());

        // Moved by a known offset, then closed and shown again.
        window->move(window->pos() + QPoint(37, 23));
        const QPoint moved = window->pos();
        window->close();
        QVERIFY(!window->isVisible());
        controller.show();
        QCOMPARE(controller.window(), window);
        // The second show reuses the same window and keeps the moved position: it is centred only
        // when first made.
        QCOMPARE(window->pos(), moved);
        QVERIFY(window->isVisible());
    }
};

// QTEST_MAIN makes the QApplication and runs every private slot. The moc include supplies the
// Q_OBJECT code for this class.
QTEST_MAIN(TestSettingsView)
#include "tst_SettingsView.moc"
