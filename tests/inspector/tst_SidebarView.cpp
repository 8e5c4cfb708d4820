#include "SidebarHarness.h"

#include "inspector/InspectorControls.h"
#include "inspector/ModelSectionView.h"
#include "inspector/PresetSectionView.h"
#include "inspector/SavePresetAsDialog.h"
#include "inspector/VoiceSettingsSectionView.h"
#include "ui/NotificationCenter.h"
#include "ui/UiScale.h"
#include "ui/testing/ScriptedDialogPresenter.h"
#include "ui/WidgetSupport.h"
#include "voices/VoiceCatalogEntry.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the window's voice chooser: records each request and shows
// a bare sheet.
struct ChooserStandIn {
    // Every request the sidebar made, in order. Tests keep copies and call commit or cancel on
    // them later, even after the view is gone.
    QList<SidebarView::VoiceChooserRequest> requests;
    // Held as QPointer so that a sheet the sidebar deletes reads as null instead of dangling; the
    // commit check accepts either null or hidden.
    QList<QPointer<QWidget>> sheets;

    SidebarView::VoiceChooserPresenter presenter()
    {
        return [this](const SidebarView::VoiceChooserRequest &request) -> QWidget * {
            requests.append(request);
            // The sheet is parented to the request's parent, so it belongs to that window and is
            // deleted with it.
            auto *sheet = new QDialog(request.parent);
            sheet->show();
            sheets.append(sheet);
            return sheet;
        };
    }
};

// Sets only id and name; every other catalog field keeps its default.
VoiceCatalogEntry entry(const QString &id, const QString &name)
{
    VoiceCatalogEntry made;
    made.id = id;
    made.name = name;
    return made;
}

// Each call makes a fresh UUID, so two entries with the same spelling are still distinct. The
// enabled flag lets the count test mix in disabled entries.
PronunciationEntry pronunciation(const QString &word, bool enabled)
{
    PronunciationEntry made;
    made.id = QUuid::createUuid();
    made.spelling = word;
    made.phoneticOverride = word.toUpper();
    made.isEnabled = enabled;
    return made;
}

} // namespace

