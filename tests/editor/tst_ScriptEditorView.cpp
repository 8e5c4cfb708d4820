/*
 * Exercises the script editor view as a user would, through mouse and key events, and as the rest
 * of the program does, through calls on the project store and editor model, then checks the
 * store's state and the widgets' geometry. Most tests build an EditorViewFixture from a generated
 * project of tabs and lines, act on its view, settle the event loop and inspect the result. Around
 * every test, init installs a scripted dialog presenter that holds the alerts and dialogs the view
 * raises so the test can answer them, and cleanup removes it and resets the shared editor sheets
 * so factories one test installs don't reach the next. The cases cover the list that realises only
 * rows near its viewport, selection and editing focus, the tab strip's chips and arrows, the tag
 * category card, error alerts, storing audio when the disk is full, recording while scrolled away,
 * and playback through a window's controller.
 */
#include "EditorFixture.h"
#include "FakeDirectionRecorder.h"

#include "audio/PlaybackController.h"
#include "model/ProjectStore.h"
#include "platform/files/StandardLocations.h"
#include "platform/testing/FakeAudioOutput.h"
#include "platform/testing/FaultInjectingFileOperations.h"
#include "service/AudioChecks.h"
#include "service/ServiceTestFixture.h"
#include "support/AudioFixtures.h"
#include "tags/TagItem.h"

#include "editor/PaletteChip.h"
#include "editor/ScriptEditorSheets.h"
#include "editor/SelectionActionBar.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptLineView.h"
#include "editor/ScriptTextEdit.h"
#include "editor/ScriptTabChip.h"
#include "editor/ScriptTabStrip.h"
#include "ui/UiScale.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/testing/PaintedTexts.h"
#include "ui/testing/ScriptedDialogPresenter.h"
#include "ui/testing/ShownAlertCards.h"
#include "ui/AlertCard.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QScrollBar>
#include <QtTest>

#include <cerrno>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Most of these rows are never realised.
constexpr int longTab = 3000;

// Flattens a menu into its action texts in order, writing "-" for each separator, so an expected
// menu can be written as a list such as {"Rename", "Duplicate", "-", "Close"} and compared in one
// QCOMPARE.
QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Turns the mouse wheel over the middle of the list by whole notches
// (negative: towards the end). Synthesised wheel events are not passed on
// to parents, so they go to the list's viewport, where the rows' own
// unhandled wheel events end up.
void turnWheel(ScriptLineListView *list, int notches)
{
    // Aims at the centre of the viewport, so the event position lies over the rows the list shows
    // whatever its size.
    const QPointF at = QRectF(list->viewport()->rect()).center();
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        // Each event carries an angle delta of 120, one standard wheel notch in Qt's eighths of a
        // degree, and no pixel delta; a negative notch count sends -120, which scrolls towards the
        // end, and a positive one sends 120, back towards the start.
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, notches < 0 ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        // Settling after every notch lets the list re-point its rows before the next event, so a
        // caller looping one notch at a time sees the row positions of each step.
        EditorViewFixture::settle();
    }
}

void pressAndRelease(QWidget *widget)
{
    // Press and release are sent separately at the widget's centre, then the event loop is
    // settled, so whatever the click queues has run before the caller checks the store or the
    // widgets.
    const QPoint at = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    EditorViewFixture::settle();
}

} // namespace

// Each private slot is one Qt Test case, run in declaration order; a slot ending in _data supplies
// the rows for the slot of the same name without the suffix.
class TestScriptEditorView : public QObject {
    Q_OBJECT

private slots:
    // A fresh scripted presenter is installed as the shared one before every test and kept here,
    // so tests read its pendingAlerts and pendingDialogs and answer them with answerAlert,
    // dismissAlert or finishDialog.
    void init() { presenter = ScriptedDialogPresenter::installShared(); }
    void cleanup()
    {
        // Clearing the shared presenter and the shared sheets after every test keeps a presenter
        // or a sheet factory that one test set up from affecting the next.
        DialogPresenter::setShared(nullptr);
        ScriptEditorSheets::setShared({});
    }

    // A first tab of longTab (3000) lines must open with between 4 and 59 rows realised; on
    // failure the count is printed so the actual number is visible.
    void onlyTheRowsNearTheViewportExist()
    {
        EditorViewFixture f(editorProject({longTab, 3}));
        ScriptLineListView *list = f.view->lineList();
        const int realised = int(list->realisedLineIds().size());
        QVERIFY2(realised > 3 && realised < 60, qPrintable(QString::number(realised)));
        // The scroll bar spans every line, realised or not.
        QVERIFY(list->verticalScrollBar()->maximum() > longTab * 30);
        // Scrolling to the end re-points rows rather than making new ones.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        f.settle();
        // After scrolling to the maximum the last line of the tab has a slot while the realised
        // count stays under 60, and the add-line button at the list's end is visible and lies
        // inside the viewport.
        QVERIFY(list->slotFor(f.store().scriptLines().last().lineId()));
        QVERIFY(list->realisedLineIds().size() < 60);
        QVERIFY(list->addLineButton()->isVisible());
        QVERIFY(list->viewport()->rect().intersects(list->addLineButton()->geometry()));
    }

