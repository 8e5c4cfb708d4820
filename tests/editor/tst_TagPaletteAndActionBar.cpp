/*
 * Exercises the editor's tag palette and selection action bar, both through their state models and
 * through the live editor widgets. Cases build projects whose lines carry given models, audio or
 * voices, and change the store's selection. They then read the palette or bar state, or click the
 * chips and check the resulting line text, queue runs, alerts, drags and shared preferences. A
 * scripted dialog presenter is installed around each case so alerts and sheets can be answered
 * without user input. Shared hooks such as ScriptEditorSheets and Preferences are set inside a
 * case and reset before it ends.
 */
#include "EditorFixture.h"

#include "editor/MultiFileDragSourceView.h"
#include "editor/PaletteChip.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptTextEdit.h"
#include "editor/ScriptTextView.h"
#include "editor/SelectionActionBar.h"
#include "editor/SelectionActionBarModel.h"
#include "editor/TagPaletteState.h"
#include "editor/TagPaletteView.h"
#include "editor/ScriptEditorSheets.h"
#include "platform/system/Preferences.h"
#include "support/AudioFixtures.h"
#include "support/TestFiles.h"
#include "ui/SegmentedControl.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

using Generate = SelectionActionBarState::Generate;

// Lines of one tab with the given models ("" keeps the line's own none).
Project projectWithModels(const QStringList &models)
{
    // One tab with one line per entry. An empty entry leaves that line with the settings
    // editorProject gave it. Any other entry replaces the line's settings with the new-line
    // defaults plus that model.
    Project project = editorProject({int(models.size())});
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (models[i].isEmpty())
            continue;
        ProjectLineSettings settings = ProjectLineSettings::newLineDefaults();
        settings.model = models[i];
        project.lines[i].setSettings(settings);
    }
    return project;
}

} // namespace

class TestTagPaletteAndActionBar : public QObject {
    Q_OBJECT

    // The drags' joined audio and copies stay where no other case sweeps.
    test::OwnTemporaryFolder temporary_;

private slots:
    // Each case gets a fresh scripted presenter, and cleanup clears the shared one, so dialogs
    // from one case never reach the next.
    void init() { presenter = ScriptedDialogPresenter::installShared(); }
    void cleanup() { DialogPresenter::setShared(nullptr); }

    // ---- Palette state

    void paletteFollowsTheSelectedLinesModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<QString>("tipsModel");
        QTest::addColumn<QString>("tipsLabel");
        // Only exactly one selected line whose model is exactly "v3" shows the tag toolbar. Other
        // models and selections only change which tips model and label are reported.
        QTest::newRow("v3") << "v3" << 1 << true << "v3" << "Expressive";
        QTest::newRow("Flash") << "Flash" << 1 << false << "Flash" << "Draft";
        QTest::newRow("v2") << "v2" << 1 << false << "v2" << "Standard";
        QTest::newRow("case matters") << "V3" << 1 << false << "V3" << "Standard";
        // With no selection, or more than one line, the tips fall back to "v2" and "Standard",
        // whatever the lines' model.
        QTest::newRow("nothing selected") << "v3" << 0 << false << "v2" << "Standard";
        QTest::newRow("two selected") << "v3" << 2 << false << "v2" << "Standard";
    }
    void paletteFollowsTheSelectedLinesModel()
    {
        QFETCH(QString, model);
        QFETCH(int, selected);
        // Both lines carry the row's model. The "selected" column decides how many of them enter
        // the selection.
        EditorModelFixture f(projectWithModels({model, model}));
        QSet<QUuid> ids;
        for (int i = 0; i < selected; ++i)
            ids << f.lineAt(i);
        f.store().setSelectedLineIds(ids);
        QTEST(TagPaletteState::showsTagToolbar(f.store()), "shows");
        QTEST(TagPaletteState::deliveryTipsModel(f.store()), "tipsModel");
        QTEST(TagPaletteState::deliveryTipsModelLabel(f.store()), "tipsLabel");
    }

    void theEditorShowsTheSelectedLinesModel()
    {
        FakeClock clock;
        Project project(QStringLiteral("Show"));
        ProjectLine second(1);
        ProjectLineSettings settings;
        settings.model = QStringLiteral("v3");
        second.setSettings(settings);
        project.lines.append(second);
        project.tabs.first().lineIds.append(second.lineId());
        ProjectController controller(project, std::nullopt, clock);
        // Only the "v3" line is selected, so its model is reported.
        controller.selectLine(second.lineId());
        QCOMPARE(TagPaletteState::deliveryTipsModel(controller), QStringLiteral("v3"));
        // Toggling adds the first line to the selection, making two selected lines, which falls
        // back to "v2".
        controller.toggleLineSelection(project.lines.first().lineId());
        QCOMPARE(TagPaletteState::deliveryTipsModel(controller), QStringLiteral("v2")); // two lines
    }

    // ---- Palette widget on the real editor

    void chipsInsertAtTheCaretAndStressTogglesCase()
    {
        EditorViewFixture f(projectWithModels({"v3", "v2"}));
        const QUuid line = f.store().scriptLines().first().lineId();
        f.store().setText(QStringLiteral("Hello world"), line);
        f.store().setSelectedLineIds({line});
        f.store().setTagToolbarExpanded(true);
        f.settle();
        TagPaletteView *palette = f.view->tagPalette();
        QVERIFY(palette->isVisible());
        QVERIFY(palette->isExpandedForm());

        // The caret right after "Hello" in the line's own text view.
        ScriptLineListView *list = f.view->lineList();
        auto *view = list->slotFor(line)->findChild<ScriptTextView *>();
        QVERIFY(view);
        ScriptTextEdit *text = view->textView();
        f.store().setEditingLineId(line);
        f.settle();
        text->setFocus();
        QTextCursor cursor = text->textCursor();
        // Position 5 is the caret right after "Hello" in "Hello world".
        cursor.setPosition(5);
        text->setTextCursor(cursor);
        f.settle();

        PaletteChip *whispers = nullptr;
        for (PaletteChip *chip : palette->findChildren<PaletteChip *>(QStringLiteral("tagChip")))
            if (chip->text() == QStringLiteral("whispers"))
                whispers = chip;
        QVERIFY(whispers);
        QTest::mouseClick(whispers, Qt::LeftButton);
        f.settle();
        // The chip inserts the tag with spaces on both sides at the caret, as one undoable step
        // named "Insert Tag".
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Hello [whispers] world"));
        QCOMPARE(f.store().undoManager().undoActionName(), QStringLiteral("Insert Tag"));

        // "world" selected: STRESS upper-cases it, again lower-cases it.
        text = list->slotFor(line)->findChild<ScriptTextView *>()->textView();
        text->setFocus();
        cursor = text->textCursor();
        // Display positions: the tag may show as one pill character.
        const int world = int(text->toPlainText().indexOf(QStringLiteral("world")));
        QVERIFY(world > 0);
        cursor.setPosition(world);
        cursor.setPosition(world + 5, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        f.settle();
        auto *stress = palette->findChild<PaletteChip *>(QStringLiteral("stressButton"));
        QVERIFY(stress);
        QTest::mouseClick(stress, Qt::LeftButton);
        f.settle();
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Hello [whispers] WORLD"));
        // The stress button is looked up again, and a second press turns "WORLD" back to lower
        // case.
        QTest::mouseClick(palette->findChild<PaletteChip *>(QStringLiteral("stressButton")), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Hello [whispers] world"));

        // The chevron folds it back to the compact form; a "v2" line hides it.
        auto *toggle = palette->findChild<PaletteChip *>(QStringLiteral("tagToolbarToggleButton"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Collapse tag palette (Ctrl+Shift+T)"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        f.settle();
        QVERIFY(!f.store().tagToolbarExpanded());
        QVERIFY(!palette->isExpandedForm());
        QVERIFY(palette->findChild<QWidget *>(QStringLiteral("compactTagToolbar")));
        // Selecting the second line, whose model is "v2", hides the palette entirely.
        f.store().setSelectedLineIds({f.store().scriptLines().at(1).lineId()});
        f.settle();
        QVERIFY(!palette->isVisible());
    }

    void aChipGoesToTheFocusedCaretOrTheEndNeverToAStoredOne_data()
    {
        QTest::addColumn<bool>("editorKeepsFocus");
        // Another window in front: the line's editor still holds its window's focus.
        QTest::newRow("caret left at the end") << true;
        QTest::newRow("no editor has the focus") << false;
    }

    void aChipGoesToTheFocusedCaretOrTheEndNeverToAStoredOne()
    {
        QFETCH(bool, editorKeepsFocus);
        EditorViewFixture f(projectWithModels({"v3"}));
        const QUuid line = f.store().scriptLines().first().lineId();
        f.store().setText(QStringLiteral("Someone"), line);
        f.store().setSelectedLineIds({line});
        f.store().setTagToolbarExpanded(true);
        f.settle();
        ScriptLineListView *list = f.view->lineList();
        ScriptTextEdit *text = list->slotFor(line)->findChild<ScriptTextView *>()->textView();

        // A click past the end of the text, then End.
        const QPoint pastTheEnd(text->viewport()->width() - 4, text->viewport()->height() / 2);
        QTest::mousePress(text->viewport(), Qt::LeftButton, {}, pastTheEnd);
        QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, pastTheEnd);
        f.settle();
        QTest::keyClick(text, Qt::Key_End);
        f.settle();
        if (!editorKeepsFocus) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(list->viewport()->width() / 2, list->viewport()->height() - 2));
            f.settle();
            f.store().setSelectedLineIds({line});
            f.settle();
        }
        // What was stored of an earlier caret no longer holds.
        f.store().setTextSelectionRange(TextRange{6, 0});
        QWidget elsewhere;
        elsewhere.resize(200, 100);
        // Another window is made active, so the editor's window is no longer the active one when
        // the chip is pressed.
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));

        PaletteChip *sighs = nullptr;
        for (PaletteChip *chip : f.view->tagPalette()->findChildren<PaletteChip *>(QStringLiteral("tagChip")))
            if (chip->text() == QStringLiteral("sighs"))
                sighs = chip;
        QVERIFY(sighs);
        QTest::mousePress(sighs, Qt::LeftButton);
        QTest::mouseRelease(sighs, Qt::LeftButton);
        f.settle();
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Someone [sighs]"));
    }

    void theControlChipsCastAFaintShadow_data()
    {
        QTest::addColumn<QString>("chip");
        // The flag picks which side of the chip is sampled: left if true, right if false.
        QTest::addColumn<bool>("leftSide"); // else the right
        QTest::newRow("Custom, in the palette") << "customTagsButton" << true;
        QTest::newRow("Spot in DAW, in the bar") << "spotInDAWButton" << false;
    }
    void theControlChipsCastAFaintShadow()
    {
        QFETCH(QString, chip);
        QFETCH(bool, leftSide);
        EditorViewFixture f(projectWithModels({"v3", "v2"}));
        f.store().setSelectedLineIds({f.store().scriptLines().first().lineId()});
        f.settle();
        auto *shown = f.view->findChild<PaletteChip *>(chip);
        QVERIFY(shown && shown->isVisible());
        const QImage picture = f.view->grab().toImage();
        // Just beside the chip's edge the background is a shade darker;
        // a few points further out it is not.
        const int middle = shown->height() / 2;
        // One pixel past the chip's edge on the chosen side. For the right side, x equals the
        // chip's width, the first column outside it.
        const QPoint beside = shown->mapTo(f.view, leftSide ? QPoint(-1, middle) : QPoint(shown->width(), middle));
        const QPoint away = beside + QPoint(leftSide ? -4 : 4, 0);
        // A lower gray value means darker, so the pixel right beside the chip must be darker than
        // the one 4 pixels further out. The message prints both values on failure.
        QVERIFY2(qGray(picture.pixel(beside)) < qGray(picture.pixel(away)),
                 qPrintable(QStringLiteral("%1 vs %2").arg(qGray(picture.pixel(beside))).arg(qGray(picture.pixel(away)))));
    }

    void compactMenusListCustomTagsAndCustomOpensTheEditor()
    {
        EditorViewFixture f(projectWithModels({"v3"}));
        CustomTag mumbles;
        mumbles.label = QStringLiteral("mumbles");
        mumbles.category = QStringLiteral("Vocal");
        mumbles.isEnabled = true;
        f.store().setCustomTags({mumbles});
        f.store().setSelectedLineIds({f.store().scriptLines().first().lineId()});
        f.settle();
        TagPaletteView *palette = f.view->tagPalette();
        // The custom tag's category "Vocal" appears as the menu chip named "categoryMenu-vocal",
        // and enabled custom tags come last in that menu.
        auto *vocal = palette->findChild<PaletteChip *>(QStringLiteral("categoryMenu-vocal"));
        QVERIFY(vocal);
        auto *menu = vocal->findChild<QMenu *>();
        QVERIFY(menu);
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("mumbles"));
        menu->actions().last()->trigger();
        f.settle();
        // Triggering the menu item appends the tag to the line's text with a leading space.
        QVERIFY(f.store().scriptLines().first().text().endsWith(QStringLiteral(" [mumbles]")));

        // "Custom" opens the sheet the editor makes for the window.
        bool opened = false;
        ScriptEditorSheets sheets;
        // The hook stands in for the real custom-tag editor and records that it was asked for one.
        // The returned dialog is parented to the given widget.
        sheets.makeCustomTagEditor = [&](ProjectController &, QWidget *parent) {
            opened = true;
            return new QDialog(parent);
        };
        ScriptEditorSheets::setShared(sheets);
        QTest::mouseClick(palette->findChild<PaletteChip *>(QStringLiteral("customTagsButton")), Qt::LeftButton);
        // The shared sheets are reset right after the click so later cases do not pick up this
        // hook.
        ScriptEditorSheets::setShared({});
        QVERIFY(opened);
        QVERIFY(f.model().showCustomTagEditor());
        QVERIFY(f.view->customTagEditorSheet());
        // The sheet opened through the scripted presenter is dismissed, so it is not left pending.
        presenter->finishDialog(QDialog::Rejected);
    }

    void compactMenuItemsShowAnAmpersandAsTyped()
    {
        EditorViewFixture f(projectWithModels({"v3"}));
        CustomTag genre;
        genre.label = QStringLiteral("R&B");
        genre.category = QStringLiteral("Character");
        genre.isEnabled = true;
        f.store().setCustomTags({genre});
        f.store().setSelectedLineIds({f.store().scriptLines().first().lineId()});
        f.settle();
        auto *character = f.view->tagPalette()->findChild<PaletteChip *>(QStringLiteral("categoryMenu-character"));
        QVERIFY(character);
        QTest::mouseClick(character, Qt::LeftButton);
        f.settle();
        auto *menu = character->findChild<QMenu *>();
        QVERIFY(menu && menu->isVisible());
        QAction *item = menu->actions().last();
        // The text a menu draws once its shortcut marks are taken out.
        QCOMPARE(item->iconText(), QStringLiteral("R&B"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        f.settle();
        QVERIFY(f.store().scriptLines().first().text().endsWith(QStringLiteral(" [R&B]")));
    }

    // ---- Selection bar

    void barItemsFollowTheSelection()
    {
        // Four lines keep their own settings. The cases below give them audio, blank text or a
        // running queue.
        EditorModelFixture f(projectWithModels({"", "", "", ""}));
        SelectionActionBarModel bar(*f.model);
        const QUuid a = f.lineAt(0), b = f.lineAt(1), c = f.lineAt(2);

        // Nothing selected: only delivery tips and a dimmed, disabled spot.
        f.store().setSelectedLineIds({});
        SelectionActionBarState state = bar.state();
        QVERIFY(!state.showsPlayAll);
        QVERIFY(!state.countsText);
        QCOMPARE(state.generate, Generate::None);
        QVERIFY(state.showsDeliveryTips);
        QVERIFY(!state.showsDragOut && !state.showsSpotModePicker);
        QVERIFY(!state.spotEnabled && state.spotDimmed);
        // With nothing selected, the spot control is shown dimmed and disabled, with this help
        // text.
        QCOMPARE(state.spotHelp, QStringLiteral("No DAW detected"));

        // One line without audio.
        f.store().setSelectedLineIds({a});
        state = bar.state();
        QCOMPARE(state.countsText, QStringLiteral("1 selected · 0 generated"));
        QCOMPARE(state.generate, Generate::Button);
        QCOMPARE(state.generateText, QStringLiteral("Generate"));
        QCOMPARE(state.generateSymbol, QStringLiteral("waveform"));
        QVERIFY(!state.showsPlayAll);

        // Two with audio: Regenerate, Play All, drag-out, picker; no tips.
        f.giveAudio(a, QStringLiteral("/a.wav"));
        f.giveAudio(b, QStringLiteral("/b.wav"));
        f.store().setSelectedLineIds({a, b});
        state = bar.state();
        // When every selected line has audio, the counts text is absent.
        QVERIFY(!state.countsText);
        QCOMPARE(state.generateText, QStringLiteral("Regenerate"));
        QCOMPARE(state.generateSymbol, QStringLiteral("arrow.clockwise"));
        QVERIFY(state.showsPlayAll);
        QCOMPARE(state.playAllText, QStringLiteral("Play All"));
        QVERIFY(state.showsDragOut && state.showsSpotModePicker);
        QVERIFY(!state.showsDeliveryTips);

        // One with audio and a blank one without: no Generate at all.
        f.setText(c, QStringLiteral("   "));
        f.store().setSelectedLineIds({a, c});
        state = bar.state();
        QCOMPARE(state.countsText, QStringLiteral("2 selected · 1 generated"));
        QCOMPARE(state.generate, Generate::None);
        QVERIFY(!state.showsPlayAll);

        // The queue at work shows the indicator.
        f.store().setSelectedLineIds({b});
        // The step never calls its completion, so the queue stays busy and the bar shows the
        // indicator, whatever the selection.
        f.model->setGenerateLineStep([](const QUuid &, std::function<void()>) {});
        f.model->generateRow(c);
        QCOMPARE(bar.state().generate, Generate::Indicator);
        QCOMPARE(bar.state().generateText, QStringLiteral("Generating..."));
    }

    void generateQueuesOnlyWhatLacksAudioThenEverything()
    {
        EditorModelFixture f(editorProject({3}));
        SelectionActionBarModel bar(*f.model);
        QList<QUuid> ran;
        f.model->setGenerateLineStep([&](const QUuid &id, std::function<void()> done) {
            ran << id;
            done();
        });
        const QUuid a = f.lineAt(0), b = f.lineAt(1), c = f.lineAt(2);
        f.giveAudio(a, QStringLiteral("/a.wav"));
        f.giveAudio(c, QStringLiteral("/c.wav"));
        f.store().setSelectedLineIds({a, b, c});
        // With a and c already holding audio, only b, the line lacking it, is queued.
        bar.generateSelection();
        QTRY_COMPARE(ran, QList<QUuid>({b}));
        f.giveAudio(b, QStringLiteral("/b.wav"));
        ran.clear();
        // Once every selected line has audio, generating runs all of them in order a, b, c.
        bar.generateSelection();
        QTRY_COMPARE(ran, QList<QUuid>({a, b, c}));
    }

    void generateNamesTheLinesItLeavesOutForWantOfAVoice()
    {
        Project project = editorProject({4});
        project.lines[1].setVoiceId(std::nullopt);
        project.lines[1].setText(QStringLiteral("Nobody was cast for this."));
        project.lines[2].setVoiceId(std::nullopt);
        project.lines[2].setText(QStringLiteral("   "));
        project.lines[3].setVoiceId(std::nullopt);
        project.lines[3].setText(QStringLiteral("And nobody was cast for this one either."));
        EditorViewFixture f(project);
        QList<QUuid> ran;
        f.model().setGenerateLineStep([&](const QUuid &id, std::function<void()> done) {
            ran << id;
            done();
        });
        QSet<QUuid> all;
        for (const ProjectLine &line : f.store().scriptLines())
            all << line.lineId();
        f.store().setSelectedLineIds(all);
        f.settle();
        auto *generate =
            f.view->selectionActionBarContent()->findChild<PaletteChip *>(QStringLiteral("generateSelectionButton"));
        QVERIFY(generate && generate->isVisible());
        QTest::mouseClick(generate, Qt::LeftButton);
        f.settle();

        // The voiced line is generated, the blank one passed over; the two
        // without a voice are named.
        QTRY_COMPARE(ran, QList<QUuid>{f.store().scriptLines().first().lineId()});
        QCOMPARE(presenter->pendingAlerts().size(), std::size_t(1));
        const AlertRequest &alert = presenter->pendingAlerts().front().request;
        QCOMPARE(alert.text, QStringLiteral("Lines Without a Voice"));
        QCOMPARE(alert.informativeText,
                 QStringLiteral("Line 2 (\u201CNobody was cast for this.\u201D) and Line 4 (\u201CAnd nobody was "
                                "cast for this\u2026\u201D) have no voice and were not generated. Select a voice in "
                                "the inspector to generate."));
        // Answering the alert clears the skipped-lines notice, and the queue is idle after its
        // single run.
        presenter->answerAlert(0);
        QVERIFY(!f.model().skippedLinesNotice());
        QVERIFY(!f.model().generationQueue().isActive());
    }

    void playAllStopsASequenceAndKeepsItsPlace()
    {
        EditorModelFixture f(editorProject({2}));
        SelectionActionBarModel bar(*f.model);
        f.giveAudio(f.lineAt(0), QStringLiteral("/a.wav"));
        f.giveAudio(f.lineAt(1), QStringLiteral("/b.wav"));
        f.store().setSelectedLineIds({f.lineAt(0), f.lineAt(1)});
        // The first toggle starts a sequence over both files in selection order, and the second
        // stops it with "keep", as the recorded fake calls show.
        bar.togglePlayAll();
        QCOMPARE(bar.state().playAllText, QStringLiteral("Stop"));
        QCOMPARE(bar.state().playAllAccessibleName, QStringLiteral("Stop Play All"));
        bar.togglePlayAll();
        QCOMPARE(f.playback.calls, QStringList({"play all /a.wav,/b.wav", "stop, keep"}));
    }

    void joinedFileIsPreparedOnlyAfterTheSelectionRestsFor250ms()
    {
        EditorModelFixture f(editorProject({3}));
        SelectionActionBarModel bar(*f.model);
        // The spot mode is set through a static call, so it is not tied to this bar instance.
        SelectionActionBarModel::setSpotModeIndividual(false);
        f.giveAudio(f.lineAt(0), QStringLiteral("/missing/a.wav"));
        f.giveAudio(f.lineAt(1), QStringLiteral("/missing/b.wav"));
        f.store().setSelectedLineIds({f.lineAt(0), f.lineAt(1)});
        bar.selectionMayHaveChanged();
        // The fake clock drives the wait. 200 ms is short of the 250 ms rest, so preparation has
        // not begun.
        f.clock.advance(std::chrono::milliseconds(200));
        QVERIFY(!f.store().isPreparingStitchedDrag());
        // A new key restarts the wait.
        SelectionActionBarModel::setSpotModeIndividual(true);
        bar.selectionMayHaveChanged();
        SelectionActionBarModel::setSpotModeIndividual(false);
        bar.selectionMayHaveChanged();
        f.clock.advance(std::chrono::milliseconds(200));
        QVERIFY(!f.store().isPreparingStitchedDrag());
        // The key starts with the mode and the audio paths joined by "|".
        QVERIFY(bar.preparationKey().startsWith(QStringLiteral("continuous|/missing/a.wav|/missing/b.wav")));
        // 200 plus 60 is 260 ms since the last restart, past 250 ms, so preparation has started or
        // drag URLs already exist.
        f.clock.advance(std::chrono::milliseconds(60));
        QVERIFY(f.store().isPreparingStitchedDrag() || f.store().dragURLs({"/missing/a.wav", "/missing/b.wav"}));
        // Files that cannot be joined offer no drag at all.
        QVERIFY(bar.selectionDragFileURLs().isEmpty());
        QTRY_VERIFY(!f.store().isPreparingStitchedDrag());
    }

    void barWidgetShowsTheStateItems()
    {
        EditorViewFixture f(editorProject({2}));
        SelectionActionBar *bar = f.view->selectionActionBarContent();
        QVERIFY(f.view->selectionActionBar()->isVisible());
        auto *spot = bar->findChild<PaletteChip *>(QStringLiteral("spotInDAWButton"));
        // With nothing selected, the spot chip is visible but disabled.
        QVERIFY(spot && spot->isVisible() && !spot->isEnabled());
        f.store().setSelectedLineIds({f.store().scriptLines().first().lineId()});
        f.settle();
        QVERIFY(bar->findChild<PaletteChip *>(QStringLiteral("generateSelectionButton"))->isVisible());
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("selectionCounts"))->text(),
                 QStringLiteral("1 selected · 0 generated"));
        // The single selected line has no audio, so the drag-out control stays hidden.
        QVERIFY(!bar->dragOutControl()->isVisible());
    }

    void aSelectionDragOffersItsFilesByNameInScriptOrder()
    {
        QTemporaryDir folder;
        // Preferences are pointed at a file in a temporary folder so the spot mode written by
        // these clicks goes there. The shared instance is cleared again at the end.
        Preferences::setShared(std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini"))));
        EditorViewFixture f(editorProject({3}));
        const QList<ProjectLine> lines = f.store().scriptLines();
        for (const int index : {0, 2}) {
            const QString tone =
                AudioFixtures::shared().makeTone(QStringLiteral("selection-%1.wav").arg(index), 0.5, {});
            QVERIFY2(!tone.isEmpty(), qPrintable(AudioFixtures::shared().problem()));
            LineRuntimeState state;
            state.generatedAudioURL = tone;
            f.store().setRuntimeState(state, lines[index].lineId());
        }
        f.store().setSelectedLineIds({lines[2].lineId(), lines[0].lineId()});
        f.settle();
        SelectionActionBar *bar = f.view->selectionActionBarContent();
        MultiFileDragSourceView *handle = bar->dragOutControl();
        QVERIFY(handle->isVisible());
        QList<QStringList> offered;
        // The performer replaces the real drag and records the file names of the URLs it would
        // have offered.
        handle->setDragPerformer([&](QDrag *drag, Qt::DropActions) {
            QStringList names;
            for (const QUrl &url : drag->mimeData()->urls())
                names << QFileInfo(url.toLocalFile()).fileName();
            offered << names;
        });
        const auto dragOut = [&] {
            const QPoint at = handle->rect().center();
            QTest::mousePress(handle, Qt::LeftButton, {}, at);
            // The mouse moves 8 pixels while pressed, which starts the drag before release.
            QTest::mouseMove(handle, at + QPoint(0, 8));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(0, 8));
        };

        // One file per line, in script order, each named for its line.
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("spotModeIndividual")), Qt::LeftButton);
        f.settle();
        dragOut();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.last(),
                 (QStringList{QStringLiteral("Narrator - Line 1.01.wav"), QStringLiteral("Narrator - Line 3.03.wav")}));

        // One joined file, named for the tab and the lines.
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("spotModeContinuous")), Qt::LeftButton);
        f.settle();
        dragOut();
        QCOMPARE(offered.size(), 2);
        // In continuous mode a single joined file is offered in place of one file per line.
        QCOMPARE(offered.last(), QStringList{QStringLiteral("Tab 1 - Lines 1-3.wav")});
        Preferences::setShared(nullptr);
    }

    void aSpotModeChosenInAnotherWindowShowsInEveryOpenEditor()
    {
        QTemporaryDir folder;
        Preferences::setShared(std::make_shared<Preferences>(folder.filePath(QStringLiteral("preferences.ini"))));
        // Gives every line of the fixture a missing audio path built from its text and selects
        // them all, so the spot-mode picker shows.
        auto showsTwoLinesWithAudio = [](EditorViewFixture &f) {
            QSet<QUuid> ids;
            for (const ProjectLine &line : f.store().scriptLines()) {
                LineRuntimeState state;
                state.generatedAudioURL = QStringLiteral("/missing/%1.wav").arg(line.text());
                f.store().setRuntimeState(state, line.lineId());
                ids << line.lineId();
            }
            f.store().setSelectedLineIds(ids);
            f.settle();
        };
        EditorViewFixture first(editorProject({2}));
        EditorViewFixture second(editorProject({2}));
        showsTwoLinesWithAudio(first);
        showsTwoLinesWithAudio(second);
        auto *picker = second.view->selectionActionBarContent()->findChild<SegmentedControl *>(
            QStringLiteral("spotModePicker"));
        QVERIFY(picker && picker->isVisible());
        QCOMPARE(picker->currentIndex(), 0);

        auto *individual = first.view->selectionActionBarContent()->findChild<QAbstractButton *>(
            QStringLiteral("spotModeIndividual"));
        QVERIFY(individual && individual->isVisible());
        // The mode is chosen in the first editor, and the second editor's picker and drag tooltip
        // follow it, moving from index 0 to 1.
        QTest::mouseClick(individual, Qt::LeftButton);
        first.settle();
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(second.view->selectionActionBarContent()->dragOutControl()->toolTip(),
                 QStringLiteral("Drag selected lines as individual audio files"));

        // The settings window writes the same preference.
        Preferences::shared().setString(PreferenceKey::multiLineSpotOutputMode, QStringLiteral("continuous"));
        first.settle();
        QCOMPARE(picker->currentIndex(), 0);
        Preferences::setShared(nullptr);
    }

    void deliveryTipsButtonOpensThePopoverForTheSelectedModel()
    {
        EditorViewFixture f(projectWithModels({"v3", "Flash"}));
        QList<std::pair<QWidget *, QString>> shown;
        QPointer<QWidget> popover;
        ScriptEditorSheets sheets;
        // The hook records the anchor and model and returns a popup that deletes itself on close.
        // The QPointer therefore becomes null once the popup is gone.
        sheets.showDeliveryTips = [&](QWidget *anchor, const QString &model) -> QWidget * {
            shown.append({anchor, model});
            popover = new QWidget(anchor, Qt::Popup);
            popover->setAttribute(Qt::WA_DeleteOnClose);
            return popover;
        };
        ScriptEditorSheets::setShared(sheets);
        // Only the "Flash" line is selected, so the popover is asked for that model.
        f.store().setSelectedLineIds({f.store().scriptLines().at(1).lineId()});
        f.settle();
        auto *button =
            f.view->selectionActionBarContent()->findChild<PaletteChip *>(QStringLiteral("deliveryTipsButton"));
        QVERIFY(button && button->isVisible());

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first, button);
        QCOMPARE(shown.first().second, QStringLiteral("Flash"));
        QVERIFY(f.model().showDeliveryTips() && popover);
        // A second press closes it.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!popover);
        QVERIFY(!f.model().showDeliveryTips());
        // Closed by the user: the next press opens it afresh.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(shown.size(), 2);
        // Closing the popover from outside also clears the flag, so the next press opens a new
        // one, the third request.
        popover->close();
        QTRY_VERIFY(!popover);
        QVERIFY(!f.model().showDeliveryTips());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(shown.size(), 3);
        ScriptEditorSheets::setShared({});
    }

private:
    // Set in init for each case. Cases use it to answer alerts and finish dialogs.
    std::shared_ptr<ScriptedDialogPresenter> presenter;
};

QTEST_MAIN(TestTagPaletteAndActionBar)
#include "tst_TagPaletteAndActionBar.moc"