class TestSidebarView : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function. It removes the scripted presenter that the save-as test
    // installs, so later tests open real dialogs.
    void cleanup() { DialogPresenter::setShared(nullptr); }

    // Rows hold indices into h.lineIds, so the harness must have at least three lines. An empty
    // caption means the selected line's own sections are expected instead of the placeholder.
    void eachSelectionShowsItsOwnContent_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("caption"); // empty: the line's sections
        QTest::newRow("no line") << QList<int>{} << "Select a line to edit";
        QTest::newRow("one line") << QList<int>{1} << "";
        QTest::newRow("three lines") << QList<int>{0, 1, 2} << "3 lines selected";
    }
    void eachSelectionShowsItsOwnContent()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QString, caption);
        SidebarHarness h;
        h.show();
        QSet<QUuid> ids;
        for (int index : selected)
            ids.insert(h.lineIds.at(index));
        // The selection is set on the controller directly, not by clicking, so this checks that
        // the view follows the model.
        h.controller->setSelectedLineIds(ids);
        h.settle();
        // The account box and the pronunciation link whatever the selection.
        QVERIFY(h.visible("accountBox"));
        QVERIFY(h.visible("pronunciationLink"));
        // The placeholder and the line sections are expected never to show together.
        QCOMPARE(h.visible("selectionPlaceholder"), !caption.isEmpty());
        QCOMPARE(h.visible("lineSections"), caption.isEmpty());
        // With no line or several lines, only the caption is checked.
        if (!caption.isEmpty()) {
            QCOMPARE(textOf(h.find("selectionPlaceholderCaption")), caption);
            return;
        }
        // VOICE, PRESET, MODEL, SETTINGS, top to bottom.
        QList<int> tops;
        // One widget stands for each section. "modelCard:v2" is present because a fresh line's
        // model is v2, as the model card test shows.
        for (const char *name : {"voiceRow", "presetPickerButton", "modelCard:v2", "slider:Similarity"})
            tops << h.find(QString::fromLatin1(name))->mapTo(h.view.get(), QPoint(0, 0)).y();
        QVERIFY2(std::is_sorted(tops.cbegin(), tops.cend()), qPrintable(QString::number(tops.size())));
        // Back to no line at once.
        h.controller->setSelectedLineIds({});
        h.settle();
        QVERIFY(h.visible("selectionPlaceholder"));
        QVERIFY(!h.visible("lineSections"));
    }

    // At UI scale 1.5, text sizes are compared with pointSizeForDesignPoints instead of literals,
    // while the help button must keep its 14 by 14 size.
    void fontsFollowTheUiScaleButSizesDoNot()
    {
        SidebarHarness h;
        h.show();
        h.controller->setSelectedLineIds({});
        h.view->setUiScale(1.5);
        h.settle();
        const auto *caption = h.find<TextLine>("selectionPlaceholderCaption");
        QCOMPARE(caption->fittedFont().pointSizeF(), pointSizeForDesignPoints(18));
        const auto *symbol = h.view->findChildren<InspectorSymbol *>().first();
        QVERIFY(symbol);
        // The line is selected after the scale is set, so the slider section is built at 1.5 too.
        h.select({0});
        h.settle();
        const auto *value = h.find<TextLine>("sliderValue:Style");
        QCOMPARE(value->fittedFont().pointSizeF(), pointSizeForDesignPoints(13.5));
        QCOMPARE(h.find("sliderHelpButton:Style")->size(), QSize(14, 14));
    }

    void theVoiceRowOpensTheChooserTheWindowInstalled()
    {
        SidebarHarness h;
        // Signs in first; the chooser request is expected to carry the harness's service.
        h.signIn();
        h.show();
        h.select({0});
        ChooserStandIn chooser;
        // The presenter is installed after selection; what counts is the presenter the view holds
        // when the row is clicked.
        h.view->setVoiceChooserPresenter(chooser.presenter());
        h.settle();
        QCOMPARE(h.button("voiceRow")->accessibleName(), QStringLiteral("Browse voices"));

        h.click("voiceRow");
        QCOMPARE(chooser.requests.size(), 1);
        QCOMPARE(chooser.requests.first().parent, h.view->window());
        QCOMPARE(chooser.requests.first().service, h.service.get());
        // Commit: the voice is the line's, one step, and the sheet closes.
        chooser.requests.first().commit(entry(QStringLiteral("AZnzlk1XvdvUeBnXmlld"), QStringLiteral("Domi - calm")));
        h.settle();
        QVERIFY(!h.view->model().showVoiceSheet());
        // The sheet counts as closed whether the view deleted it (the QPointer is null) or only
        // hid it.
        QVERIFY(!chooser.sheets.first() || !chooser.sheets.first()->isVisible());
        // Committing a voice records exactly one undo step, named "Change Voice".
        QCOMPARE(h.lastStep(), QStringLiteral("Change Voice"));
        QCOMPARE(h.button("voiceRow")->accessibleName(), QStringLiteral("Voice Domi"));
        QCOMPARE(textOf(h.find("voiceRowDescription")), QStringLiteral("calm"));
        QVERIFY(h.visible("voiceRowDescription"));

        // Cancel changes nothing; the menu command opens it for this window only.
        h.click("voiceRow");
        // At this point there are two requests; cancelling the second must add no step.
        chooser.requests.last().cancel();
        h.settle();
        QVERIFY(!h.view->model().showVoiceSheet());
        QCOMPARE(h.steps(), 1);
        // A second controller on another project. Posting the notification with it as sender must
        // leave the count at 2, so the view only reacts to its own controller.
        ProjectController other(Project(QStringLiteral("Other")), std::nullopt, h.clock);
        NotificationCenter::shared().post(QString::fromLatin1(Notification::openVoiceBrowser), &other);
        QCOMPARE(chooser.requests.size(), 2);
        NotificationCenter::shared().post(QString::fromLatin1(Notification::openVoiceBrowser), h.controller.get());
        QCOMPARE(chooser.requests.size(), 3);
        // Opening through the notification sets the same sheet flag as clicking.
        QVERIFY(h.view->model().showVoiceSheet());

        // A late answer of a chooser whose sidebar went away does nothing.
        const SidebarView::VoiceChooserRequest last = chooser.requests.last();
        h.view.reset();
        last.commit(entry(QStringLiteral("x"), QStringLiteral("X")));
        QCOMPARE(h.steps(), 1);
    }

    // With no chooser presenter installed, clicking the row opens nothing and never raises the
    // sheet flag.
    void withoutAChooserTheRowOpensNothing()
    {
        SidebarHarness h;
        h.show();
        h.select({0});
        h.settle();
        h.click("voiceRow");
        QVERIFY(!h.view->model().showVoiceSheet());
    }

    void thePresetPopoverAppliesAndDeletes()
    {
        SidebarHarness h;
        const ProjectPreset warm = preset(QStringLiteral("Warm"), QStringLiteral("v3"), 0.2);
        const ProjectPreset cool = preset(QStringLiteral("Cool"), QStringLiteral("Flash"), 0.9);
        // Default sits at index 0, and row object names use these list positions.
        h.project.presets = {ProjectPreset::defaultPreset(), warm, cool};
        h.project.lines[0].setPresetId(warm.id);
        h.show();
        h.select({0});
        h.settle();
        QCOMPARE(textOf(h.find("presetPickerName")), QStringLiteral("Warm"));

        h.click("presetPickerButton");
        auto *picker = h.view->findChild<PresetPickerPopover *>();
        QVERIFY(picker && picker->isVisible());
        // Width stays at 220, and height is 44 per row plus 40: 3 * 44 + 40 = 172.
        QCOMPARE(picker->size(), QSize(220, 3 * 44 + 40));
        // The default row has no trash button; the line's row is checked.
        QVERIFY(!picker->findChild<QAbstractButton *>("presetRowDelete:0"));
        QVERIFY(picker->findChild<QAbstractButton *>("presetRowDelete:1"));
        // There is exactly one checkmark, and it sits in row 1, Warm, the line's preset.
        QCOMPARE(picker->findChildren<InspectorSymbol *>("presetRowCheckmark").size(), 1);
        QVERIFY(picker->findChild<QAbstractButton *>("presetRow:1")->findChild<InspectorSymbol *>("presetRowCheckmark"));

        // Choosing Cool closes the popover, sets the line's preset and copies the preset's model,
        // Flash, into its settings.
        QTest::mouseClick(picker->findChild<QAbstractButton *>("presetRow:2"), Qt::LeftButton);
        h.settle();
        QVERIFY(!picker->isVisible());
        QCOMPARE(h.line(0).presetId(), std::optional(cool.id));
        QCOMPARE(h.settings(0).model, QStringLiteral("Flash"));
        QCOMPARE(textOf(h.find("presetPickerName")), QStringLiteral("Cool"));
        QCOMPARE(h.lastStep(), QStringLiteral("Change Preset"));

        // Deleting the line's preset keeps the list open, one row fewer.
        h.click("presetPickerButton");
        QVERIFY(picker->isVisible());
        // Deleting the line's current preset falls back to Default and keeps the list open. Height
        // shrinks to 2 * 44 + 40 = 128.
        QTest::mouseClick(picker->findChild<QAbstractButton *>("presetRowDelete:2"), Qt::LeftButton);
        h.settle();
        QVERIFY(picker->isVisible());
        QVERIFY(!picker->findChild<QAbstractButton *>("presetRow:2"));
        QCOMPARE(picker->height(), 2 * 44 + 40);
        QCOMPARE(h.controller->project().presets.size(), 2);
        QCOMPARE(textOf(h.find("presetPickerName")), QStringLiteral("Default"));
        QCOMPARE(h.lastStep(), QStringLiteral("Delete Preset"));
        // Hiding the popover directly also clears the model's showPresetPicker flag.
        picker->hide();
        h.settle();
        QVERIFY(!h.view->model().showPresetPicker());
    }

    void thePresetListActsOnTheLineShownNow()
    {
        SidebarHarness h;
        const ProjectPreset standard = ProjectPreset::defaultPreset();
        const ProjectPreset warm = preset(QStringLiteral("Warm"), QStringLiteral("v3"), 0.2);
        h.project.presets = {standard, warm};
        h.project.lines[0].setPresetId(standard.id);
        h.project.lines[1].setPresetId(standard.id);
        h.show();
        h.select({0});
        h.settle();
        h.click("presetPickerButton");
        auto *picker = h.view->findChild<PresetPickerPopover *>();
        QVERIFY(picker && picker->isVisible());
        // Escape closes the popover without choosing.
        QTest::keyClick(picker, Qt::Key_Escape);
        h.settle();
        QVERIFY(!picker->isVisible());

        // Another line with the same preset: its list looks the same, and a
        // choice in it is that line's.
        h.select({1});
        h.settle();
        h.click("presetPickerButton");
        QVERIFY(picker->isVisible());
        QTest::mouseClick(picker->findChild<QAbstractButton *>("presetRow:1"), Qt::LeftButton);
        h.settle();
        QCOMPARE(h.line(1).presetId(), std::optional(warm.id));
        QCOMPARE(h.line(0).presetId(), std::optional(standard.id));
        QCOMPARE(textOf(h.find("presetPickerName")), QStringLiteral("Warm"));
    }

    void longNamesAreCutNotWidened()
    {
        SidebarHarness h;
        // The preset is given only a name here.
        const ProjectPreset longName = preset(QStringLiteral("Radio drama, fast and bright, for the second act"));
        h.project.presets = {ProjectPreset::defaultPreset(), longName};
        h.project.lines[0].setPresetId(longName.id);
        const ProjectVoice voice{QUuid::createUuid(), QStringLiteral("v1"), QStringLiteral("Bartholomew"),
                                 QStringLiteral("Bartholomew Featherstonehaugh-Cholmondeley - the lighthouse keeper"),
                                 QStringLiteral("#1C9E75")};
        h.project.voices = {voice};
        h.project.lines[0].setVoiceId(voice.id);
        h.show();
        // At scale 1.5, the long voice and preset names must be cut rather than widen anything.
        h.view->setUiScale(1.5);
        h.select({0});
        h.settle();
        // Nor does a long voice name push the column wider than the window.
        const QWidget *voiceRow = h.find("voiceRow");
        // The right edge of the voice row, mapped into the view, must not pass the view's width.
        QVERIFY(voiceRow->mapTo(h.view.get(), QPoint(voiceRow->width(), 0)).x() <= h.view->width());

        h.click("presetPickerButton");
        auto *picker = h.view->findChild<PresetPickerPopover *>();
        QVERIFY(picker && picker->isVisible());
        // The popover keeps its fixed 220 width despite the long name and the larger scale.
        QCOMPARE(picker->width(), 220);
        // The row's checkmark and trash button stay inside the popover.
        for (const char *name : {"presetRowCheckmark", "presetRowDelete:1"}) {
            const QWidget *part = picker->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(part, name);
            const QRect inPicker(part->mapTo(picker, QPoint(0, 0)), part->size());
            QVERIFY2(picker->rect().contains(inPicker), name);
        }
    }

    void saveAsAsksForANameThroughThePresenter()
    {
        // The scripted presenter queues dialogs instead of running them, and finishDialog answers
        // the front one. cleanup uninstalls it.
        auto presenter = ScriptedDialogPresenter::installShared();
        SidebarHarness h;
        h.show();
        h.select({0});
        h.settle();
        const qsizetype before = h.controller->project().presets.size();

        // Save on the default preset asks for a name too.
        h.click("presetSaveButton");
        QCOMPARE(presenter->pendingDialogs().size(), size_t(1));
        presenter->finishDialog(QDialog::Rejected);
        h.settle();
        QCOMPARE(h.controller->project().presets.size(), before);

        h.click("presetSaveAsButton");
        QCOMPARE(presenter->pendingDialogs().size(), size_t(1));
        QDialog *dialog = presenter->pendingDialogs().front().dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Preset As"));
        auto *field = dialog->findChild<QLineEdit *>("presetNameField");
        QCOMPARE(field->text(), QString());
        QCOMPARE(field->placeholderText(), QStringLiteral("Preset name"));
        QTest::keyClicks(field, QStringLiteral("Hero"));
        // Accepting appends the preset at the end of the list and switches the line to it.
        presenter->finishDialog(QDialog::Accepted);
        h.settle();
        QCOMPARE(h.controller->project().presets.size(), before + 1);
        QCOMPARE(h.controller->project().presets.last().name, QStringLiteral("Hero"));
        QCOMPARE(textOf(h.find("presetPickerName")), QStringLiteral("Hero"));

        // Save on its own preset: "Saved!" for 1.5 s.
        h.click("presetSaveButton");
        QVERIFY(presenter->pendingDialogs().empty());
        QCOMPARE(h.button("presetSaveButton")->accessibleName(), QStringLiteral("Saved!"));
        h.clock.advance(1500ms);
        h.settle();
        QCOMPARE(h.button("presetSaveButton")->accessibleName(), QStringLiteral("Save"));
    }

    // The real name window, as a person meets it: wide enough for the
    // window manager to show its whole title; Return saves what was typed,
    // Escape and the title-bar close save nothing.
    void theNameWindowShowsItsTitleAndAnswersTheKeys()
    {
        // Clears the shared presenter so the sidebar opens a real SavePresetAsDialog inside its
        // window.
        DialogPresenter::setShared(nullptr);
        SidebarHarness h;
        h.show();
        h.select({0});
        h.settle();
        const qsizetype before = h.controller->project().presets.size();
        // Returns the dialog only if it is visible, so the callers' QVERIFY fails when no dialog
        // opened.
        const auto open = [&]() -> QDialog * {
            h.click("presetSaveAsButton");
            auto *dialog = h.view->window()->findChild<SavePresetAsDialog *>();
            return dialog && dialog->isVisible() ? dialog : nullptr;
        };

        QDialog *dialog = open();
        QVERIFY(dialog);
        // Waits until the window is exposed so that its geometry is final before widths are
        // measured.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Preset As"));
        // A bold application font estimates the title bar font. The width must cover the title's
        // advance plus 150 and also windowTitleFitWidth.
        QFont titleBar = QApplication::font();
        titleBar.setBold(true);
        QVERIFY2(dialog->width() >= QFontMetrics(titleBar).horizontalAdvance(dialog->windowTitle()) + 150,
                 qPrintable(QString::number(dialog->width())));
        QVERIFY(dialog->width() >= windowTitleFitWidth(dialog->windowTitle()));
        auto *field = dialog->findChild<QLineEdit *>("presetNameField");
        QTest::keyClicks(field, QStringLiteral("Lamp room"));
        QTest::keyClick(field, Qt::Key_Return);
        h.settle();
        // QTRY_VERIFY waits until the dialog is gone from the window's children after Return
        // saves.
        QTRY_VERIFY(!h.view->window()->findChild<SavePresetAsDialog *>());
        QCOMPARE(h.controller->project().presets.size(), before + 1);
        QCOMPARE(h.controller->project().presets.last().name, QStringLiteral("Lamp room"));

        // Escape and close() are each tried once, and both must leave the count at before + 1.
        for (const bool withEscape : {true, false}) {
            dialog = open();
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QTest::keyClicks(dialog->findChild<QLineEdit *>("presetNameField"), QStringLiteral("Not kept"));
            if (withEscape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            h.settle();
            QTRY_VERIFY(!h.view->window()->findChild<SavePresetAsDialog *>());
            QCOMPARE(h.controller->project().presets.size(), before + 1);
        }
    }

    // The name dialog is drawn at the window's scale, like the sidebar
    // that opens it.
    void theNameDialogFollowsTheUiScale()
    {
        // The stored scale is set before the dialog is constructed, so the dialog takes its font
        // sizes from the scale current at that moment.
        const auto sizes = [](double scale) {
            UiScale::shared().setStoredValue(scale);
            SavePresetAsDialog dialog(QString{});
            return std::pair(dialog.findChild<QLineEdit *>("presetNameField")->font().pointSizeF(),
                             dialog.findChild<QLabel *>("presetSaveAsTitle")->font().pointSizeF());
        };
        const auto [field, title] = sizes(1.0);
        const auto [largerField, largerTitle] = sizes(1.5);
        // Resets the scale before the checks, since a failing QVERIFY returns early and would
        // otherwise leave 1.5 for the tests that follow.
        UiScale::shared().setStoredValue(1.0);
        // A tolerance of 0.05 around the 1.5 ratio absorbs rounding in point sizes.
        QVERIFY2(std::abs(largerField / field - 1.5) < 0.05, qPrintable(QStringLiteral("%1 %2").arg(field).arg(largerField)));
        QVERIFY2(std::abs(largerTitle / title - 1.5) < 0.05, qPrintable(QStringLiteral("%1 %2").arg(title).arg(largerTitle)));
    }

    void theModelCardsFollowAndChangeTheLine()
    {
        SidebarHarness h;
        h.show();
        h.select({0});
        h.settle();
        const auto card = [&](const QString &name) { return h.find<ChoiceCard>(name); };
        QVERIFY(card("modelCard:v2")->isSelected());
        // Mode cards are hidden for v2. After switching to v3, Natural shows and is selected.
        QVERIFY(!h.visible("modeCard:Natural"));
        QCOMPARE(textOf(h.find("modelTitle")), QStringLiteral("Multilingual v2"));

        h.click("modelCard:v3");
        QCOMPARE(h.settings(0).model, QStringLiteral("v3"));
        QVERIFY(card("modelCard:v3")->isSelected() && !card("modelCard:v2")->isSelected());
        QCOMPARE(textOf(h.find("modelTitle")), QStringLiteral("Eleven v3 \u00B7 alpha"));
        QVERIFY(card("modeCard:Natural")->isVisible() && card("modeCard:Natural")->isSelected());
        // Under v3, the Stability and Speed sliders are hidden.
        QVERIFY(!h.visible("slider:Stability") && !h.visible("slider:Speed"));
        QVERIFY(h.visible("slider:Similarity") && h.visible("slider:Style"));

        h.click("modeCard:Robust");
        QCOMPARE(h.settings(0).mode, QStringLiteral("Robust"));
        QVERIFY(card("modeCard:Robust")->isSelected());
        // Switching to Flash hides the mode cards but keeps the stored mode Robust.
        h.click("modelCard:Flash");
        QVERIFY(!h.visible("modeCard:Robust"));
        QVERIFY(h.visible("slider:Stability") && h.visible("slider:Speed"));
        QCOMPARE(h.settings(0).mode, QStringLiteral("Robust"));
        // Three steps so far: v3, Robust and Flash. Undo goes back to v3.
        QCOMPARE(h.steps(), 3);
        h.undo();
        h.settle();
        QVERIFY(card("modelCard:v3")->isSelected());

        // The title opens the model's explanation; a second click closes it.
        h.click("modelTitleButton");
        QWidget *tooltip = h.view->findChild<QWidget *>("modelTooltip");
        QVERIFY(tooltip && tooltip->isVisible());
        QCOMPARE(tooltip->width(), 380);
        h.click("modelTitleButton");
        QVERIFY(!tooltip->isVisible());
        QVERIFY(!h.view->model().showModelTooltip());
    }

    void aSliderDragIsOneStepAndTheTextFollowsTheThumb()
    {
        SidebarHarness h;
        h.show();
        h.select({0});
        h.settle();
        auto *slider = h.find<QSlider>("slider:Stability");
        auto *value = h.find<TextLine>("sliderValue:Stability");
        // The slider uses 1000 steps per unit, so 0.50 is value 500 (see the undo check below).
        QCOMPARE(value->text(), QStringLiteral("0.50"));
        // While the slider is held down, positions 600, 700 and 800 update the text to 0.80 but
        // record no step. Releasing records one step with stability 0.8.
        slider->setSliderDown(true);
        for (int position : {600, 700, 800})
            slider->setSliderPosition(position);
        h.settle();
        QCOMPARE(value->text(), QStringLiteral("0.80"));
        QCOMPARE(h.steps(), 0);
        slider->setSliderDown(false);
        h.settle();
        QCOMPARE(h.steps(), 1);
        QCOMPARE(h.settings(0).stability, 0.8);
        QCOMPARE(value->text(), QStringLiteral("0.80"));
        h.undo();
        h.settle();
        QCOMPARE(value->text(), QStringLiteral("0.50"));
        QCOMPARE(slider->value(), 500);

        // A key press writes at once, a hundredth at a time.
        slider->setFocus();
        // One Right key step of 1 is 0.01, so 0.50 becomes 0.51. It is written at once as "Change
        // Settings".
        QTest::keyClick(slider, Qt::Key_Right);
        h.settle();
        QCOMPARE(h.settings(0).stability, 0.51);
        QCOMPARE(h.lastStep(), QStringLiteral("Change Settings"));

        // A stored speed outside the slider's range is shown as stored.
        h.controller->updateSettings([](ProjectLineSettings &s) { s.speed = 1.5; }, h.lineIds.at(0));
        h.settle();
        QCOMPARE(h.find<TextLine>("sliderValue:Speed")->text(), QStringLiteral("1.50"));
        QCOMPARE(h.find<QSlider>("slider:Speed")->value(), h.find<QSlider>("slider:Speed")->maximum());
    }

    void sliderHelpOpensOneAtATime()
    {
        SidebarHarness h;
        h.show();
        h.select({0});
        h.settle();
        h.click("sliderHelpButton:Similarity");
        QWidget *similarity = h.view->findChild<QWidget *>("sliderHelp:Similarity");
        QWidget *style = h.view->findChild<QWidget *>("sliderHelp:Style");
        QVERIFY(similarity->isVisible());
        // Toggling Style through the model must close the open Similarity help, so only one help
        // shows at a time.
        h.view->model().toggleSliderHelp(QStringLiteral("Style"));
        h.settle();
        QVERIFY(!similarity->isVisible() && style->isVisible());
        QVERIFY(style->findChild<QLabel *>()->text().startsWith(u"Amplifies the stylistic"));
    }

    void thePronunciationLinkCountsEveryEntryAndOpensTheList()
    {
        SidebarHarness h;
        // Starts with one enabled entry, which shows "1 entry".
        h.project.pronunciations = {pronunciation(QStringLiteral("Ngaio"), true)};
        h.show();
        h.controller->setSelectedLineIds({});
        h.settle();
        QCOMPARE(textOf(h.find("pronunciationCount")), QStringLiteral("1 entry"));

        QList<SidebarView::PronunciationListRequest> requests;
        QPointer<QWidget> sheet;
        // The lambda captures the locals by reference and makes a Qt::Sheet child of the request's
        // parent.
        h.view->setPronunciationListPresenter([&](const SidebarView::PronunciationListRequest &request) {
            requests.append(request);
            sheet = new QWidget(request.parent, Qt::Sheet);
            sheet->show();
            return sheet.data();
        });
        h.click("pronunciationLink");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().controller, h.controller.get());
        // The count behind the open list follows its edits.
        h.controller->addPronunciation(pronunciation(QStringLiteral("Aoife"), true));
        // A disabled entry still counts: 1 + 2 gives "3 entries".
        h.controller->addPronunciation(pronunciation(QStringLiteral("Siobhan"), false));
        h.settle();
        QCOMPARE(textOf(h.find("pronunciationCount")), QStringLiteral("3 entries"));
        // The closed callback clears the showPronunciationEditor flag, so a later click makes a
        // second request.
        requests.first().closed();
        h.settle();
        QVERIFY(!h.view->model().showPronunciationEditor());
        h.click("pronunciationLink");
        QCOMPARE(requests.size(), 2);
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSidebarView)
#include "tst_SidebarView.moc"