    // A very long list measures the rows around its viewport while idle and
    // leaves the far ones estimated; a far line is still scrolled to
    // exactly, and measuring the rows around it later moves nothing shown.
    void rowsFarFromTheViewportAreEstimatedUntilItComesNear()
    {
        constexpr qsizetype reach = ScriptLineListView::idleMeasuringReach;
        const int lineCount = int(2 * reach + 600);
        EditorViewFixture f(editorProject({lineCount}));
        ScriptLineListView *list = f.view->lineList();
        const LineListLayout &layout = list->lineLayout();
        QTRY_VERIFY_WITH_TIMEOUT(!layout.hasEstimatedRowsNear(0, reach), 60000);
        f.settle();
        QVERIFY(!layout.isMeasured(lineCount - 1));
        QCOMPARE(layout.estimatedCount(), qsizetype(lineCount) - reach - 1);

        const QList<ProjectLine> lines = f.store().scriptLines();
        const QUuid far = lines.at(lineCount - 10).lineId();
        // Selecting a far line scrolls it into view; its row gets measured when that happens, and
        // its slot is placed exactly on the frame the layout reports.
        f.store().selectLine(far);
        f.settle();
        const QRect frame = *list->rowFrame(far);
        QVERIFY(list->viewport()->rect().contains(frame));
        QVERIFY(layout.isMeasured(lineCount - 10));
        QCOMPARE(list->slotFor(far)->geometry(), frame);
        // Then the idle pass measures the rows around the far line as well; its frame and its
        // slot's geometry must stay as they were, so measuring rows that were estimated above the
        // viewport may not shift what is already shown.
        QTRY_VERIFY_WITH_TIMEOUT(!layout.hasEstimatedRowsNear(lineCount - 10, reach), 60000);
        f.settle();
        QCOMPARE(*list->rowFrame(far), frame);
        QCOMPARE(list->slotFor(far)->geometry(), frame);
        // The keys go on from there.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        f.settle();
        // Down from the far line selects only lineCount - 9, the next line, and scrolls its row
        // into view.
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{lines.at(lineCount - 9).lineId()});
        QVERIFY(list->viewport()->rect().contains(*list->rowFrame(lines.at(lineCount - 9).lineId())));
    }

    void arrowKeysMoveTheSelectionAndBringItIntoView()
    {
        EditorViewFixture f(editorProject({longTab}));
        ScriptLineListView *list = f.view->lineList();
        const QList<ProjectLine> lines = f.store().scriptLines();
        // Once shown, the list takes the focus by itself with the first line selected.
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{lines.first().lineId()});

        for (int i = 0; i < 250; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        f.settle();
        const QUuid reached = lines.at(250).lineId();
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{reached});
        QVERIFY(list->viewport()->rect().contains(*list->rowFrame(reached)));
        LineRowSlot *slot = list->slotFor(reached);
        QVERIFY(slot && slot->isVisible());
        QVERIFY(slot->row()->flags().isSelected);
        QVERIFY(list->realisedLineIds().size() < 60);

        // Shift-Up twice: three lines, the rows show them selected.
        QTest::keyClick(list, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(list, Qt::Key_Up, Qt::ShiftModifier);
        f.settle();
        QCOMPARE(f.store().selectedLineIds(),
                 (QSet<QUuid>{lines.at(248).lineId(), lines.at(249).lineId(), reached}));
        QVERIFY(list->slotFor(lines.at(248).lineId())->row()->flags().isSelected);

        // Tab moves on from the moving end; Up at the top stays.
        QTest::keyClick(list, Qt::Key_Tab);
        // With 248 to 250 selected and 248 the moving end after the two Shift-Ups, Tab selects 249
        // alone, the line after the moving end, and the focus stays in the list.
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{lines.at(249).lineId()});
        QVERIFY(list->hasFocus());
        f.store().selectLine(lines.first().lineId());
        // With the first line selected, Up has nothing above to go to and leaves the selection as
        // it is.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{lines.first().lineId()});

        // Return edits the line; the keys are then the text editor's.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(f.store().editingLineId(), std::optional(lines.first().lineId()));
        // While the line is being edited, Down goes to its text editor and not to the list, so the
        // selection does not move.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{lines.first().lineId()});
    }

    void clicksSelectRowsAndShiftClicksAddThem()
    {
        EditorViewFixture f(editorProject({longTab}));
        ScriptLineListView *list = f.view->lineList();
        const QList<ProjectLine> lines = f.store().scriptLines();
        // clickRow scrolls the line into view first, since only rows near the viewport have slots,
        // then clicks near the row's top-left corner at (3, 3) with the given modifiers and
        // settles.
        const auto clickRow = [&](int index, Qt::KeyboardModifiers modifiers) {
            list->scrollToLine(lines.at(index).lineId());
            f.settle();
            LineRowSlot *slot = list->slotFor(lines.at(index).lineId());
            QVERIFY(slot);
            QTest::mouseClick(slot->row(), Qt::LeftButton, modifiers, QPoint(3, 3));
            f.settle();
        };
        clickRow(2, Qt::NoModifier);
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{lines.at(2).lineId()});
        QVERIFY(list->hasFocus());
        // Shift-clicks toggle single lines in and out of the selection rather than extending a
        // range: from 2, shift-clicking 4 and 5 gives {2, 4, 5} and not 2 through 5, and
        // shift-clicking 4 again removes just that line.
        clickRow(4, Qt::ShiftModifier);
        clickRow(5, Qt::ShiftModifier);
        QCOMPARE(f.store().selectedLineIds(),
                 (QSet<QUuid>{lines.at(2).lineId(), lines.at(4).lineId(), lines.at(5).lineId()}));
        clickRow(4, Qt::ShiftModifier);
        QCOMPARE(f.store().selectedLineIds(), (QSet<QUuid>{lines.at(2).lineId(), lines.at(5).lineId()}));
    }

    void aClickOnTheRowAfterOneIntoItsTextEndsTheEditing()
    {
        EditorViewFixture f(editorProject({3}));
        ScriptLineListView *list = f.view->lineList();
        const QUuid line = f.store().scriptLines().at(1).lineId();
        LineRowSlot *slot = list->slotFor(line);
        QTest::mouseClick(slot->row()->editor()->textView()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        f.settle();
        QCOMPARE(f.store().editingLineId(), line);
        // A second later, on the row outside its text.
        f.pass(std::chrono::seconds(1));
        // The click on the row at (3, 3), outside its text, a second after the click into the
        // text, ends the editing and gives the focus back to the list.
        QTest::mouseClick(slot->row(), Qt::LeftButton, {}, QPoint(3, 3));
        f.settle();
        QCOMPARE(f.store().editingLineId(), std::nullopt);
        QVERIFY(list->hasFocus());
    }

    // A click into a line's text is told from a click on its row beside the
    // text by how long ago the text was pressed: a machine busy enough to
    // hold the next turn up for a second after the release leaves the click
    // into the text one, and the line in editing.
    void aClickIntoTheTextStaysOneHoweverLateTheNextTurnComes()
    {
        EditorViewFixture f(editorProject({3}));
        const QUuid line = f.store().scriptLines().at(1).lineId();
        QTextEdit *text = f.view->lineList()->slotFor(line)->row()->editor()->textView();
        // Press and release are sent separately and the fake clock is moved on a second before the
        // event loop runs, as if the next turn of the loop had been held up that long.
        QTest::mousePress(text->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        f.clock.advance(1s);
        f.settle();
        QCOMPARE(f.store().editingLineId(), line);
        QTRY_VERIFY(text->hasFocus());
        QTest::keyClick(text, Qt::Key_End);
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral(" on"));
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Line 2 on"));
    }

    void theFirstClickIntoALinePutsTheCaretWhereItLands()
    {
        Project project = editorProject({2});
        project.lines[0].setText(QStringLiteral("Extra words."));
        EditorViewFixture f(project);
        const QUuid line = f.store().scriptLines().first().lineId();
        QTextEdit *text = f.view->lineList()->slotFor(line)->row()->editor()->textView();
        // pointAt returns the centre of the caret rectangle at a text position, so a click there
        // lands the caret at that position.
        const auto pointAt = [text](int position) {
            QTextCursor cursor(text->document());
            cursor.setPosition(position);
            return text->cursorRect(cursor).center();
        };
        // Edited once with the caret mid-word ("Extra wor|ds."), then left.
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, pointAt(9));
        f.settle();
        QCOMPARE(f.store().editingLineId(), line);
        QTRY_VERIFY(text->hasFocus());
        // Position 9 in "Extra words." lies between "wor" and "ds."; Escape then ends the editing.
        QCOMPARE(text->textCursor().position(), 9);
        QTest::keyClick(text, Qt::Key_Escape);
        f.settle();
        QCOMPARE(f.store().editingLineId(), std::nullopt);

        // The next first click lands after the full stop: typing and a tag
        // from the palette go there.
        f.pass(1s);
        // Position 12 is just past the full stop, the end of the twelve characters of "Extra
        // words.".
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, pointAt(12));
        f.settle();
        QTRY_VERIFY(text->hasFocus());
        // Both the typed text and the palette tag go in at the caret: "Extra words." becomes
        // "Extra words. Go", and inserting the tag then adds a space before "[fearful]".
        QTest::keyClicks(text, QStringLiteral(" Go"));
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Extra words. Go"));
        f.store().insertTag(TagItem(QStringLiteral("fearful"), QStringLiteral("[fearful]"), TagCategory::Emotion));
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Extra words. Go [fearful]"));
    }

    void aChipClickSwitchesTabsOnceNoDoubleClickFollows()
    {
        EditorViewFixture f(editorProject({longTab, 4}));
        ScriptLineListView *list = f.view->lineList();
        // The list is scrolled well down first, so the later check that the new tab opens from its
        // top has a scroll position to undo.
        list->verticalScrollBar()->setValue(5000);
        f.settle();
        ScriptTabChip *second = f.view->tabBar()->chipFor(f.store().project().tabs.at(1).id);
        QVERIFY(second);
        // A single click on the second chip switches nothing at once: the first tab stays active
        // until doubleClickInterval has passed without a second click.
        QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        f.settle();
        QCOMPARE(f.store().project().activeTabId, std::optional(f.store().project().tabs.at(0).id));
        f.pass(ScriptEditorModel::doubleClickInterval());
        // Then the second tab is active, and the switch asks playback for one "stop, reset".
        QCOMPARE(f.store().project().activeTabId, std::optional(f.store().project().tabs.at(1).id));
        QCOMPARE(f.playback.calls, QStringList{QStringLiteral("stop, reset")});
        const QList<ProjectLine> lines = f.store().scriptLines();
        // In the new tab its first line is selected and all four of its lines are realised.
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{lines.first().lineId()});
        // The list shows the new tab from its top.
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(list->realisedLineIds().size(), 4);
        QVERIFY(second->isSelected());
    }

    void aChipIsRenamedInPlace()
    {
        EditorViewFixture f(editorProject({3, 3}));
        const QUuid tabId = f.store().project().tabs.at(1).id;
        ScriptTabChip *chip = f.view->tabBar()->chipFor(tabId);
        // A double click opens the rename field filled with the tab's current name, "Tab 2", and
        // the field has the focus 50 ms later.
        QTest::mouseDClick(chip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        f.settle();
        QVERIFY(chip->renameField()->isVisible());
        QCOMPARE(chip->renameField()->text(), QStringLiteral("Tab 2"));
        f.pass(50ms);
        QVERIFY(chip->renameField()->hasFocus());
        // A double click switches no tab.
        f.pass(1s);
        QCOMPARE(f.store().project().activeTabId, std::optional(f.store().project().tabs.at(0).id));

        // The name is stored exactly as typed, markup included, and the chip's label shows it as
        // plain text, so "<b>2</b>" is drawn as those characters and not as bold.
        QTest::keyClicks(chip->renameField(), QStringLiteral("Act <b>2</b>"));
        QTest::keyClick(chip->renameField(), Qt::Key_Return);
        f.settle();
        QCOMPARE(f.store().project().tabs.at(1).name, QStringLiteral("Act <b>2</b>"));
        QVERIFY(!chip->renameField()->isVisible());
        QCOMPARE(chip->nameLabel()->text(), QStringLiteral("Act <b>2</b>"));
        QCOMPARE(chip->nameLabel()->textFormat(), Qt::PlainText);
        // 100 ms after Return the focus is back in the line list.
        f.pass(100ms);
        QVERIFY(f.view->lineList()->hasFocus());

        // Escape leaves the name as it was.
        QTest::mouseDClick(chip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        f.pass(50ms);
        QTest::keyClicks(chip->renameField(), QStringLiteral("Nope"));
        QTest::keyClick(chip->renameField(), Qt::Key_Escape);
        f.settle();
        QCOMPARE(f.store().project().tabs.at(1).name, QStringLiteral("Act <b>2</b>"));
        QVERIFY(!chip->renameField()->isVisible());

        // A second double click on the chip starts over from the tab's name:
        // the field shows what Return stores.
        QTest::mouseDClick(chip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        f.pass(50ms);
        QTest::keyClicks(chip->renameField(), QStringLiteral("Dropped"));
        // A double click while the field is still open refills it from the stored name, so
        // "Dropped" is discarded and Return stores the name unchanged.
        QTest::mouseDClick(chip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        f.pass(50ms);
        QCOMPARE(chip->renameField()->text(), QStringLiteral("Act <b>2</b>"));
        QTest::keyClick(chip->renameField(), Qt::Key_Return);
        f.settle();
        QCOMPARE(f.store().project().tabs.at(1).name, QStringLiteral("Act <b>2</b>"));
    }

    void onlyTheActiveChipOffersToCloseItsTab()
    {
        EditorViewFixture f(editorProject({2}));
        ScriptTabStrip *strip = f.view->tabBar();
        ScriptTabChip *only = strip->chips().first();
        // With a single tab the chip shows no close button and its context menu offers only Rename
        // and Duplicate.
        QVERIFY(!only->closeButton()->isVisible());
        std::unique_ptr<QMenu> menu(only->makeContextMenu());
        QCOMPARE(actionTexts(*menu), (QStringList{QStringLiteral("Rename"), QStringLiteral("Duplicate")}));

        // The new-tab button adds a second tab and makes it active; the first chip now shows a
        // disabled close button and the active one an enabled one, and the first chip's menu gains
        // a separator and Close.
        strip->newTabButton()->click();
        f.settle();
        QCOMPARE(f.store().project().tabs.size(), 2);
        ScriptTabChip *added = strip->chips().last();
        QVERIFY(added->isSelected());
        QVERIFY(only->closeButton()->isVisible()); // keeps its room
        QVERIFY(!only->closeButton()->isEnabled());
        QVERIFY(added->closeButton()->isEnabled());
        menu.reset(only->makeContextMenu());
        QCOMPARE(actionTexts(*menu), (QStringList{QStringLiteral("Rename"), QStringLiteral("Duplicate"),
                                                  QStringLiteral("-"), QStringLiteral("Close")}));

        // Closing is an undoable step named "Close Tab", and the strip drops the chip along with
        // the tab.
        QTest::mouseClick(added->closeButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.store().project().tabs.size(), 1);
        QCOMPARE(strip->chips().size(), 1);
        QCOMPARE(f.store().undoManager().undoActionName(), QStringLiteral("Close Tab"));
    }

    void theStripTurnsCompactAndBack()
    {
        // Two tabs fit a 700-wide view; twelve more make 14, which overflow the strip, bring up
        // the jump menu and enable the previous arrow.
        EditorViewFixture f(editorProject({1, 1}), QSize(700, 400));
        ScriptTabStrip *strip = f.view->tabBar();
        QVERIFY(!strip->jumpToTabMenu()->isVisible());
        for (int i = 0; i < 12; ++i)
            f.store().addTab();
        f.settle();
        QVERIFY(f.model().tabStripOverflows());
        QVERIFY(strip->jumpToTabMenu()->isVisible());
        QVERIFY(strip->previousTabButton()->isEnabled());
        QVERIFY(!strip->nextTabButton()->isEnabled()); // the last tab is active
        // The active chip is scrolled into view.
        ScriptTabChip *active = strip->chipFor(*f.store().project().activeTabId);
        const QRect shown(active->mapTo(strip->tabsArea()->viewport(), QPoint(0, 0)), active->size());
        // The active chip's rectangle, mapped into the tabs area's viewport, lies wholly inside
        // that viewport.
        QVERIFY(strip->tabsArea()->viewport()->rect().contains(shown));

        // From the last tab, index 13, the previous arrow makes index 12 current.
        strip->previousTabButton()->click();
        f.settle();
        QCOMPARE(f.model().currentTabIndex(), std::optional<qsizetype>(12));

        // Widening the view to 3000 ends the overflow and hides the jump menu again.
        f.view->resize(3000, 400);
        f.settle();
        QVERIFY(!f.model().tabStripOverflows());
        QVERIFY(!strip->jumpToTabMenu()->isVisible());
    }

    // A chip the row cuts at its left edge shows only within the row: none
    // of its text lies under the arrows beside it.
    void aCutChipStaysClearOfTheArrows_data()
    {
        // The cut-chip test runs once at UI scale 1 and once at 2.
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    // A chip the row cuts at its left edge fades out there and shows only
    // within the row: nothing of it reads as running under the arrow beside
    // it. Stepping back with the arrow to the first tab, the row stands at
    // its start and nothing is faded.
    void aCutChipStaysClearOfTheArrows()
    {
        QFETCH(double, scale);
        // The scale is set on the shared UiScale, and the scope guard sets it back to 1.0 even
        // when a check returns from the test early, so later tests run at 1x.
        UiScale::shared().setStoredValue(scale);
        const auto restore = qScopeGuard([] { UiScale::shared().setStoredValue(1.0); });
        SymbolIcons::installIconThemes();
        EditorViewFixture f(editorProject({1, 1}), QSize(700, 400));
        ScriptTabStrip *strip = f.view->tabBar();
        for (int i = 0; i < 12; ++i)
            f.store().addTab();
        f.settle();
        QVERIFY(f.model().tabStripOverflows());
        QScrollBar *bar = strip->tabsArea()->horizontalScrollBar();
        // The colour the cut edge must show is the toolbar background resolved against the strip's
        // palette.
        const QColor background = AppPalette::toolbarBackground().resolved(strip->palette());
        // check walks every shown painted text that starts with "Script": none may overlap the
        // previous arrow, and each must lie within the tabs row, allowing one point either side.
        const auto check = [&] {
            const QRect previous = strip->previousTabButton()->geometry();
            const QRect row(strip->tabsArea()->viewport()->mapTo(strip, QPoint(0, 0)),
                            strip->tabsArea()->viewport()->size());
            for (const PaintedText &painted : paintedTexts(strip)) {
                if (!painted.isShown() || !painted.text.startsWith(u"Script"))
                    continue;
                QVERIFY2(!painted.shown.toAlignedRect().intersects(previous), qPrintable(painted.text));
                QVERIFY2(row.adjusted(-1, 0, 1, 0).contains(painted.shown.toAlignedRect()), qPrintable(painted.text));
            }
            // At the start of the row nothing is cut, so the colour check is skipped there.
            if (bar->value() == bar->minimum())
                return;
            // Scrolled on: the row's left edge is the strip's own colour.
            const QImage image = strip->grab().toImage();
            // Logical points are scaled by the image's device pixel ratio, so at 2x the row's left
            // edge at point 100 reads pixel 200.
            const qreal ratio = image.devicePixelRatio();
            for (int y = 0; y < row.height(); ++y) {
                const QColor seen = image.pixelColor(QPoint(int(row.left() * ratio), int((row.top() + y) * ratio)));
                // A pixel passes when none of its red, green or blue channels is more than 4 away
                // from the background's.
                const int apart = std::max({std::abs(seen.red() - background.red()),
                                            std::abs(seen.green() - background.green()),
                                            std::abs(seen.blue() - background.blue())});
                QVERIFY2(apart <= 4, qPrintable(QStringLiteral("at %1: %2 against %3")
                                                    .arg(y).arg(seen.name(), background.name())));
            }
        };
        // The strip starts scrolled, since the last added tab is the active one.
        QVERIFY(bar->value() > bar->minimum());
        check();
        // Thirteen presses of the previous arrow step from tab 13 to tab 0, and the checks run
        // after each step.
        for (int steps = 0; steps < 13; ++steps) {
            const QPoint centre = strip->previousTabButton()->rect().center();
            QTest::mousePress(strip->previousTabButton(), Qt::LeftButton, {}, centre);
            QTest::mouseRelease(strip->previousTabButton(), Qt::LeftButton, {}, centre);
            f.settle();
            check();
        }
        QCOMPARE(f.model().currentTabIndex(), std::optional<qsizetype>(0));
        QCOMPARE(bar->value(), bar->minimum());
        // At the row's start the left fade, found by its object name, is hidden.
        QVERIFY(!strip->findChild<QWidget *>(QStringLiteral("tabsLeftFade"))->isVisible());
    }

    void theDAWPillSaysNoDAWWithoutOne()
    {
        EditorViewFixture f(editorProject({1}));
        DAWStatusPill *pill = f.view->tabBar()->dawStatusPill();
        // Without a DAW the pill's label says so and the pill reports no connection.
        QCOMPARE(pill->label()->text(), QStringLiteral("No DAW detected"));
        QVERIFY(!pill->isConnected());
    }

    // The question is a card of the editor's own, shown at once for the
    // pending request and closed once it is answered or replaced.
    void theTagCategoryQuestionFollowsThePendingRequest()
    {
        // Each card's select and cancel callbacks are kept in order, so the test answers the
        // newest card as its user would, and each card is a plain widget named after its request's
        // tag text.
        QList<std::function<void(TagCategory)>> selects;
        QList<std::function<void()>> cancels;
        ScriptEditorSheets sheets;
        sheets.makeTagCategoryPicker = [&](const TagCategoryDialogRequest &request,
                                           std::function<void(TagCategory)> select, std::function<void()> cancel,
                                           QWidget *parent) {
            selects << select;
            cancels << cancel;
            auto *card = new QWidget(parent);
            card->setObjectName(request.tagText);
            card->resize(360, 300);
            return card;
        };
        ScriptEditorSheets::setShared(sheets);
        EditorViewFixture f(editorProject({2}));
        // shown names the tag of the question card when one exists and is visible, and is empty
        // otherwise.
        const auto shown = [&]() -> QString {
            QWidget *card = f.view->tagCategoryQuestion();
            return card && card->isVisible() ? card->objectName() : QString();
        };

        // The card appears as soon as the request is set, with no settle: a child of the view and
        // not a window, with no presenter dialog involved.
        f.store().setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("glum")});
        QCOMPARE(shown(), QStringLiteral("glum"));
        QWidget *card = f.view->tagCategoryQuestion();
        QCOMPARE(card->parentWidget(), f.view);
        QVERIFY(!card->isWindow());
        QVERIFY(presenter->pendingDialogs().empty());
        // Over the line list, whole.
        QVERIFY(f.view->lineList()->geometry().contains(card->geometry()));
        // Cancelling clears the pending request, takes the card away and records "glum" among the
        // declined tag keys.
        cancels.last()();
        QVERIFY(!f.store().pendingTagCategoryDialog());
        QVERIFY(!f.view->tagCategoryQuestion());
        QVERIFY(f.store().declinedTagCategoryKeys().contains(QStringLiteral("glum")));

        // A newer request takes the place of one still shown.
        f.store().setPendingTagCategoryDialog(TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("wry")});
        // "wry" is replaced by "beaming" before anything is answered, and the card shows the newer
        // one.
        f.store().setPendingTagCategoryDialog(
            TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("beaming")});
        QCOMPARE(shown(), QStringLiteral("beaming"));
        // Choosing Emotion stores it as the category of "beaming" and clears the request and the
        // card.
        selects.last()(TagCategory::Emotion);
        QVERIFY(!f.store().pendingTagCategoryDialog());
        QVERIFY(!f.view->tagCategoryQuestion());
        QCOMPARE(f.store().tagCategory(QStringLiteral("beaming")), std::optional(TagCategory::Emotion));
        // No card is left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char *name : {"glum", "wry", "beaming"})
            QVERIFY(f.view->findChildren<QWidget *>(QLatin1String(name)).isEmpty());
    }

    void anEditorGoesWithTheKeyboardInsideIt_data()
    {
        // Each row gives where the keyboard is, in the line's text or the card, and what is
        // destroyed first, the controller with the window or the editor alone.
        QTest::addColumn<QString>("keyboard"); // in "line" or "card"
        QTest::addColumn<QString>("first");    // "controller" (then the window) or "editor"
        QTest::newRow("in a line; the controller, then the window") << "line" << "controller";
        QTest::newRow("in the card; the controller, then the window") << "card" << "controller";
        QTest::newRow("in the card; the editor, out of its window") << "card" << "editor";
    }
    // A shown editor in a window, as a project window holds it, goes while
    // the keyboard is in the line typed in or, after F6, in the tag
    // question's card: as the widgets go the keyboard moves, and what hears
    // of it finds nothing that is gone, whatever goes first.
    void anEditorGoesWithTheKeyboardInsideIt()
    {
        QFETCH(QString, keyboard);
        QFETCH(QString, first);
        ScriptEditorSheets sheets;
        // The factory builds the real TagCategoryPickerDialog, so F6 moves the focus into real
        // widgets of the card.
        sheets.makeTagCategoryPicker = [](const TagCategoryDialogRequest &request,
                                          std::function<void(TagCategory)> select, std::function<void()> cancel,
                                          QWidget *parent) -> QWidget * {
            return new TagCategoryPickerDialog(request, std::move(select), std::move(cancel), parent);
        };
        ScriptEditorSheets::setShared(sheets);
        FakeClock clock;
        RecordingPlayback playback;
        ElevenLabsService service(false);
        DAWManager daw;
        // The editor is built by hand rather than through the fixture, so the test owns the
        // controller and the window and can destroy them in either order; QPointers watch the
        // editor, the text and the card go away.
        auto controller = std::make_unique<ProjectController>(editorProject({3}), std::nullopt, clock,
                                                              [](const QString &, int) { return QList<float>(); });
        auto window = std::make_unique<QWidget>();
        window->resize(900, 640);
        auto *stack = new QVBoxLayout(window.get());
        stack->setContentsMargins(0, 0, 0, 0);
        QPointer<ScriptEditorView> editor =
            new ScriptEditorView(ScriptEditorEnvironment{*controller, service, daw, nullptr, &playback, &clock});
        stack->addWidget(editor);
        window->show();
        // The window is made active and waited for, since keys sent to no widget go to the focus
        // widget of the active window.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        EditorViewFixture::settle();

        const QUuid line = controller->scriptLines().first().lineId();
        QPointer<QWidget> text = editor->lineList()->slotFor(line)->row()->editor()->textView();
        QTest::mouseClick(qobject_cast<QTextEdit *>(text.data())->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        EditorViewFixture::settle();
        QTRY_VERIFY(text->hasFocus());
        // Typing " [grumbles]" into the line and then setting a pending request for "grumbles"
        // brings up the card.
        QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral(" [grumbles]"));
        controller->setPendingTagCategoryDialog(
            TagCategoryDialogRequest{QUuid::createUuid(), QStringLiteral("grumbles")});
        EditorViewFixture::settle();
        QPointer<QWidget> card = editor->tagCategoryQuestion();
        QVERIFY(card && card->isVisible());
        if (keyboard == u"card") {
            // F6 moves the keyboard into the card, so the focus widget lies inside it.
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_F6);
            QVERIFY(card->isAncestorOf(QApplication::focusWidget()));
        } else {
            QCOMPARE(QApplication::focusWidget(), text.data());
        }

        if (first == u"controller") {
            // The controller is destroyed while the editor built on it is still shown, then the
            // window, which owns the editor through its layout.
            controller.reset();
            window.reset();
        } else {
            // Deleting the editor alone takes its card with it, and keys typed into the window
            // afterwards must reach nothing that is gone.
            delete editor.data();
            QVERIFY(!card);
            // The window goes on taking keys.
            QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("on"));
            EditorViewFixture::settle();
            window.reset();
        }
        // Whichever went first, the editor, the card and the text view are all destroyed, so every
        // QPointer reads null.
        QVERIFY(!editor);
        QVERIFY(!card);
        QVERIFY(!text);
    }

    void theCustomTagSheetShowsWhileAskedFor()
    {
        int made = 0;
        ScriptEditorSheets sheets;
        // The factory counts how many custom tag sheets it makes and parents each dialog to the
        // view.
        sheets.makeCustomTagEditor = [&](ProjectController &, QWidget *parent) {
            ++made;
            return new QDialog(parent);
        };
        ScriptEditorSheets::setShared(sheets);
        EditorViewFixture f(editorProject({2}));
        // Asking for the sheet makes exactly one at once, held by the view; rejecting it through
        // the presenter ends the request.
        f.model().setShowCustomTagEditor(true);
        QCOMPARE(made, 1);
        QVERIFY(f.view->customTagEditorSheet());
        presenter->finishDialog(QDialog::Rejected);
        QVERIFY(!f.model().showCustomTagEditor());

        // Without a custom-tag editor installed nothing shows, and the
        // request ends.
        ScriptEditorSheets::setShared({});
        f.model().setShowCustomTagEditor(true);
        QVERIFY(!f.model().showCustomTagEditor());
        QCOMPARE(presenter->pendingDialogs().size(), std::size_t(0));
    }

    void theAlertsShowTheErrorsAndClearThem()
    {
        EditorViewFixture f(editorProject({2}));
        // The pipeline's error title and message become one alert, with the title as its text and
        // the message, markup included, as its informative text.
        f.model().pipeline().setGenerateErrorTitle(QStringLiteral("ElevenLabs is busy right now"));
        f.model().pipeline().setGenerateError(QStringLiteral("<b>Slow</b> down"));
        QCOMPARE(presenter->pendingAlerts().size(), std::size_t(1));
        QCOMPARE(presenter->pendingAlerts().front().request.text, QStringLiteral("ElevenLabs is busy right now"));
        QCOMPARE(presenter->pendingAlerts().front().request.informativeText, QStringLiteral("<b>Slow</b> down"));
        // Answering clears the error, and the title falls back to "Generation Failed".
        presenter->answerAlert(0);
        QVERIFY(!f.model().generateError());
        QCOMPARE(f.model().generateErrorTitle(), QStringLiteral("Generation Failed"));

        // "s" with nothing selected; with Caps Lock on the key types "S"
        // and spots nothing.
        f.store().setSelectedLineIds({});
        f.view->lineList()->setFocus();
        QTest::keyClick(f.view->lineList(), 'S');
        QVERIFY(presenter->pendingAlerts().empty());
        // Key_S with no modifier is the spot shortcut; with nothing selected it raises "Spot
        // Failed" saying no lines are selected, and answering clears the spot error.
        QTest::keyClick(f.view->lineList(), Qt::Key_S);
        QCOMPARE(presenter->pendingAlerts().size(), std::size_t(1));
        QCOMPARE(presenter->pendingAlerts().front().request.text, QStringLiteral("Spot Failed"));
        QCOMPARE(presenter->pendingAlerts().front().request.informativeText, QStringLiteral("No lines selected."));
        presenter->answerAlert(0);
        QVERIFY(!f.store().spotError());
    }

    // Each failure is told under a title of what failed, on the shown alert
    // (a card in the window: it came by itself), in words the user can act
    // on; however the alert is closed, it clears the failure and leaves the
    // rest alone.
    void eachFailureIsToldUnderItsOwnTitle_data()
    {
        QTest::addColumn<QString>("closing");
        // Each row names one way to close the alert: F6 then Return, F6 then Escape, or its close
        // button.
        QTest::newRow("F6, Return") << QStringLiteral("Return");
        QTest::newRow("F6, Escape") << QStringLiteral("Escape");
        QTest::newRow("its close button") << QStringLiteral("close button");
    }
    void eachFailureIsToldUnderItsOwnTitle()
    {
        QFETCH(QString, closing);
        // Without a shared presenter, alerts show as cards in the view, found through
        // shownAlertCards.
        DialogPresenter::setShared(nullptr);
        // A local loopback speech server with one voice, "voice-1", and a client connected to it,
        // handed to the fixture as its speech service.
        ServiceTestFixture speech;
        speech.server.setVoices({LoopbackSpeechService::exampleVoice(QStringLiteral("voice-1"), QStringLiteral("Ann"))});
        const std::unique_ptr<ElevenLabsService> client = speech.connectedService();
        QVERIFY(client);
        EditorViewFixture f(editorProject({2}), QSize(900, 640), std::nullopt, client.get());
        const QUuid spoken = f.store().scriptLines().at(0).lineId();
        // The alert on screen, once there is one.
        const auto shownAlert = [&f]() -> AlertCard * {
            waitUntil([&f] { return !shownAlertCards(f.view).isEmpty(); });
            const QList<AlertCard *> shown = shownAlertCards(f.view);
            return shown.isEmpty() ? nullptr : shown.constLast();
        };
        // close uses the close button or F6 then Return or Escape, as the row says, then waits
        // until the card is gone or hidden; the QPointer copes with a card deleted on closing.
        const auto close = [&](AlertCard *card) {
            const QPointer<AlertCard> guard(card);
            QWindow *window = f.view->windowHandle();
            if (closing == u"close button") {
                pressAndRelease(card->closeButton());
            } else {
                QTest::keyClick(window, Qt::Key_F6);
                QVERIFY(card->hasKeyboard());
                QTest::keyClick(window, closing == u"Return" ? Qt::Key_Return : Qt::Key_Escape);
            }
            QUILLORA_WAIT_FOR(!guard || !guard->isVisible());
            f.settle();
        };

        // The service fails with a message of its own.
        speech.server.enqueueReply("POST", QStringLiteral("/v1/text-to-speech/voice-1"),
                                   ScriptedReply::serverError(QStringLiteral("Internal failure")));
        // The server answers the next speech request for voice-1 with a server error; pressing
        // Generate shows it in plain words followed by the HTTP status and the server's own
        // message.
        pressAndRelease(f.view->lineList()->slotFor(spoken)->row()->findChild<QWidget *>(
            QStringLiteral("generateButton")));
        AlertCard *generation = shownAlert();
        QVERIFY(generation);
        QCOMPARE(generation->text(), QStringLiteral("Generation Failed"));
        QCOMPARE(generation->informativeText(), QStringLiteral("ElevenLabs had a problem and couldn't answer. Please "
                                                               "try again later. (HTTP error 500: Internal failure)"));
        close(generation);
        QVERIFY(!f.model().generateError());

        // Export of a line with no take, then a spot of it.
        f.store().setSelectedLineIds({spoken});
        // With the line selected and no take, asking for an export plan returns nothing and raises
        // "Export Failed" with the controller's missing-audio text.
        QVERIFY(!f.store().exportPlan());
        AlertCard *exporting = shownAlert();
        QVERIFY(exporting);
        QCOMPARE(exporting->text(), QStringLiteral("Export Failed"));
        QCOMPARE(exporting->informativeText(), ProjectController::missingExportAudioText());
        close(exporting);
        // Closing clears the export error and leaves the spot error as it was, empty.
        QCOMPARE(f.store().exportError(), std::nullopt);
        QCOMPARE(f.store().spotError(), std::nullopt);

        f.view->lineList()->setFocus();
        // S then tries to spot the selected line, which has no take either; closing that alert
        // clears the spot error, and no take was added on the way.
        QTest::keyClick(f.view->lineList(), Qt::Key_S);
        AlertCard *spotting = shownAlert();
        QVERIFY(spotting);
        QCOMPARE(spotting->text(), QStringLiteral("Spot Failed"));
        QCOMPARE(spotting->informativeText(), QStringLiteral("No generated audio to spot. Generate audio first."));
        close(spotting);
        QCOMPARE(f.store().spotError(), std::nullopt);
        QCOMPARE(f.store().line(spoken)->takes().size(), 0);
    }

    // A category the custom tag file could not take (picked in the tag
    // menu or the category sheet) is told on the editor; while the custom
    // tag sheet is open, the sheet tells its own, and one the sheet left
    // untold is told once it closes.
    void aCustomTagFileThatCannotBeWrittenIsToldOnce()
    {
        ScriptEditorSheets sheets;
        // A plain QDialog stands as the custom tag sheet, so the presenter can finish it.
        sheets.makeCustomTagEditor = [](ProjectController &, QWidget *parent) { return new QDialog(parent); };
        ScriptEditorSheets::setShared(sheets);
        EditorViewFixture f(editorProject({2}));
        // With no sheet open, a save failure is one alert with the fixed title and the failure's
        // own text; dismissing it clears the failure.
        f.store().setCustomTagSaveFailure(QStringLiteral("Your change was not kept."));
        QCOMPARE(presenter->pendingAlerts().size(), std::size_t(1));
        QCOMPARE(presenter->pendingAlerts().front().request.text,
                 QStringLiteral("Quillora couldn't save your custom tags."));
        QCOMPARE(presenter->pendingAlerts().front().request.informativeText, QStringLiteral("Your change was not kept."));
        presenter->dismissAlert();
        QVERIFY(!f.store().customTagSaveFailure());

        // While the sheet is open the failure raises no alert; accepting the sheet then raises it
        // once, and answering clears it.
        f.model().setShowCustomTagEditor(true);
        f.store().setCustomTagSaveFailure(QStringLiteral("Not kept."));
        QVERIFY(presenter->pendingAlerts().empty());
        presenter->finishDialog(QDialog::Accepted);
        QCOMPARE(presenter->pendingAlerts().size(), std::size_t(1));
        presenter->answerAlert(0);
        QVERIFY(!f.store().customTagSaveFailure());
        ScriptEditorSheets::setShared({});
    }

    void aLinesContextMenuOffersWhatItHas()
    {
        EditorViewFixture f(editorProject({3}));
        const QUuid line = f.store().scriptLines().at(1).lineId();
        // For a line without generated audio the menu holds "Duplicate line" and "Delete line"
        // with two separators between them.
        std::unique_ptr<QMenu> menu(f.view->lineList()->makeLineContextMenu(line));
        QCOMPARE(actionTexts(*menu), (QStringList{QStringLiteral("Duplicate line"), QStringLiteral("-"),
                                                  QStringLiteral("-"), QStringLiteral("Delete line")}));
        LineRuntimeState state;
        state.generatedAudioURL = QStringLiteral("/audio/take.wav");
        // Once the runtime state gives the line generated audio, "Delete generated audio" sits
        // between the two separators.
        f.store().setRuntimeState(state, line);
        menu.reset(f.view->lineList()->makeLineContextMenu(line));
        QCOMPARE(actionTexts(*menu),
                 (QStringList{QStringLiteral("Duplicate line"), QStringLiteral("-"),
                              QStringLiteral("Delete generated audio"), QStringLiteral("-"),
                              QStringLiteral("Delete line")}));
        // Triggering the last action, "Delete line", leaves two lines and no slot for the deleted
        // one.
        menu->actions().last()->trigger();
        f.settle();
        QCOMPARE(f.store().scriptLines().size(), 2);
        QVERIFY(!f.view->lineList()->slotFor(line));
    }

    void addLineStartsEditingTheNewLine()
    {
        EditorViewFixture f(editorProject({3}));
        ScriptLineListView *list = f.view->lineList();
        QTRY_VERIFY(list->hasFocus());
        // Clicking add line appends a fourth line, selects it alone, starts editing it and moves
        // the focus into its text view.
        QTest::mouseClick(list->addLineButton(), Qt::LeftButton);
        f.settle();
        const QList<ProjectLine> lines = f.store().scriptLines();
        QCOMPARE(lines.size(), 4);
        const QUuid added = lines.last().lineId();
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{added});
        QCOMPARE(f.store().editingLineId(), std::optional(added));
        LineRowSlot *slot = list->slotFor(added);
        QVERIFY(slot);
        QTRY_VERIFY(slot->row()->editor()->textView()->hasFocus());

        // What is typed is the line's text, never the list's shortcuts
        // ("s" spots, Space plays).
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("so be it"));
        f.settle();
        QCOMPARE(f.store().line(added)->text(), QStringLiteral("so be it"));
        QVERIFY(presenter->pendingAlerts().empty());
        QVERIFY(f.playback.calls.isEmpty());
    }

    void aLongerTextPushesTheRowsBelowDown()
    {
        EditorViewFixture f(editorProject({longTab}));
        ScriptLineListView *list = f.view->lineList();
        const QList<ProjectLine> lines = f.store().scriptLines();
        // The rows the list measures while idle are measured first.
        QTRY_VERIFY_WITH_TIMEOUT(!list->lineLayout().hasEstimatedRowsNear(0, ScriptLineListView::idleMeasuringReach),
                                 30000);
        const QRect before = *list->rowFrame(lines.at(1).lineId());
        const qint64 measured = list->lineLayout().measurements();
        QString longText;
        for (int i = 0; i < 60; ++i)
            longText += QStringLiteral("word ");
        f.store().updateLine(lines.at(1).lineId(), [&](ProjectLine &line) { line.setText(longText); });
        f.settle();
        const QRect after = *list->rowFrame(lines.at(1).lineId());
        QVERIFY(after.height() > before.height());
        const QRect next = *list->rowFrame(lines.at(2).lineId());
        // The next row starts 12 points below the grown one: bottom() + 1 is the first point past
        // it, so a row ending at 99 puts the next at 112.
        QCOMPARE(next.top(), after.bottom() + 1 + 12);
        QCOMPARE(list->slotFor(lines.at(1).lineId())->geometry(), after);
        // One line changed: far fewer measurements than lines.
        QVERIFY(list->lineLayout().measurements() - measured < 20);
    }

    void theCaretStaysInViewWhileALongLineIsTyped_data()
    {
        // Runs once with typing alone and once with the line above then growing as well.
        QTest::addColumn<bool>("lineAboveGrows");
        QTest::newRow("typed on") << false;
        QTest::newRow("typed on, then the line above gets its take") << true;
    }
    // Typed at the end of a line whose last row of text is the last the
    // list shows, a line grows row by row past the list's end: the list
    // scrolls with it, and the caret stays in view as the keys are typed.
    // The caret's row may go down with the caret where it was in the text,
    // too, as the line above grows (its take came, its generated audio
    // shows): the list follows.
    void theCaretStaysInViewWhileALongLineIsTyped()
    {
        QFETCH(bool, lineAboveGrows);
        // Forty lines in a 700 by 500 view leave lines wholly below the viewport's end.
        EditorViewFixture f(editorProject({40}), QSize(700, 500));
        ScriptLineListView *list = f.view->lineList();
        // The first line wholly below the list's end: scrolled to, the list
        // has room to scroll back until its text's last row is the last
        // shown, whatever the rows' heights.
        std::optional<QUuid> low;
        for (const ProjectLine &line : f.store().scriptLines()) {
            const std::optional<QRect> frame = list->rowFrame(line.lineId());
            if (frame && frame->top() >= list->viewport()->height()) {
                low = line.lineId();
                break;
            }
        }
        QVERIFY(low);
        // Scrolled to, the low line's text is clicked into and End puts the caret at its end.
        list->scrollToLine(*low);
        f.settle();
        QTextEdit *text = list->slotFor(*low)->row()->editor()->textView();
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        f.settle();
        QTRY_VERIFY(text->hasFocus());
        QTest::keyClick(text, Qt::Key_End);
        // caretInList maps the caret rectangle from the text view's viewport into the list
        // viewport's coordinates.
        const auto caretInList = [&] {
            const QRect caret = text->cursorRect();
            return QRect(text->viewport()->mapTo(list->viewport(), caret.topLeft()), caret.size());
        };
        const auto caretShows = [&] { return list->viewport()->rect().contains(caretInList()); };
        QScrollBar *bar = list->verticalScrollBar();
        // Scrolls so the caret's bottom sits two points above the viewport's bottom: with a
        // 400-high viewport and the caret's bottom at 100, the value drops by 298 and the bottom
        // moves to 398.
        bar->setValue(bar->value() - (list->viewport()->height() - 2 - caretInList().bottom()));
        f.settle();
        QVERIFY(caretShows());
        QCOMPARE(caretInList().bottom(), list->viewport()->height() - 2);
        const int before = text->height();
        const int scrolled = list->verticalScrollBar()->value();
        QString typed = f.store().line(*low)->text();
        // Ten chunks of three words each are typed to the focus widget, and after every chunk the
        // caret must be back in view.
        for (int chunk = 0; chunk < 10; ++chunk) {
            QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral(" and then on"));
            typed += QStringLiteral(" and then on");
            QTRY_VERIFY2(caretShows(), qPrintable(QStringLiteral("after %1 words").arg(3 * (chunk + 1))));
        }
        QCOMPARE(f.store().line(*low)->text(), typed);
        // The text view grew by at least one line spacing of its default font, and the list
        // scrolled further down to follow.
        QVERIFY(text->height() >= before + QFontMetrics(text->document()->defaultFont()).lineSpacing());
        QVERIFY(list->verticalScrollBar()->value() > scrolled);
        QCOMPARE(QApplication::focusWidget(), text);
        if (!lineAboveGrows)
            return;
        // The caret position is kept, so the check after the line above grows can show the caret
        // did not move within the text.
        const int caretAt = text->textCursor().position();
        const QList<ProjectLine> lines = f.store().scriptLines();
        const auto at = std::find_if(lines.cbegin(), lines.cend(),
                                     [&](const ProjectLine &line) { return line.lineId() == *low; });
        QVERIFY(at != lines.cbegin() && at != lines.cend());
        const QUuid above = std::prev(at)->lineId();
        const std::optional<QRect> aboveBefore = list->rowFrame(above);
        // The line above must show at least partly, its bottom at or below the viewport's top.
        QVERIFY(aboveBefore && aboveBefore->bottom() >= 0);
        LineRuntimeState state = f.store().runtimeState(above).value_or(LineRuntimeState{});
        state.generatedAudioURL = QStringLiteral("/audio/take.wav");
        // Giving the line above generated audio makes its row taller, pushing the caret's row
        // down; the list must bring the caret back into view within ten seconds, caret and focus
        // unchanged.
        f.store().setRuntimeState(state, above);
        QTRY_VERIFY(list->rowFrame(above) && list->rowFrame(above)->height() > aboveBefore->height());
        QTRY_VERIFY_WITH_TIMEOUT(caretShows(), 10000);
        QCOMPARE(text->textCursor().position(), caretAt);
        QCOMPARE(QApplication::focusWidget(), text);
    }

    void theInsertionMarksShowOnlyWhileADragWouldMoveSomething()
    {
        EditorViewFixture f(editorProject({longTab, 2, 2, 2}));
        ScriptTabStrip *strip = f.view->tabBar();
        QWidget *tabMark = strip->tabInsertionIndicator();
        const QList<ProjectTab> tabs = f.store().project().tabs;
        // Dragging tab 0 with the insertion index at 2 shows the tab mark, whose left edge lies 3
        // + 1 points left of the third tab's frame.
        f.model().setDraggingTabId(tabs.at(0).id);
        f.model().setTabInsertionIndex(2);
        f.settle();
        QVERIFY(tabMark->isVisible());
        const QRectF third = strip->tabFrames().value(tabs.at(2).id);
        QCOMPARE(tabMark->geometry().left(), qRound(third.left() - 3 - 1));
        // Right after itself: the tab would stay where it is.
        f.model().setTabInsertionIndex(1);
        // Index 1 is right after tab 0 itself, so there is nothing to move and the mark hides.
        QVERIFY(!tabMark->isVisible());
        f.model().setTabInsertionIndex(3);
        // Index 3 would move it, so the mark shows again; ending the drag clears the insertion
        // index and hides the mark.
        QVERIFY(tabMark->isVisible());
        f.model().setDraggingTabId(std::nullopt);
        QVERIFY(!f.model().tabInsertionIndex());
        QVERIFY(!tabMark->isVisible());

        ScriptLineListView *list = f.view->lineList();
        QWidget *lineMark = list->insertionIndicator();
        const QList<ProjectLine> lines = f.store().scriptLines();
        // A line insertion index without a line being dragged shows no mark.
        f.model().setLineInsertionIndex(3);
        f.settle();
        QVERIFY(!lineMark->isVisible()); // no line drag
        f.model().setDraggingLineId(lines.at(0).lineId());
        f.model().setLineInsertionIndex(3);
        f.settle();
        QVERIFY(lineMark->isVisible());
        // Centred in the gap above the fourth row.
        const QRect fourth = *list->rowFrame(lines.at(3).lineId());
        QCOMPARE(lineMark->geometry().center().y(), fourth.top() - 6);
        // A dot of 8 points, then a bar of 2 to the row's end.
        QCOMPARE(lineMark->height(), 8);
        QImage mark(lineMark->size(), QImage::Format_ARGB32_Premultiplied);
        mark.fill(Qt::transparent);
        lineMark->render(&mark, QPoint(), QRegion(), QWidget::DrawChildren);
        // A pixel counts as inked when its alpha is above 128, about half opacity.
        const auto inked = [&](int x, int y) { return qAlpha(mark.pixel(x, y)) > 128; };
        // At x = 4 the dot is inked from y = 1 to 6; at x = 40 only the middle y = 4 is inked, the
        // thin bar; and the bar reaches width - 2.
        QVERIFY(inked(4, 1) && inked(4, 4) && inked(4, 6));
        QVERIFY(inked(40, 4) && !inked(40, 1) && !inked(40, 6));
        QVERIFY(inked(lineMark->width() - 2, 4));
        // Ending the line drag hides the mark and clears the line insertion index.
        f.model().setDraggingLineId(std::nullopt);
        f.settle();
        QVERIFY(!lineMark->isVisible());
        QVERIFY(!f.model().lineInsertionIndex());
    }

    void aRecordingGoesOnWhileItsRowIsScrolledAwayAndBack()
    {
        // 120 lines on the first tab and 2 on a second, with the first line set to direct by voice
        // so its row has a record button.
        Project project = editorProject({120, 2});
        ProjectLine &first = project.lines.first();
        ProjectLineSettings voiced = first.effectiveSettings(project);
        voiced.directionMode = DirectionMode::Voice;
        first.setSettings(voiced);
        EditorViewFixture f(project);
        const QString file = QDir::temp().filePath(QStringLiteral("recorded-direction.wav"));
        QList<QPointer<FakeRecorder>> recorders;
        // Every recorder the line actions make is a FakeRecorder writing the same file, kept
        // through a QPointer so the test can count them and see whether one was destroyed.
        f.model().lineActions().makeRecorder = [&]() -> std::unique_ptr<LineDirectionRecorder> {
            auto made = std::make_unique<FakeRecorder>(file);
            recorders.append(made.get());
            return made;
        };
        ScriptLineListView *list = f.view->lineList();
        const QUuid line = f.store().scriptLines().first().lineId();
        const auto recordButton = [&] {
            LineRowSlot *slot = list->slotFor(line);
            return slot ? slot->row()->findChild<QWidget *>(QStringLiteral("recordButton")) : nullptr;
        };
        QVERIFY(recordButton() && recordButton()->isVisible());
        // One press makes one recorder, which starts recording.
        pressAndRelease(recordButton());
        QCOMPARE(recorders.size(), 1);
        QVERIFY(recorders.first()->isRecording());

        // Well past the viewport and the rows kept around it, then back.
        for (int turns = 0; turns < 60 && list->rowFrame(line)->bottom() > -2 * ScriptLineListView::overscan; ++turns)
            turnWheel(list, -1);
        // The wheel loop above turns towards the end one notch at a time, stops once the row's
        // bottom lies more than twice overscan above the viewport or after 60 notches, and the row
        // must end up more than overscan above it.
        QVERIFY(list->rowFrame(line)->bottom() < -ScriptLineListView::overscan);
        QVERIFY(recorders.first() && recorders.first()->isRecording());
        // Another tab and back.
        f.store().setSelectedTabId(f.store().project().tabs.at(1).id);
        // Switching to the second tab and back also leaves the same recorder alive and recording.
        f.settle();
        f.store().setSelectedTabId(f.store().project().tabs.at(0).id);
        f.settle();
        QVERIFY(recorders.first() && recorders.first()->isRecording());
        // Back to the top, again at most 60 notches.
        for (int turns = 0; turns < 60 && list->verticalScrollBar()->value() > 0; ++turns)
            turnWheel(list, 1);
        QCOMPARE(list->verticalScrollBar()->value(), 0);

        // The same recording, and the next press stops it.
        QVERIFY(recorders.first() && recorders.first()->isRecording());
        // The row made again shows the recording state, and no direction audio is stored yet.
        QCOMPARE(list->slotFor(line)->row()->state().recordText, QStringLiteral("Recording. Click to stop"));
        QVERIFY(!f.store().directionAudioURL(*f.store().line(line)));
        // The next press stops that recorder, with no second one made, and stores its file as the
        // line's direction audio.
        pressAndRelease(recordButton());
        QCOMPARE(recorders.size(), 1);
        QCOMPARE(f.store().directionAudioURL(*f.store().line(line)), std::optional(file));
    }

    void audioThatFindsNoRoomIsKeptUntilThereIs()
    {
        ServiceTestFixture speech;
        speech.server.setVoices({LoopbackSpeechService::exampleVoice(QStringLiteral("voice-1"), QStringLiteral("Ann"))});
        const std::unique_ptr<ElevenLabsService> client = speech.connectedService();
        QVERIFY(client);
        Project project = editorProject({2});
        ProjectLineSettings voiced = project.lines[1].effectiveSettings(project);
        voiced.directionMode = DirectionMode::Voice;
        project.lines[1].setSettings(voiced);
        QTemporaryDir folder;
        const QString projectFolder = folder.filePath(QStringLiteral("Show"));
        // The project is created on disk in a temporary folder, so storing takes and recordings
        // goes through real files.
        QVERIFY(ProjectStore::createProject(projectFolder, QStringLiteral("Show"), project));
        EditorViewFixture f(project, QSize(900, 640), projectFolder, client.get());
        // The disk is full, and the caches are on another file system.
        using Operation = FaultInjectingFileOperations::Operation;
        FaultInjectingFileOperations disk;
        // Renames that must not replace fail with EXDEV, the error for a move across file systems,
        // and copying a file range and writing fail with ENOSPC, no space left.
        disk.failAlways(Operation::RenameWithoutReplacing, EXDEV);
        disk.failAlways(Operation::CopyFileRange, ENOSPC);
        disk.failAlways(Operation::Write, ENOSPC);
        f.store().setFileOperations(disk);
        ScriptLineListView *list = f.view->lineList();
        const QUuid spoken = f.store().scriptLines().at(0).lineId();
        const QUuid directed = f.store().scriptLines().at(1).lineId();
        // part finds a named child widget in a line's row.
        const auto part = [&](const QUuid &line, const char *name) {
            return list->slotFor(line)->row()->findChild<QWidget *>(QString::fromLatin1(name));
        };
        // answerAlertTitled waits for an alert, checks its title and that its text names the
        // project folder's disk as full, answers it and settles.
        const auto answerAlertTitled = [&](const QString &title) {
            QUILLORA_WAIT_FOR(!presenter->pendingAlerts().empty());
            const AlertRequest alert = presenter->pendingAlerts().front().request;
            QCOMPARE(alert.text, title);
            QVERIFY2(alert.informativeText.contains(
                         QStringLiteral("The disk that holds the project, %1, is full.").arg(projectFolder)),
                     qPrintable(alert.informativeText));
            presenter->answerAlert(0);
            f.settle();
        };

        // A generation is paid for, then finds no room.
        pressAndRelease(part(spoken, "generateButton"));
        answerAlertTitled(QStringLiteral("Generated Audio Not Stored"));
        // A failed check inside the lambda returns only from the lambda, so the test checks for a
        // failure itself and stops here.
        if (QTest::currentTestFailed())
            return;
        // The line gets no take, yet the project has unsaved changes; the server's request count
        // is kept for the check after room returns.
        QVERIFY(f.store().line(spoken)->takes().isEmpty());
        QVERIFY(f.store().hasUnsavedChanges());
        const qsizetype asked = speech.server.requests().size();
        // Generate again, still no room: nothing stored, the service not asked.
        pressAndRelease(part(spoken, "generateButton"));
        answerAlertTitled(QStringLiteral("Generated Audio Not Stored"));
        if (QTest::currentTestFailed())
            return;
        // Room again: Generate stores what was paid for.
        disk.stopFailing();
        pressAndRelease(part(spoken, "generateButton"));
        QCOMPARE(f.store().line(spoken)->takes().size(), 1);
        // With room again Generate stores the audio paid for earlier as a take, without a new
        // request to the server.
        QCOMPARE(speech.server.requests().size(), asked);
        QVERIFY(presenter->pendingAlerts().empty());

        // A recording finds no room either; it is stored once space is freed.
        disk.failAlways(Operation::CopyFileRange, ENOSPC);
        disk.failAlways(Operation::Write, ENOSPC);
        // The fake recorder hands back this 4096-byte file; the first press starts recording and
        // the second stops it.
        const QString recording = folder.filePath(QStringLiteral("recorded.wav"));
        QVERIFY(writeBytes(recording, QByteArray(4096, '\0')));
        f.model().lineActions().makeRecorder = [&]() -> std::unique_ptr<LineDirectionRecorder> {
            return std::make_unique<FakeRecorder>(recording);
        };
        pressAndRelease(part(directed, "recordButton"));
        pressAndRelease(part(directed, "recordButton"));
        answerAlertTitled(QStringLiteral("Recording Not Stored"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(f.store().line(directed)->sourceRecordings().isEmpty());
        // The recording fails to store but its file is kept for a later try.
        QVERIFY(QFile::exists(recording));
        disk.stopFailing();
        // Once the disk stops failing, 30 s passed on the fixture is enough for the recording to
        // be stored, as an undoable "Record Direction".
        f.pass(30s);
        QCOMPARE(f.store().line(directed)->sourceRecordings().size(), 1);
        QCOMPARE(f.store().undoManager().undoActionName(), QStringLiteral("Record Direction"));
        QVERIFY(presenter->pendingAlerts().empty());
    }

    // The usual one-disk setup: the caches folder has no room either, so
    // the paid reply cannot even be written there. It waits in memory, the
    // alert says so in a user's words, and it becomes the take once there
    // is room.
    void paidAudioThatNoFolderCanTakeWaitsInMemory()
    {
        ServiceTestFixture speech;
        speech.server.setVoices({LoopbackSpeechService::exampleVoice(QStringLiteral("voice-1"), QStringLiteral("Ann"))});
        const std::unique_ptr<ElevenLabsService> client = speech.connectedService();
        QVERIFY(client);
        Project project = editorProject({1});
        QTemporaryDir folder;
        const QString projectFolder = folder.filePath(QStringLiteral("Show"));
        QVERIFY(ProjectStore::createProject(projectFolder, QStringLiteral("Show"), project));
        EditorViewFixture f(project, QSize(900, 640), projectFolder, client.get());
        using Operation = FaultInjectingFileOperations::Operation;
        // Writing and allocating fail with ENOSPC for both the speech client and the store, so
        // neither the caches nor the project can take the reply.
        FaultInjectingFileOperations disk;
        disk.failAlways(Operation::Write, ENOSPC);
        disk.failAlways(Operation::Allocate, ENOSPC);
        client->setFileOperations(disk);
        f.store().setFileOperations(disk);
        const QUuid line = f.store().scriptLines().at(0).lineId();
        QWidget *generate = f.view->lineList()->slotFor(line)->row()->findChild<QWidget *>(QStringLiteral("generateButton"));
        QVERIFY(generate);

        // Two Generate presses in a row: each raises the same alert and stores nothing, and the
        // server is still asked only once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            pressAndRelease(generate);
            QUILLORA_WAIT_FOR(!presenter->pendingAlerts().empty());
            const AlertRequest alert = presenter->pendingAlerts().front().request;
            QCOMPARE(alert.text, QStringLiteral("Generated Audio Not Stored"));
            QVERIFY2(alert.informativeText.startsWith(
                         QStringLiteral("Couldn't store the generated audio in the project. The disk that holds the "
                                        "project, %1, is full.")
                             .arg(projectFolder)),
                     qPrintable(alert.informativeText));
            // Why in memory: the disk of the caches folder, named, has no room.
            QVERIFY2(alert.informativeText.contains(
                         QStringLiteral("held only in memory, as there is no room on the disk that holds Quillora's "
                                        "caches folder, %1, either")
                             .arg(StandardLocations::cachesFolder())),
                     qPrintable(alert.informativeText));
            // The alert contains neither "tts_" nor "Unknown error".
            QVERIFY(!alert.informativeText.contains(QStringLiteral("tts_")));
            QVERIFY(!alert.informativeText.contains(QStringLiteral("Unknown error")));
            presenter->answerAlert(0);
            f.settle();
            QVERIFY(f.store().line(line)->takes().isEmpty());
            QVERIFY(f.store().hasUnsavedChanges());
            // Nothing is left in the speech caches on either attempt.
            QCOMPARE(speech.cachedFiles(), QStringList());
            // Asked once: the second Generate tries to store what was paid for.
            QCOMPARE(speech.server.requestCount(QStringLiteral("/v1/text-to-speech/voice-1")), 1);
        }

        // Room again: within half a minute the audio is the line's take.
        disk.stopFailing();
        // 30 s passed after the disk recovers make the audio the line's take, a readable wave with
        // frames.
        f.pass(30s);
        const QList<Take> takes = f.store().line(line)->takes();
        QCOMPARE(takes.size(), 1);
        const WaveFacts facts = readWave(*f.store().takeFileURL(takes.constFirst()));
        QVERIFY2(facts.problem.isEmpty(), qPrintable(facts.problem));
        QVERIFY(facts.frames > 0);
        // The caches stay empty, and no alert is pending.
        QCOMPARE(speech.cachedFiles(), QStringList());
        QVERIFY(presenter->pendingAlerts().empty());
    }

    void playAllFollowsTheWindowsPlayback()
    {
        // Audio outputs made while this is alive are fakes, whose segments the test finishes by
        // hand.
        FakeAudioOutputs outputs;
        AudioFixtures &audio = AudioFixtures::shared();
        const QString first = audio.makeTone(QStringLiteral("play-all-1.wav"), 1.0, {});
        const QString second = audio.makeTone(QStringLiteral("play-all-2.wav"), 1.0, {});
        QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(audio.problem()));
        FakeClock playbackClock;
        // The window's playback controller has its own fake clock and is passed to the fixture as
        // the window's controller.
        PlaybackController window(playbackClock);
        EditorViewFixture f(editorProject({2}), QSize(900, 640), std::nullopt, nullptr, &window,
                            EditorViewFixture::EditorPlayback::WindowsController);
        const QList<ProjectLine> lines = f.store().scriptLines();
        // Each of the two lines gets a one-second tone as its generated audio.
        for (const auto &[line, file] : {std::pair{lines[0].lineId(), first}, std::pair{lines[1].lineId(), second}}) {
            LineRuntimeState state;
            state.generatedAudioURL = file;
            f.store().setRuntimeState(state, line);
        }
        // With both lines selected, the selection bar shows Play All.
        f.store().setSelectedLineIds({lines[0].lineId(), lines[1].lineId()});
        f.settle();
        auto *playAll = f.view->selectionActionBarContent()->findChild<PaletteChip *>(QStringLiteral("playAllButton"));
        QVERIFY(playAll && playAll->isVisible());
        QCOMPARE(playAll->text(), QStringLiteral("Play All"));

        // Space in the list starts the sequence: the bar offers to stop it.
        QTest::keyClick(f.view->lineList(), Qt::Key_Space);
        f.settle();
        // The button then reads "Stop", with "Stop Play All" as its accessible name.
        QVERIFY(window.isPlayingSequence());
        QCOMPARE(playAll->text(), QStringLiteral("Stop"));
        QCOMPARE(playAll->accessibleName(), QStringLiteral("Stop Play All"));

        // The sequence plays to its end: Play All again.
        for (int line = 0; line < 2 && outputs.latest(); ++line) {
            outputs.latest()->finishSegment();
            f.settle();
        }
        QVERIFY(!window.isPlaying());
        QCOMPARE(playAll->text(), QStringLiteral("Play All"));

        // A click plays the lines again; the next one stops them.
        pressAndRelease(playAll);
        QVERIFY(window.isPlayingSequence());
        QCOMPARE(playAll->text(), QStringLiteral("Stop"));
        pressAndRelease(playAll);
        QVERIFY(!window.isPlaying());
        QCOMPARE(playAll->text(), QStringLiteral("Play All"));
    }

    void aFailedPlaybackIsToldOnItsOwnWindow()
    {
        FakeAudioOutputs outputs;
        QTemporaryDir folder;
        // A file named take.wav that holds text, so playing it fails.
        const QString notAudio = folder.filePath(QStringLiteral("take.wav"));
        QVERIFY(writeBytes(notAudio, QByteArray("not a sound at all")));
        PlaybackController quiet;
        PlaybackController failing;
        // Two fixtures with controllers of their own; the alert must be parented within the
        // failing one's window and not the other's.
        EditorViewFixture other(editorProject({1}), QSize(600, 400), std::nullopt, nullptr, &quiet);
        EditorViewFixture f(editorProject({1}), QSize(600, 400), std::nullopt, nullptr, &failing);
        const QUuid line = f.store().scriptLines().first().lineId();
        LineRuntimeState state;
        state.generatedAudioURL = notAudio;
        f.store().setRuntimeState(state, line);
        f.settle();
        QWidget *play = f.view->lineList()->slotFor(line)->row()->findChild<QWidget *>(QStringLiteral("generatedPlayButton"));
        QVERIFY(play && play->isVisible());
        pressAndRelease(play);
        QCOMPARE(presenter->pendingAlerts().size(), std::size_t(1));
        const ScriptedDialogPresenter::PresentedAlert &alert = presenter->pendingAlerts().front();
        QCOMPARE(alert.request.text, QStringLiteral("Playback Failed"));
        QVERIFY(!alert.request.informativeText.isEmpty());
        QVERIFY(alert.parent && alert.parent->window() == f.view->window());
        // The failed controller does not report playing.
        QVERIFY(!failing.isPlaying());
        presenter->answerAlert(0);
        QVERIFY(presenter->pendingAlerts().empty());
    }

private:
    // Writes a file whole; false when it cannot.
    static bool writeBytes(const QString &path, const QByteArray &bytes)
    {
        // True only when the file opens for writing and every byte is written; QFile closes it
        // when it goes out of scope.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Set by init before every test and handed to tests for answering alerts and dialogs.
    std::shared_ptr<ScriptedDialogPresenter> presenter;
};

QTEST_MAIN(TestScriptEditorView)
#include "tst_ScriptEditorView.moc"
