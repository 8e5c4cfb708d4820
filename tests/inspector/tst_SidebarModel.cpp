/*
 * Tests the inspector sidebar model by building an InspectorFixture, editing its project, opening
 * it, selecting lines through the controller, and then driving a SidebarModel built over that
 * controller, service and clock. Checks read the controller's project and undo history (steps,
 * lastStep, undo) and the model's transient flags, such as open sheets, notices and feedback. The
 * fixture's clock is advanced by hand, so timed notices and the "Saved!" feedback can be checked
 * to the millisecond. Data-driven cases pair each slot with a _data slot whose rows are read back
 * through QFETCH. The account box helpers are static and are called without a fixture.
 */
#include "InspectorFixture.h"

#include "document/VoiceColors.h"
#include "inspector/AccountBoxState.h"

#include <QJsonArray>
#include <QtTest>

#include <limits>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Builds a cast voice with a fresh UUID, passing the cast name as both the third and fourth
// fields, so tests only need to give the service id and name; the hex colour defaults when
// omitted.
ProjectVoice castVoice(const QString &serviceId, const QString &castName, const QString &hex = QStringLiteral("#1C9E75"))
{
    return ProjectVoice{QUuid::createUuid(), serviceId, castName, castName, hex};
}

} // namespace

class TestSidebarModel : public QObject {
    Q_OBJECT

private slots:
    // The selected indices point into f.lineIds. The row "a line of another tab" uses index 3,
    // which is the id appended in the test below, given that the fixture starts with three line
    // ids.
    void selectionDecidesWhatIsShown_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<SidebarContent>("content");
        QTest::addColumn<QString>("caption");
        QTest::newRow("nothing") << QList<int>{} << SidebarContent::NoLine << QString();
        QTest::newRow("one line") << QList<int>{1} << SidebarContent::OneLine << QString();
        // The caption is checked only for this row, where severalLinesCaption gets a count of 2.
        QTest::newRow("two lines") << QList<int>{0, 2} << SidebarContent::SeveralLines
                                   << QStringLiteral("2 lines selected");
        // A selected line that the first tab does not list gives NoLine, as if nothing were
        // selected.
        QTest::newRow("a line of another tab") << QList<int>{3} << SidebarContent::NoLine << QString();
    }
    void selectionDecidesWhatIsShown()
    {
        QFETCH(QList<int>, selected);
        QFETCH(SidebarContent, content);
        QFETCH(QString, caption);
        InspectorFixture f;
        // A second tab whose line the first tab does not list.
        ProjectLine elsewhere(10);
        // The line, its tab and its id are all added before f.open(), so the opened controller
        // sees the second tab from the start.
        f.project.lines.append(elsewhere);
        f.project.tabs.append(ProjectTab{QUuid::createUuid(), QStringLiteral("Script 2"), {elsewhere.lineId()}});
        f.lineIds.append(elsewhere.lineId());
        f.open();
        // The model is built after open() because it takes the controller by reference through
        // f.controller.
        SidebarModel model(*f.controller, *f.service, f.clock);
        QSet<QUuid> ids;
        for (int index : selected)
            ids.insert(f.lineIds.at(index));
        f.controller->setSelectedLineIds(ids);
        QCOMPARE(model.content(), content);
        // selectedLine() must be set exactly when the content is OneLine, and then it must be the
        // chosen line.
        QCOMPARE(model.selectedLine().has_value(), content == SidebarContent::OneLine);
        if (content == SidebarContent::OneLine)
            QCOMPARE(model.selectedLine()->lineId(), f.lineIds.at(selected.first()));
        if (!caption.isEmpty())
            QCOMPARE(SidebarModel::severalLinesCaption(model.selectedLineCount()), caption);
        // Only a single selected line takes edits.
        model.chooseModel(QStringLiteral("Flash"));
        // The expected step count follows the number of selected ids, not the content. So the
        // other-tab row, with one id selected, still expects one step even though its content is
        // NoLine.
        QCOMPARE(f.steps(), selected.size() == 1 ? 1 : 0);
    }

    // The addressee names which QObject is passed to handleOpenVoiceBrowser. Only another
    // controller blocks the sheet; a null pointer or a plain QObject still opens it, as long as
    // exactly one line is selected.
    void openVoiceBrowserIsForThisWindowAndOneLine_data()
    {
        QTest::addColumn<QString>("addressee");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("opens");
        QTest::newRow("this controller") << "this" << QList<int>{0} << true;
        QTest::newRow("no object") << "none" << QList<int>{0} << true;
        QTest::newRow("not a controller") << "other object" << QList<int>{0} << true;
        QTest::newRow("another window's controller") << "other controller" << QList<int>{0} << false;
        QTest::newRow("no line") << "this" << QList<int>{} << false;
        QTest::newRow("two lines") << "this" << QList<int>{0, 1} << false;
    }
    void openVoiceBrowserIsForThisWindowAndOneLine()
    {
        QFETCH(QString, addressee);
        QFETCH(QList<int>, selected);
        QFETCH(bool, opens);
        InspectorFixture f;
        f.open();
        // A second controller over its own project, built with std::nullopt and the same clock,
        // serves as another window's controller.
        ProjectController other(Project(QStringLiteral("Other")), std::nullopt, f.clock);
        QObject stranger;
        SidebarModel model(*f.controller, *f.service, f.clock);
        QSet<QUuid> ids;
        for (int index : selected)
            ids.insert(f.lineIds.at(index));
        f.controller->setSelectedLineIds(ids);
        // Maps the row's addressee string to the object pointer; any unmatched string, here
        // "none", gives nullptr.
        QObject *object = addressee == u"this"               ? static_cast<QObject *>(f.controller.get())
                          : addressee == u"other controller" ? &other
                          : addressee == u"other object"     ? &stranger
                                                             : nullptr;
        model.handleOpenVoiceBrowser(object);
        // showVoiceSheet() is the only observable result of handleOpenVoiceBrowser here.
        QCOMPARE(model.showVoiceSheet(), opens);
    }

    // A listPosition of -1 means the chosen id is not on the server's list. The expected palette
    // index falls back to 0 in that case and also for position 20, so the 21st voice gets the
    // first colour again.
    void aChosenVoiceTakesTheColourOfItsPlaceInTheAccountsList_data()
    {
        QTest::addColumn<int>("listPosition"); // -1: not in the list
        QTest::addColumn<int>("paletteIndex");
        QTest::newRow("second voice") << 1 << 1;
        QTest::newRow("not listed") << -1 << 0;
        QTest::newRow("21st voice wraps") << 20 << 0;
    }
    void aChosenVoiceTakesTheColourOfItsPlaceInTheAccountsList()
    {
        QFETCH(int, listPosition);
        QFETCH(int, paletteIndex);
        InspectorFixture f;
        QJsonArray voices;
        // Twenty-one voices are served, so that position 20 exists on the list.
        for (int i = 0; i < 21; ++i)
            voices.append(LoopbackSpeechService::exampleVoice(QStringLiteral("voice-%1").arg(i),
                                                              QStringLiteral("Voice %1").arg(i)));
        // The voices are set on the loopback server before signIn and open().
        f.server.setVoices(voices);
        f.signIn();
        f.open();
        f.select({0});
        SidebarModel model(*f.controller, *f.service, f.clock);
        // The chooser is opened first, so the check below shows that applying a voice closes it.
        model.openVoiceChooser();
        const QString id = listPosition < 0 ? QStringLiteral("unlisted") : QStringLiteral("voice-%1").arg(listPosition);
        // The cast name is passed in full and must be stored unchanged.
        model.applyChosenVoice(id, QStringLiteral("Bella - warm narrator"));
        QVERIFY(!model.showVoiceSheet());
        const std::optional<ProjectVoice> voice = f.controller->voice(f.line(0));
        QVERIFY(voice);
        QCOMPARE(voice->elevenLabsVoiceId, id);
        QCOMPARE(voice->castName, QStringLiteral("Bella - warm narrator"));
        // The stripe is compared as the hex string of the palette entry, the same form that
        // colorHexString produces.
        QCOMPARE(voice->colorStripeHex,
                 colorHexString(ElevenLabsService::voiceColorPalette().at(paletteIndex)));
        QCOMPARE(f.lastStep(), QStringLiteral("Change Voice"));
    }

    void choosingAVoiceIsOneUndoStepThatKeepsTheCastWhole()
    {
        InspectorFixture f;
        const ProjectVoice keeper = castVoice(QStringLiteral("keeper-id"), QStringLiteral("Keeper"), QStringLiteral("#112233"));
        f.project.voices = {keeper};
        f.project.lines[1].setVoiceId(keeper.id);
        f.open();
        SidebarModel model(*f.controller, *f.service, f.clock);

        // The voice another line uses: the same cast entry, its own colour.
        f.select({0});
        model.applyChosenVoice(QStringLiteral("keeper-id"), QStringLiteral("Someone else"));
        QCOMPARE(f.controller->project().voices.size(), 1);
        QCOMPARE(f.line(0).voiceId(), std::optional(keeper.id));
        QCOMPARE(f.steps(), 1);
        // The line's own voice again: nothing.
        model.applyChosenVoice(QStringLiteral("keeper-id"), QStringLiteral("Keeper"));
        QCOMPARE(f.steps(), 1);
        // A new voice, undone: gone from the cast, the old voice back.
        const ProjectLine before = f.line(0);
        model.applyChosenVoice(QStringLiteral("new-id"), QStringLiteral("New"));
        QCOMPARE(f.controller->project().voices.size(), 2);
        QCOMPARE(f.lastStep(), QStringLiteral("Change Voice"));
        QCOMPARE(f.line(0).text(), before.text());
        QCOMPARE(f.line(0).settings(), before.settings());
        f.undo();
        QCOMPARE(f.controller->project().voices.size(), 1);
        QCOMPARE(f.line(0).voiceId(), std::optional(keeper.id));
        // With two lines selected the chooser closes and nothing changes.
        f.select({0, 1});
        model.openVoiceChooser();
        model.applyChosenVoice(QStringLiteral("new-id"), QStringLiteral("New"));
        QVERIFY(!model.showVoiceSheet());
        QCOMPARE(f.controller->project().voices.size(), 1);
    }

    // The signed-in library has no voice with this preset's id. The notice names only "Bella" from
    // the cast name "Bella - warm narrator".
    void aPresetWhoseVoiceIsGoneSaysSoUnderItsLineForSixSeconds()
    {
        InspectorFixture f;
        f.signIn();
        const ProjectPreset gone = preset(QStringLiteral("Gone"), QStringLiteral("v3"), 0.3,
                                          ProjectPresetVoice{QStringLiteral("no-such-voice"),
                                                             QStringLiteral("Bella - warm narrator"), QString(),
                                                             QStringLiteral("#123456")});
        // A copy under a new id and the cast name Rex, used to raise a second notice.
        ProjectPreset alsoGone = gone;
        alsoGone.id = QUuid::createUuid();
        alsoGone.voice->castName = QStringLiteral("Rex");
        f.project.presets = {ProjectPreset::defaultPreset(), gone, alsoGone};
        f.open();
        f.select({0});
        SidebarModel model(*f.controller, *f.service, f.clock);
        // The picker is opened first, so the check below shows that applying a preset closes it.
        model.setShowPresetPicker(true);
        model.applyPreset(gone, f.line(0));
        QVERIFY(!model.showPresetPicker());
        // Settings and preset applied, the voice left alone.
        QCOMPARE(f.line(0).presetId(), std::optional(gone.id));
        QCOMPARE(f.settings(0).model, QStringLiteral("v3"));
        QVERIFY(!f.line(0).voiceId());
        QCOMPARE(f.lastStep(), QStringLiteral("Change Preset"));
        const QString expected = QStringLiteral("Settings applied. This preset's voice, Bella, is no longer in your "
                                                "ElevenLabs voice library, so the line kept its current voice.");
        QCOMPARE(model.presetNoticeText(f.lineIds.at(0)), std::optional(expected));
        // The notice is tied to the line it was raised for; another line reads no notice.
        QCOMPARE(model.presetNoticeText(f.lineIds.at(1)), std::optional<QString>());

        // A second notice 4 s later replaces the first and lasts its own 6 s.
        f.clock.advance(4s);
        model.applyPreset(alsoGone, f.line(0));
        QVERIFY(model.presetNoticeText(f.lineIds.at(0))->contains(u"voice, Rex, is"));
        f.clock.advance(2s + 1ms);
        QVERIFY(model.presetNoticeText(f.lineIds.at(0)));
        f.clock.advance(4s - 2ms);
        QVERIFY(model.presetNoticeText(f.lineIds.at(0)));
        f.clock.advance(1ms);
        // The final check reads presetNotice() as a whole, so no notice is left for any line.
        QVERIFY(!model.presetNotice());
    }

    // The fixture is not signed in here, so the preset's voice is applied as given, with no
    // library check and no notice.
    void signedOutAPresetsVoiceIsAppliedWithoutANotice()
    {
        InspectorFixture f;
        const ProjectPreset narrator = preset(QStringLiteral("Narrator"), QStringLiteral("v2"), 0.6,
                                              ProjectPresetVoice{QStringLiteral("narrator-id"), QStringLiteral("Ann"),
                                                                 QStringLiteral("Narrator"), QStringLiteral("bad")});
        f.project.presets = {ProjectPreset::defaultPreset(), narrator};
        f.open();
        f.select({0});
        SidebarModel model(*f.controller, *f.service, f.clock);
        model.applyPreset(narrator, f.line(0));
        const std::optional<ProjectVoice> voice = f.controller->voice(f.line(0));
        QVERIFY(voice);
        QCOMPARE(voice->elevenLabsVoiceId, QStringLiteral("narrator-id"));
        QCOMPARE(f.settings(0).stability, 0.6);
        QVERIFY(!model.presetNotice());
        // Settings, preset and voice together make one undo step.
        QCOMPARE(f.steps(), 1);
    }

    // Each row lists the presets in order, and the line follows the first, Warm, whose stability
    // is 0.2 (Cool is 0.9 and any other is 0.5). With Default left, the line moves to it at 0.5.
    // With none left, it loses its preset id, is named Default and reads 0.9. Deleting the only
    // preset does nothing.
    void deletingTheLinesPresetRepointsItOnlyWhenTheDeleteHappened_data()
    {
        QTest::addColumn<QStringList>("presets");  // the line follows the first
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("followsAfter"); // "" for none
        QTest::addColumn<double>("stabilityAfter");
        QTest::newRow("a default remains") << QStringList{"Warm", "Default", "Cool"} << true << "Default" << 0.5;
        QTest::newRow("no default remains") << QStringList{"Warm", "Cool"} << true << "" << 0.9;
        QTest::newRow("the last preset is kept") << QStringList{"Warm"} << false << "Warm" << 0.2;
    }
    void deletingTheLinesPresetRepointsItOnlyWhenTheDeleteHappened()
    {
        QFETCH(QStringList, presets);
        QFETCH(bool, deleted);
        QFETCH(QString, followsAfter);
        QFETCH(double, stabilityAfter);
        InspectorFixture f;
        QList<ProjectPreset> made;
        for (const QString &name : presets)
            made.append(preset(name, QStringLiteral("v2"),
                               name == u"Warm" ? 0.2 : name == u"Cool" ? 0.9 : 0.5));
        f.project.presets = made;
        f.project.lines[0].setPresetId(made.first().id);
        f.project.lines[0].setSettings(made.first().settings());
        f.open();
        f.select({0});
        // Pending events are processed before the unsaved flag is cleared. That way the flag check
        // below reflects only what the delete attempt did.
        processPendingEvents();
        f.controller->setHasUnsavedChanges(false);
        SidebarModel model(*f.controller, *f.service, f.clock);
        model.setShowPresetPicker(true);
        // The delete receives both the preset and the line that follows it.
        model.deletePresetFromList(made.first(), f.line(0));
        // The list stays open.
        QVERIFY(model.showPresetPicker());
        QCOMPARE(f.controller->project().presets.size(), deleted ? presets.size() - 1 : presets.size());
        // controller->preset() gives a name, and a line with no preset id is named "Default".
        QCOMPARE(f.controller->preset(f.line(0)), followsAfter.isEmpty() ? QStringLiteral("Default") : followsAfter);
        QCOMPARE(f.line(0).presetId().has_value(), !followsAfter.isEmpty());
        QCOMPARE(f.settings(0).stability, stabilityAfter);
        if (!deleted) {
            // Nothing changed behind the undo history's back.
            QVERIFY(!f.controller->hasUnsavedChanges());
            QCOMPARE(f.steps(), 0);
            return;
        }
        QCOMPARE(f.lastStep(), QStringLiteral("Delete Preset"));
        QCOMPARE(f.steps(), 1);
        // Undo restores the preset, the line's link to it, and the line's stability of 0.2.
        f.undo();
        QCOMPARE(f.controller->project().presets.size(), presets.size());
        QCOMPARE(f.line(0).presetId(), std::optional(made.first().id));
        QCOMPARE(f.settings(0).stability, 0.2);
    }

    // A save overwrites a preset only when the line's id names an existing preset that is not the
    // default one. In every other case it opens the Save As alert, with the name field cleared.
    void saveOverwritesOnlyARealNonDefaultPreset_data()
    {
        QTest::addColumn<QString>("follows"); // "none", "unknown", or a preset's name
        QTest::addColumn<bool>("overwrites");
        QTest::newRow("no preset") << "none" << false;
        QTest::newRow("an id no preset carries") << "unknown" << false;
        QTest::newRow("the default preset") << "Default" << false;
        QTest::newRow("its own preset") << "Warm" << true;
    }
    void saveOverwritesOnlyARealNonDefaultPreset()
    {
        QFETCH(QString, follows);
        QFETCH(bool, overwrites);
        InspectorFixture f;
        const ProjectPreset warm = preset(QStringLiteral("Warm"), QStringLiteral("v2"), 0.2);
        f.project.presets = {ProjectPreset::defaultPreset(), warm};
        ProjectLine &line = f.project.lines[0];
        if (follows == u"unknown")
            line.setPresetId(QUuid::createUuid());
        else if (follows == u"Default")
            line.setPresetId(ProjectPreset::defaultPreset().id);
        else if (follows == u"Warm")
            line.setPresetId(warm.id);
        // The line's own style of 0.4 differs from Warm's, so an overwrite shows up in the stored
        // preset.
        ProjectLineSettings own = warm.settings();
        own.style = 0.4;
        line.setSettings(own);
        f.open();
        f.select({0});
        SidebarModel model(*f.controller, *f.service, f.clock);
        // A leftover name is set, so the test can show that falling back to Save As clears it.
        model.setNewPresetName(QStringLiteral("left over"));
        model.saveCurrentPreset(f.line(0));
        QCOMPARE(model.showSaveAsAlert(), !overwrites);
        QCOMPARE(model.showSavedFeedback(), overwrites);
        if (!overwrites) {
            QCOMPARE(model.newPresetName(), QString());
            QCOMPARE(f.steps(), 0);
            return;
        }
        // Index 1 is Warm, since the list was set to the default preset followed by Warm.
        QCOMPARE(f.controller->project().presets.at(1).style, 0.4);
        QCOMPARE(f.lastStep(), QStringLiteral("Save Preset"));
        // "Saved!" ends 1.5 s after the first of two saves; the second
        // changes nothing and adds no step.
        f.clock.advance(1s);
        model.saveCurrentPreset(f.line(0));
        QCOMPARE(f.steps(), 1);
        f.clock.advance(500ms - 1ms);
        QVERIFY(model.showSavedFeedback());
        f.clock.advance(1ms);
        QVERIFY(!model.showSavedFeedback());
    }

    void saveAsTakesTheNameAsTyped()
    {
        InspectorFixture f;
        f.open();
        f.select({0});
        SidebarModel model(*f.controller, *f.service, f.clock);
        // Baseline count; the two names stored below should leave the list at this count plus 2.
        const qsizetype presets = f.controller->project().presets.size();
        // Empty: nothing stored.
        model.beginSaveAs();
        QVERIFY(model.showSaveAsAlert());
        model.confirmSaveAs();
        QVERIFY(!model.showSaveAsAlert());
        QCOMPARE(f.controller->project().presets.size(), presets);
        // Spaces, and a second "Default": stored as typed, the line on it.
        for (const QString &name : {QStringLiteral("  "), QStringLiteral("Default")}) {
            model.beginSaveAs();
            model.setNewPresetName(name);
            model.confirmSaveAs();
            QCOMPARE(model.newPresetName(), QString());
            QCOMPARE(f.controller->project().presets.last().name, name);
            QCOMPARE(f.line(0).presetId(), std::optional(f.controller->project().presets.last().id));
            QCOMPARE(f.lastStep(), QStringLiteral("Save Preset"));
        }
        // Without a single line the name stays for another try.
        f.select({0, 1});
        model.beginSaveAs();
        model.setNewPresetName(QStringLiteral("Later"));
        // With two lines selected, confirming stores nothing and leaves the typed name in place.
        model.confirmSaveAs();
        QCOMPARE(model.newPresetName(), QStringLiteral("Later"));
        QCOMPARE(f.controller->project().presets.size(), presets + 2);
        model.beginSaveAs();
        model.setNewPresetName(QStringLiteral("Never"));
        // Cancelling clears the name and closes the alert.
        model.cancelSaveAs();
        QCOMPARE(model.newPresetName(), QString());
        QVERIFY(!model.showSaveAsAlert());
    }

    void modelCardsChangeOnlyTheModelOrMode()
    {
        InspectorFixture f;
        ProjectLineSettings expressive = ProjectLineSettings::fallback();
        expressive.model = QStringLiteral("v3");
        expressive.mode = QStringLiteral("Robust");
        expressive.stability = 0.65;
        expressive.speed = 1.1;
        f.project.lines[1].setSettings(expressive);
        f.open();
        SidebarModel model(*f.controller, *f.service, f.clock);

        // A line on the defaults gets its own settings, equal to them.
        f.select({0});
        QVERIFY(!model.isV3Model());
        model.chooseModel(QStringLiteral("v2"));
        QCOMPARE(f.line(0).settings(), std::optional(ProjectLineSettings::fallback()));
        QCOMPARE(f.lastStep(), QStringLiteral("Change Settings"));
        model.chooseModel(QStringLiteral("v2"));
        QCOMPARE(f.steps(), 1);

        // Draft on an expressive line: the mode and the values stay; the
        // stability and speed sliders come back.
        f.select({1});
        // On v3 only the Similarity and Style sliders are shown.
        QCOMPARE(model.shownSliders(), (QStringList{"Similarity", "Style"}));
        // Switching to Flash changes only the model field, so mode, stability and speed survive,
        // and the stability and speed sliders return with speed still at 1.1.
        model.chooseModel(QStringLiteral("Flash"));
        ProjectLineSettings draft = expressive;
        draft.model = QStringLiteral("Flash");
        QCOMPARE(f.line(1).settings(), std::optional(draft));
        QCOMPARE(model.shownSliders(), (QStringList{"Stability", "Similarity", "Style", "Speed"}));
        QCOMPARE(model.sliderShownValue(QStringLiteral("Speed")), 1.1);
        QCOMPARE(f.steps(), 2);
        f.undo();
        QVERIFY(model.isV3Model());
        model.chooseMode(QStringLiteral("Creative"));
        QCOMPARE(f.settings(1).mode, QStringLiteral("Creative"));
        QCOMPARE(f.settings(1).stability, 0.65);
    }

    void aSliderDragWritesOnceWhenItEnds()
    {
        InspectorFixture f;
        f.open();
        f.select({0});
        SidebarModel model(*f.controller, *f.service, f.clock);
        // The unsaved flag is cleared after pending events are processed, so the check below
        // catches any write made during the drag.
        processPendingEvents();
        f.controller->setHasUnsavedChanges(false);
        const QString stability = QStringLiteral("Stability");
        model.beginSliderDrag(stability);
        // Each drag value is shown at once, but the stored stability stays at the fallback value
        // of 0.5 until the drag ends.
        for (double value : {0.55, 0.7, 0.8}) {
            model.dragSlider(stability, value);
            QCOMPARE(model.sliderShownValue(stability), value);
        }
        // Nothing written while dragging.
        QCOMPARE(f.settings(0).stability, 0.5);
        QVERIFY(!f.controller->hasUnsavedChanges());
        QCOMPARE(f.steps(), 0);
        // Ending the drag writes once: the fallback settings with stability 0.8, as a single step.
        model.endSliderDrag(stability);
        QVERIFY(!model.draggingSlider());
        ProjectLineSettings expected = ProjectLineSettings::fallback();
        expected.stability = 0.8;
        QCOMPARE(f.line(0).settings(), std::optional(expected));
        QCOMPARE(f.lastStep(), QStringLiteral("Change Settings"));
        QCOMPARE(f.steps(), 1);
        // A drag back to where it began on a line with its own settings.
        model.beginSliderDrag(stability);
        model.endSliderDrag(stability);
        QCOMPARE(f.steps(), 1);
        // After undo the slider shows the stored 0.5 again.
        f.undo();
        QCOMPARE(model.sliderShownValue(stability), 0.5);
        // A drag that ends with two lines selected drops its value.
        model.beginSliderDrag(QStringLiteral("Style"));
        model.dragSlider(QStringLiteral("Style"), 0.9);
        // The selection changes mid-drag. Ending the drag then drops 0.9, adds no step, and with
        // two lines selected the sliders read 0.0 for Style and 1.0 for Speed.
        f.select({0, 1});
        model.endSliderDrag(QStringLiteral("Style"));
        QCOMPARE(f.steps(), 0);
        QCOMPARE(model.sliderShownValue(QStringLiteral("Style")), 0.0);
        QCOMPARE(model.sliderShownValue(QStringLiteral("Speed")), 1.0);
    }

    // Opening one slider's help replaces any other. Dismissing a help that is not open leaves the
    // open one, and toggling the open one closes it.
    void oneSliderHelpIsOpenAtATime()
    {
        InspectorFixture f;
        f.open();
        SidebarModel model(*f.controller, *f.service, f.clock);
        model.toggleSliderHelp(QStringLiteral("Similarity"));
        QCOMPARE(model.activeSliderHelp(), std::optional<QString>(QStringLiteral("Similarity")));
        model.toggleSliderHelp(QStringLiteral("Style"));
        QCOMPARE(model.activeSliderHelp(), std::optional<QString>(QStringLiteral("Style")));
        model.sliderHelpDismissed(QStringLiteral("Similarity"));
        QCOMPARE(model.activeSliderHelp(), std::optional<QString>(QStringLiteral("Style")));
        model.toggleSliderHelp(QStringLiteral("Style"));
        QVERIFY(!model.activeSliderHelp());
    }

    // The text shows limit minus count, clamped to the qint64 range and floored at 0. For example,
    // 10,000 - 2,500 gives 7,500, and 10,000 - 12,000 clamps to 0. Max minus min stays at max, and
    // min minus max floors at 0. 10 - (-5) gives 15, which is shown even though it exceeds the
    // limit.
    void creditsNeverOverflow_data()
    {
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        constexpr qint64 least = std::numeric_limits<qint64>::min();
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("text");
        QTest::newRow("some used") << qint64(2500) << qint64(10000) << "7,500 / 10,000 credits";
        QTest::newRow("over the limit") << qint64(12000) << qint64(10000) << "0 / 10,000 credits";
        QTest::newRow("difference past the top")
            << least << most << "9,223,372,036,854,775,807 / 9,223,372,036,854,775,807 credits";
        QTest::newRow("difference past the bottom") << most << least << "0 / -9,223,372,036,854,775,808 credits";
        QTest::newRow("negative count") << qint64(-5) << qint64(10) << "15 / 10 credits";
    }
    void creditsNeverOverflow()
    {
        QFETCH(qint64, count);
        QFETCH(qint64, limit);
        QFETCH(QString, text);
        // A fixed English (United States) locale makes the group separators commas on any system.
        QCOMPARE(AccountBox::creditsText(count, limit, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    // initial() gives "U" for no name and an empty string for an empty name. Otherwise it keeps
    // the first whole character as seen by a reader, so a combining accent or a joined emoji
    // sequence stays intact. displayName() falls back to "User" only when there is no name.
    // capitalizedTier() capitalizes each word, lowercases the rest and keeps double spaces, and
    // "ß" uppercases to "SS".
    void accountNames()
    {
        QCOMPARE(AccountBox::initial(std::nullopt), QStringLiteral("U"));
        QCOMPARE(AccountBox::initial(QString()), QString());
        QCOMPARE(AccountBox::initial(QStringLiteral("\u00E9mile")), QStringLiteral("\u00E9"));
        QCOMPARE(AccountBox::initial(QStringLiteral("e\u0301mile")), QStringLiteral("e\u0301"));
        QCOMPARE(AccountBox::initial(QStringLiteral("\U0001F469\u200D\U0001F680 Ada")),
                 QStringLiteral("\U0001F469\u200D\U0001F680"));
        QCOMPARE(AccountBox::displayName(std::nullopt), QStringLiteral("User"));
        QCOMPARE(AccountBox::displayName(QString()), QString());
        QCOMPARE(AccountBox::capitalizedTier(QStringLiteral("creator")), QStringLiteral("Creator"));
        QCOMPARE(AccountBox::capitalizedTier(QStringLiteral("pro PLUS  tier")), QStringLiteral("Pro Plus  Tier"));
        QCOMPARE(AccountBox::capitalizedTier(QStringLiteral("\u00DF-tier")), QStringLiteral("SS-tier"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application created.
QTEST_GUILESS_MAIN(TestSidebarModel)
#include "tst_SidebarModel.moc"
