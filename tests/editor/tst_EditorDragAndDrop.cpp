/*
 * Tests the editor's drag and drop: the reorder payload that line and tab drags carry, how drags
 * start from handles, row bodies and tab chips, where drops land in the line list and the tab
 * strip, moving against copying with Alt, switching tabs by holding a line over a chip, importing
 * audio files dropped on a row, and the watchdog that clears a drag left stuck. Most tests open a
 * real editor view, replace the drag performer so no system drag loop runs, and send synthetic
 * drag events straight to the list's viewport or the strip. The watchdog tests use the model alone
 * with a FakeClock.
 */
#include "EditorFixture.h"

#include "editor/EditorDragAndDrop.h"
#include "editor/LineDragHandle.h"
#include "editor/ScriptLineListView.h"
#include "editor/ScriptTabChip.h"
#include "editor/ScriptTabStrip.h"
#include "editor/ScriptTextEdit.h"
#include "editor/ScriptTextView.h"
#include "model/ProjectStore.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/UuidText.h"
#include "platform/testing/CapturingTraceSink.h"
#include "support/EventWait.h"
#include "support/TestFiles.h"
#include "ui/AppPalette.h"
#include "ui/WidgetSupport.h"
#include "ui/testing/ScriptedDialogPresenter.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;

namespace {

// Sends a synthesised drag over `target` at `position`: enter, move, and
// optionally the drop. Answers the accepted drop action (none if refused).
struct SyntheticDrag {
    QWidget *target;
    const QMimeData *mime;
    Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;

    // Qt sends moves only to a widget that accepted the enter, so entering=false is for moving
    // inside a target already entered, as when going from one row or chip to the next.
    std::optional<Qt::DropAction> hover(QPointF position, bool entering = true)
    {
        if (entering) {
            QDragEnterEvent enter(position.toPoint(), offered, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            // A refused enter means the widget takes no moves or drop, so no move is sent.
            if (!enter.isAccepted())
                return std::nullopt;
        }
        QDragMoveEvent move(position.toPoint(), offered, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        if (!move.isAccepted())
            return std::nullopt;
        // The action the target picked from offered, which is where an Alt copy shows up.
        return move.dropAction();
    }
    std::optional<Qt::DropAction> drop(QPointF position)
    {
        // No hover is sent first; a test hovers by itself when the target needs the entry before
        // the drop.
        QDropEvent event(position, offered, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        if (!event.isAccepted())
            return std::nullopt;
        return event.dropAction();
    }
    void leave()
    {
        // A leave carries no position or data; the target has to undo whatever the last enter and
        // moves set up.
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(target, &event);
    }
};

// A foreign program's bytes under our type: Qt hands them over as a plain
// QMimeData.
std::unique_ptr<QMimeData> foreignReorderData(const QUuid &id)
{
    // A plain QMimeData, not what makeReorderMimeData returns, holding the same 36 upper-case
    // characters of the id without braces.
    auto mime = std::make_unique<QMimeData>();
    mime->setData(reorderMimeType, id.toString(QUuid::WithoutBraces).toUpper().toUtf8());
    return mime;
}

// The gap above line `index` of the list (its row's top edge), and below
// the last row.
QPointF gapAbove(ScriptLineListView *list, const QUuid &line)
{
    // x 40 stays inside the rows' width, and 2 below the row's top edge lies above its middle, so
    // the insertion index is this line's own index.
    return QPointF(40, list->rowFrame(line)->top() + 2);
}

QStringList texts(const ProjectController &store)
{
    // The texts of the script lines in order, which is how the tests see a reorder or a copy.
    QStringList result;
    for (const ProjectLine &line : store.scriptLines())
        result << line.text();
    return result;
}

// Presses `source`, moves 30 points down with the button held and lets go;
// answers what the drag that started carried.
struct StartedDrag {
    // count is how many drags started; the other fields keep the last drag's payload, formats and
    // preview picture.
    int count = 0;
    std::optional<QUuid> id;
    QStringList formats;
    QImage image;
};
StartedDrag dragFrom(EditorViewFixture &f, QWidget *source, QPoint at)
{
    StartedDrag started;
    // The performer replaces running a real QDrag, so nothing blocks and the test can inspect the
    // drag it was handed.
    f.view->dragAndDrop().setDragPerformer([&](QDrag *drag) {
        ++started.count;
        started.id = ownReorderPayload(drag->mimeData());
        started.formats = drag->mimeData()->formats();
        started.image = drag->pixmap().toImage();
    });
    QTest::mousePress(source, Qt::LeftButton, {}, at);
    // 30 points is far past the point where a press becomes a drag; a one-point move is not
    // enough, as a test below shows.
    QTest::mouseMove(source, at + QPoint(0, 30));
    QTest::mouseRelease(source, Qt::LeftButton, {}, at + QPoint(0, 30));
    // The performer never ends the drag, so the dragging line is cleared by hand, and the next
    // drag starts fresh instead of force-cancelling a stale one.
    f.model().setDraggingLineId(std::nullopt);
    f.settle();
    return started;
}
StartedDrag dragByTheHandle(EditorViewFixture &f, const QUuid &line)
{
    // x 5 at half the handle's height lands inside the handle column itself.
    QWidget *handle = f.view->lineList()->slotFor(line)->handleColumn();
    return dragFrom(f, handle, QPoint(5, handle->height() / 2));
}

} // namespace

class TestEditorDragAndDrop : public QObject {
    Q_OBJECT

private slots:
    // Alerts go to a scripted presenter whose history the tests read; cleanup removes it again so
    // no test inherits it.
    void init() { presenter = ScriptedDialogPresenter::installShared(); }
    void cleanup() { DialogPresenter::setShared(nullptr); }

    void payloadIsTheUpperCaseIdAndOnlyOurOwnCounts()
    {
        const QUuid id = QUuid::createUuid();
        std::unique_ptr<QMimeData> mime(makeReorderMimeData(id));
        // Other programs are offered no format at all.
        QVERIFY(mime->formats().isEmpty());
        QCOMPARE(mime->data(reorderMimeType), id.toString(QUuid::WithoutBraces).toUpper().toUtf8());
        // 36 is a UUID's text without braces: 32 hex digits and 4 hyphens.
        QCOMPARE(mime->data(reorderMimeType).size(), 36);
        QCOMPARE(ownReorderPayload(mime.get()), id);
        // The right bytes are not enough: the same payload in a plain QMimeData does not count as
        // our own.
        QCOMPARE(ownReorderPayload(foreignReorderData(id).get()), std::nullopt);
        // No mime data at all gives no id either.
        QCOMPARE(ownReorderPayload(nullptr), std::nullopt);
    }

    void pressAndMoveOnAHandleStartsALineDragWithItsId()
    {
        EditorViewFixture f(editorProject({3}));
        std::optional<QUuid> dragged;
        QStringList formats;
        f.view->dragAndDrop().setDragPerformer([&](QDrag *drag) {
            dragged = ownReorderPayload(drag->mimeData());
            formats = drag->mimeData()->formats();
            QVERIFY(!drag->pixmap().isNull());
        });
        const QUuid line = f.store().scriptLines().at(1).lineId();
        QWidget *handle = f.view->lineList()->slotFor(line)->handleColumn();
        QVERIFY(handle->height() > 10);
        QCOMPARE(handle->toolTip(), QStringLiteral("Drag to move line"));
        const QPoint at(5, handle->height() / 2);
        // Built by hand so each move carries the left button as held, the way a real drag's moves
        // do.
        auto send = [&](QEvent::Type type, QPoint position, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, position, handle->mapToGlobal(position), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // One point of movement does not start a drag yet.
        send(QEvent::MouseMove, at + QPoint(0, 1), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dragged, std::nullopt);
        send(QEvent::MouseMove, at + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dragged, line);
        QVERIFY(formats.isEmpty());
        QCOMPARE(f.model().draggingLineId(), line);
        // Starting a drag arms the watchdog, so a drag that never ends cleanly is cancelled later.
        QVERIFY(f.view->dragAndDrop().lineWatchdog().isArmed());
        // The grip shows for the dragged line.
        QVERIFY(static_cast<LineDragHandle *>(handle)->isGripVisible());
        send(QEvent::MouseButtonRelease, at + QPoint(0, 30), Qt::LeftButton, Qt::NoButton);
    }

    void aPressInTheRenameFieldSelectsTextAndNeverDragsTheTab()
    {
        EditorViewFixture f(editorProject({1, 1}));
        int drags = 0;
        f.view->dragAndDrop().setDragPerformer([&](QDrag *) { ++drags; });
        ScriptTabStrip *strip = f.view->tabBar();
        strip->refreshNow();
        ScriptTabChip *chip = strip->chipFor(f.store().project().tabs.first().id);
        // A double click opens the chip's rename field; pass moves the FakeClock so anything the
        // editor timed on it runs.
        QTest::mouseDClick(chip, Qt::LeftButton, {}, chip->rect().center());
        f.pass(100ms);
        QLineEdit *field = chip->renameField();
        QVERIFY(field->isVisible());
        field->setText(QStringLiteral("Opening scene"));
        const int y = field->height() / 2;
        // A press and sweep across the field's text selects it, and no tab drag may start.
        QTest::mousePress(field, Qt::LeftButton, {}, QPoint(2, y));
        QTest::mouseMove(field, QPoint(field->width() - 2, y));
        QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(field->width() - 2, y));
        f.settle();
        QCOMPARE(drags, 0);
        QCOMPARE(f.model().draggingTabId(), std::nullopt);
        QVERIFY(field->hasSelectedText());
        QCOMPARE(f.model().editingTabId(), chip->tabId());

        // The chip around the field still drags.
        const QPoint edge(3, chip->height() / 2);
        // x 3 is on the chip's edge, outside the rename field.
        QTest::mousePress(chip, Qt::LeftButton, {}, edge);
        QTest::mouseMove(chip, edge + QPoint(30, 0));
        QCOMPARE(drags, 1);
        QTest::mouseRelease(chip, Qt::LeftButton, {}, edge + QPoint(30, 0));
    }

    void aTabDragShowsTheNameOnAChipOfItsOwn()
    {
        Project project = editorProject({1, 1});
        project.tabs[1].name = QStringLiteral("Night exterior");
        EditorViewFixture f(project);
        ScriptTabStrip *strip = f.view->tabBar();
        strip->refreshNow();
        ScriptTabChip *chip = strip->chipFor(f.store().project().tabs[1].id);
        // started.id is the tab's own id: a tab drag uses the same reorder payload as a line drag.
        const StartedDrag started = dragFrom(f, chip, QPoint(6, chip->height() / 2));
        QCOMPARE(started.count, 1);
        QCOMPARE(started.id, chip->tabId());

        // The name in the 11-point font, padded 10 and 5, on the drag fill
        // with rounded corners: not a picture of the chip in the strip.
        const QFontMetricsF metrics(designFont(11, 1.0, QFont::Medium));
        const QImage image = started.image;
        // Compared in points: each side is rounded up to whole points before the padding is added.
        QCOMPARE(image.size() / image.devicePixelRatio(),
                 QSize(int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Night exterior")))) + 20,
                       int(std::ceil(metrics.height())) + 10));
        // The corner pixel is clear because the corners are rounded.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        const QColor fill = AppPalette::cardBackground().resolved(f.view->palette());
        // Sampled 3 points in from the left edge at mid-height, converted to device pixels, to
        // land inside the fill but before the text.
        const QColor middle = image.pixelColor(3 * int(image.devicePixelRatio()), image.height() / 2);
        QCOMPARE(middle.alpha(), fill.alpha());
        // Red and blue may differ by up to 2, allowing for rounding when the fill is painted.
        QVERIFY(std::abs(middle.red() - fill.red()) <= 2 && std::abs(middle.blue() - fill.blue()) <= 2);
    }

    void dragsAreLoggedAsTheyStartAndEnd()
    {
        ScopedTraceCapture log;
        EditorViewFixture f(editorProject({2, 1}));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        // Drags never run here, so calling begin is the only way one starts.
        dnd.setDragPerformer([](QDrag *) {});
        const QList<ProjectLine> lines = f.store().scriptLines();
        const QString tab = uuidText(f.store().project().activeTabId.value());
        const QString first = uuidText(lines[0].lineId());
        const QString second = uuidText(lines[1].lineId());

        // A second line drag while the first was never ended.
        dnd.beginLineDrag(lines[0].lineId());
        // Beginning a second drag force-cancels the first, and that cancel is logged between the
        // two starts.
        dnd.beginLineDrag(lines[1].lineId());
        QCOMPARE(log->messagesInCategory(QStringLiteral("LineDrag")),
                 (QStringList{"drag-start lineId=" + first + " tabId=" + tab,
                              "force-cancel-fired trigger=new-drag-start staleLineId=" + first,
                              "drop-cancelled reason=new-drag-start lineId=" + first,
                              "drag-start lineId=" + second + " tabId=" + tab}));
        QCOMPARE(f.model().draggingLineId(), lines[1].lineId());

        // Tabs: the stale one, then a drop that carries no tab of ours.
        f.model().setDraggingLineId(std::nullopt);
        const QUuid firstTab = f.store().project().tabs[0].id;
        const QUuid secondTab = f.store().project().tabs[1].id;
        dnd.beginTabDrag(firstTab);
        dnd.beginTabDrag(secondTab);
        // The tab drag is cleared before the drop and an empty QMimeData carries no id, so the
        // strip refuses the drop and logs no-tab-id with tabId=none.
        f.model().setDraggingTabId(std::nullopt);
        QMimeData nothing;
        QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &nothing, Qt::LeftButton, Qt::NoModifier);
        dnd.stripDrop(&drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(log->messagesInCategory(QStringLiteral("TabDrag")),
                 (QStringList{"drag-start tabId=" + uuidText(firstTab),
                              "force-cancel-fired trigger=new-drag-start staleTabId=" + uuidText(firstTab),
                              "drag-start tabId=" + uuidText(secondTab),
                              "drop-cancelled reason=no-tab-id tabId=none"}));
    }

    void insertionIndexFromTheRowsMiddles_data()
    {
        QTest::addColumn<QList<int>>("framed");
        QTest::addColumn<double>("y");
        QTest::addColumn<qsizetype>("index");
        // Rows 40 high from y = 0 at their line's index; middles at 20, 60, ...
        const QList<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("above the first middle") << all << 5.0 << qsizetype(0);
        // A y exactly on a middle counts as below it: 20 gives index 1, not 0.
        QTest::newRow("exactly on a middle: the gap after") << all << 20.0 << qsizetype(1);
        QTest::newRow("below the last middle") << all << 395.0 << qsizetype(10);
        // With no frames at all the index is the end, the line count of 10.
        QTest::newRow("no frames: the line count") << QList<int>{} << 50.0 << qsizetype(10);
        QTest::newRow("only 3 to 7 framed, below 7") << QList<int>{3, 4, 5, 6, 7} << 500.0 << qsizetype(8);
        QTest::newRow("only 3 to 7 framed, above 3") << QList<int>{3, 4, 5, 6, 7} << 0.0 << qsizetype(3);
    }
    void insertionIndexFromTheRowsMiddles()
    {
        QFETCH(QList<int>, framed);
        QFETCH(double, y);
        const Project project = editorProject({10});
        QList<ProjectLine> lines = project.lines;
        QHash<QUuid, QRectF> frames;
        // Line index gets the band from index * 40 to index * 40 + 40, with its middle at index *
        // 40 + 20.
        for (int index : framed)
            frames.insert(lines[index].lineId(), QRectF(0, index * 40, 300, 40));
        QTEST(lineInsertionIndexForY(y, lines, frames), "index");
    }

    void tabInsertionIndexFromTheChipsMiddles()
    {
        const Project project = editorProject({1, 1, 1});
        QHash<QUuid, QRectF> frames;
        for (qsizetype i = 0; i < 3; ++i)
            frames.insert(project.tabs[i].id, QRectF(i * 100, 0, 100, 28));
        // Chips 100 wide from x 0 have middles at 50, 150 and 250: 10 is before the first, 50 on a
        // middle counts as after it, 999 is past all three, and no frames gives the tab count of
        // 3.
        QCOMPARE(tabInsertionIndexForX(10, project.tabs, frames), 0);
        QCOMPARE(tabInsertionIndexForX(50, project.tabs, frames), 1);
        QCOMPARE(tabInsertionIndexForX(999, project.tabs, frames), 3);
        QCOMPARE(tabInsertionIndexForX(10, project.tabs, {}), 3);
    }

    void lineDropsReorderAndCopyInTheList_data()
    {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("first to the end") << 0 << 3 << false << QStringList{"Line 2", "Line 3", "Line 1"};
        QTest::newRow("last to the top") << 2 << 0 << false << QStringList{"Line 3", "Line 1", "Line 2"};
        QTest::newRow("onto its own upper gap") << 1 << 1 << false << QStringList{"Line 1", "Line 2", "Line 3"};
        QTest::newRow("onto its own lower gap") << 1 << 2 << false << QStringList{"Line 1", "Line 2", "Line 3"};
        // With Alt the dragged line is copied to gap 3 and the original stays first.
        QTest::newRow("Alt copies") << 0 << 3 << true << QStringList{"Line 1", "Line 2", "Line 3", "Line 1"};
    }
    void lineDropsReorderAndCopyInTheList()
    {
        QFETCH(int, dragged);
        QFETCH(int, gap);
        QFETCH(bool, alt);
        EditorViewFixture f(editorProject({3}));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        dnd.setDragPerformer([](QDrag *) {});
        // Alt is read from this source rather than the keyboard, so each row of data fixes it.
        dnd.setModifierSource([alt] { return alt ? Qt::AltModifier : Qt::NoModifier; });
        ScriptLineListView *list = f.view->lineList();
        const QList<ProjectLine> lines = f.store().scriptLines();
        const QUuid line = lines[dragged].lineId();
        dnd.beginLineDrag(line);
        QCOMPARE(f.model().draggingLineId(), line);

        // Gap 3 has no row below it, so the point is 2 above the last row's bottom, past that
        // row's middle.
        const QPointF at = gap < lines.size() ? gapAbove(list, lines[gap].lineId())
                                              : QPointF(40, list->rowFrame(lines.last().lineId())->bottom() - 2);
        std::unique_ptr<QMimeData> mime(makeReorderMimeData(line));
        SyntheticDrag drag{list->viewport(), mime.get()};
        // With Alt the list offers a copy, otherwise a move.
        QCOMPARE(drag.hover(at), alt ? Qt::CopyAction : Qt::MoveAction);
        QCOMPARE(f.model().lineInsertionIndex(), qsizetype(gap));
        // A move onto the line's own upper or lower gap may be refused since nothing would change;
        // every other drop has to be accepted.
        QVERIFY(drag.drop(at) || gap == dragged || gap == dragged + 1);
        QTEST(texts(f.store()), "result");
        // Every drop ends the drag state.
        QCOMPARE(f.model().draggingLineId(), std::nullopt);
        QCOMPARE(f.model().lineInsertionIndex(), std::nullopt);
    }

    void foreignAndUnknownPayloadsAreRefused()
    {
        EditorViewFixture f(editorProject({3}));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        dnd.setDragPerformer([](QDrag *) {});
        ScriptLineListView *list = f.view->lineList();
        const QList<ProjectLine> lines = f.store().scriptLines();
        const QPointF at = gapAbove(list, lines[0].lineId());

        // Another program offering our type with a real line id.
        dnd.beginLineDrag(lines[2].lineId());
        // The id of the line being dragged, but in a plain QMimeData, so it is not our own
        // payload.
        std::unique_ptr<QMimeData> foreign = foreignReorderData(lines[2].lineId());
        SyntheticDrag outsider{list->viewport(), foreign.get()};
        QCOMPARE(outsider.hover(at), std::nullopt);
        QCOMPARE(outsider.drop(at), std::nullopt);
        QCOMPARE(texts(f.store()), QStringList({"Line 1", "Line 2", "Line 3"}));

        // Our type, but not the line being dragged, or an id that exists nowhere.
        for (const QUuid &other : {lines[1].lineId(), QUuid::createUuid()}) {
            // lines[1] is a real line but not the one being dragged; the fresh uuid names no line
            // at all.
            std::unique_ptr<QMimeData> mime(makeReorderMimeData(other));
            SyntheticDrag drag{list->viewport(), mime.get()};
            QCOMPARE(drag.hover(at), std::nullopt);
            QCOMPARE(drag.drop(at), std::nullopt);
        }
        QCOMPARE(texts(f.store()), QStringList({"Line 1", "Line 2", "Line 3"}));

        // A tab drag is not taken by the list.
        f.model().setDraggingLineId(std::nullopt);
        // With only a tab being dragged, the list refuses even our own payload.
        const QUuid tab = f.store().project().tabs.first().id;
        dnd.beginTabDrag(tab);
        std::unique_ptr<QMimeData> tabMime(makeReorderMimeData(tab));
        SyntheticDrag tabDrag{list->viewport(), tabMime.get()};
        QCOMPARE(tabDrag.hover(at), std::nullopt);
    }

    void leavingTheListHidesTheMarkButKeepsTheDrag()
    {
        EditorViewFixture f(editorProject({3}));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        dnd.setDragPerformer([](QDrag *) {});
        ScriptLineListView *list = f.view->lineList();
        const QUuid line = f.store().scriptLines().first().lineId();
        dnd.beginLineDrag(line);
        std::unique_ptr<QMimeData> mime(makeReorderMimeData(line));
        SyntheticDrag drag{list->viewport(), mime.get()};
        // The gap above the third line; any accepted action counts as true.
        QVERIFY(drag.hover(gapAbove(list, f.store().scriptLines().at(2).lineId())));
        f.settle();
        QVERIFY(list->insertionIndicator()->isVisible());
        // The leave clears the insertion index only; draggingLineId stays set, so the same drag
        // can come back.
        drag.leave();
        f.settle();
        QCOMPARE(f.model().lineInsertionIndex(), std::nullopt);
        QCOMPARE(f.model().draggingLineId(), line);
        QVERIFY(!list->insertionIndicator()->isVisible());
    }

    void tabsReorderAmongTabsAndOnlyMove()
    {
        EditorViewFixture f(editorProject({1, 1, 1}));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        dnd.setDragPerformer([](QDrag *) {});
        // Alt is held throughout, yet a tab drop is still offered as a move.
        dnd.setModifierSource([] { return Qt::AltModifier; });
        ScriptTabStrip *strip = f.view->tabBar();
        strip->refreshNow();
        const QList<ProjectTab> tabs = f.store().project().tabs;
        const QHash<QUuid, QRectF> frames = strip->tabFrames();
        const QUuid second = tabs[1].id;
        dnd.beginTabDrag(second);
        std::unique_ptr<QMimeData> mime(makeReorderMimeData(second));
        SyntheticDrag drag{strip, mime.get()};

        // Gap 1 (its own place): nothing moves.
        const QPointF gap1(frames[tabs[0].id].right() - 2, frames[tabs[0].id].center().y());
        // Just inside the first chip's right edge, past its middle, gives index 1, the dragged
        // tab's own place.
        QCOMPARE(drag.hover(gap1), Qt::MoveAction);
        QCOMPARE(f.model().tabInsertionIndex(), 1);
        // A drop that would change nothing is refused, yet it still ends the tab drag.
        QCOMPARE(drag.drop(gap1), std::nullopt);
        QCOMPARE(f.store().project().tabs[1].id, second);
        QCOMPARE(f.model().draggingTabId(), std::nullopt);

        // Past the last chip: it becomes the last tab.
        dnd.beginTabDrag(second);
        // A fresh begin is needed after the refused drop; just inside the last chip's right edge
        // is past its middle, giving index 3, the end.
        const QPointF end(frames[tabs[2].id].right() - 2, frames[tabs[2].id].center().y());
        QCOMPARE(drag.hover(end), Qt::MoveAction);
        QVERIFY(drag.drop(end));
        QCOMPARE(f.store().project().tabs.last().id, second);

        // A foreign payload is not taken.
        dnd.beginTabDrag(second);
        std::unique_ptr<QMimeData> foreign = foreignReorderData(second);
        SyntheticDrag outsider{strip, foreign.get()};
        QCOMPARE(outsider.hover(end), std::nullopt);
    }

    void lineOnAnotherTabSpringLoadsAfterTheDelayAndDropsAtItsEnd()
    {
        EditorViewFixture f(editorProject({2, 3}));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        dnd.setDragPerformer([](QDrag *) {});
        ScriptTabStrip *strip = f.view->tabBar();
        strip->refreshNow();
        const QUuid first = f.store().project().tabs[0].id;
        const QUuid second = f.store().project().tabs[1].id;
        const QUuid line = f.store().scriptLines().first().lineId();
        // Chip frames are read before any switch; the strip is refreshed again before the drop, in
        // case the chips have moved.
        const QRectF chip = strip->tabFrames()[second];
        dnd.beginLineDrag(line);
        std::unique_ptr<QMimeData> mime(makeReorderMimeData(line));
        SyntheticDrag drag{strip, mime.get()};

        // Hovering the active tab never switches.
        QVERIFY(drag.hover(strip->tabFrames()[first].center()));
        // 800 ms over the active tab is past the 0.75 s delay, and still no switch happens.
        f.pass(800ms);
        QCOMPARE(f.store().project().activeTabId, first);

        // Less than 0.75 s, leave, come back: the delay starts again.
        QVERIFY(drag.hover(chip.center(), false));
        QCOMPARE(f.model().lineSpringLoadedTabId(), second);
        // The move to the second chip reused the strip's earlier entry; 700 ms is short of 750,
        // and the leave then drops the pending switch.
        f.pass(700ms);
        drag.leave();
        QCOMPARE(f.model().lineSpringLoadedTabId(), std::nullopt);
        QVERIFY(drag.hover(chip.center()));
        // After re-entering, 700 ms is again not enough and 50 ms more makes 750: the delay counts
        // from the new entry, not the first.
        f.pass(700ms);
        QCOMPARE(f.store().project().activeTabId, first);
        f.pass(50ms);
        QCOMPARE(f.store().project().activeTabId, second);
        // Switching tabs stops playback and resets the playhead.
        QVERIFY(f.playback.calls.contains(QStringLiteral("stop, reset")));
        QCOMPARE(f.store().selectedLineIds(), QSet<QUuid>{f.store().scriptLines().first().lineId()});

        // The drop puts the line at the end of that tab.
        strip->refreshNow();
        // Dropped on the chip that is now active, the line goes to the end of that tab.
        QCOMPARE(drag.drop(strip->tabFrames()[second].center()), Qt::MoveAction);
        const ProjectTab target = f.store().project().tabs[1];
        QCOMPARE(target.lineIds.size(), 4);
        QCOMPARE(target.lineIds.last(), line);
        // A move, not a copy: the first tab is down from 2 lines to 1.
        QCOMPARE(f.store().project().tabs[0].lineIds.size(), 1);
        QCOMPARE(f.model().draggingLineId(), std::nullopt);
        // The drop also clears the pending spring-load work.
        QVERIFY(!f.model().hasLineSpringLoadWorkItem());
    }

    void aLineNeverTargetsAChipScrolledOutOfTheStrip()
    {
        // Twelve tabs in a 520-wide view are more than the strip shows, so later chips lie clipped
        // outside its viewport.
        EditorViewFixture f(editorProject({2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), QSize(520, 400));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        dnd.setDragPerformer([](QDrag *) {});
        ScriptTabStrip *strip = f.view->tabBar();
        strip->refreshNow();
        f.settle();
        QVERIFY(f.model().tabStripOverflows());
        const QWidget *viewport = strip->tabsArea()->viewport();
        // The visible part of the chip row, in strip coordinates.
        const QRect shown(viewport->mapTo(strip, QPoint(0, 0)), viewport->size());
        // Beside the row (over the next button and the DAW pill), where a
        // chip would be if the row were not clipped.
        std::optional<QPointF> beside;
        // tabFrames still holds frames for clipped chips, so the first x past the visible row that
        // falls inside one is where a plain frame test would find a chip.
        const QHash<QUuid, QRectF> frames = strip->tabFrames();
        for (int x = shown.right() + 2; x < strip->width() && !beside; ++x)
            for (const QRectF &frame : frames)
                if (frame.contains(QPointF(x, frame.center().y()))) {
                    beside = QPointF(x, frame.center().y());
                    break;
                }
        // Without such a point the overflow does not reach past the row, and the test would check
        // nothing.
        QVERIFY(beside);

        const QUuid line = f.store().scriptLines().first().lineId();
        const std::optional<QUuid> active = f.store().project().activeTabId;
        dnd.beginLineDrag(line);
        std::unique_ptr<QMimeData> mime(makeReorderMimeData(line));
        SyntheticDrag drag{strip, mime.get()};
        // The hover there is refused outright and no spring-load starts.
        QCOMPARE(drag.hover(*beside), std::nullopt);
        QCOMPARE(f.model().lineSpringLoadedTabId(), std::nullopt);
        // Even past the delay the active tab is unchanged.
        f.pass(800ms);
        QCOMPARE(f.store().project().activeTabId, active);
        QCOMPARE(drag.drop(*beside), std::nullopt);
        QCOMPARE(f.store().project().tabs[0].lineIds.size(), 2);

        // A chip in view still takes the line.
        const QRectF second = strip->tabFrames()[f.store().project().tabs[1].id];
        // The second chip lies inside the visible row, so the same drag does take it as a target.
        QVERIFY(shown.contains(second.center().toPoint()));
        QCOMPARE(drag.hover(second.center()), Qt::MoveAction);
        QCOMPARE(f.model().lineSpringLoadedTabId(), f.store().project().tabs[1].id);
    }

    void altCopiesALineOntoATab()
    {
        EditorViewFixture f(editorProject({2, 1}));
        EditorDragAndDrop &dnd = f.view->dragAndDrop();
        dnd.setDragPerformer([](QDrag *) {});
        // Alt is held for every modifier query of this drag.
        dnd.setModifierSource([] { return Qt::AltModifier; });
        f.view->tabBar()->refreshNow();
        const QUuid second = f.store().project().tabs[1].id;
        const QUuid line = f.store().scriptLines().first().lineId();
        dnd.beginLineDrag(line);
        std::unique_ptr<QMimeData> mime(makeReorderMimeData(line));
        SyntheticDrag drag{f.view->tabBar(), mime.get()};
        const QPointF at = f.view->tabBar()->tabFrames()[second].center();
        // Alt turns a line dropped on a tab into a copy.
        QCOMPARE(drag.hover(at), Qt::CopyAction);
        QCOMPARE(drag.drop(at), Qt::CopyAction);
        QCOMPARE(f.store().project().tabs[0].lineIds.size(), 2);
        QCOMPARE(f.store().project().tabs[1].lineIds.size(), 2);
        // The target tab gains a new line with its own id, not the dragged one.
        QVERIFY(f.store().project().tabs[1].lineIds.last() != line);
    }

    void audioFileDroppedOnARowBecomesItsDirectionAudio()
    {
        EditorViewFixture f(editorProject({2}));
        ScriptLineListView *list = f.view->lineList();
        const QList<ProjectLine> lines = f.store().scriptLines();
        QTemporaryDir folder;
        const QString text = folder.filePath(QStringLiteral("notes.txt"));
        // An empty text file; the hover below shows the list takes no drag of it.
        QFile(text).open(QIODevice::WriteOnly);

        QMimeData plain;
        plain.setUrls({QUrl::fromLocalFile(text)});
        SyntheticDrag notAudio{list->viewport(), &plain};
        QCOMPARE(notAudio.hover(list->rowFrame(lines[0].lineId())->center()), std::nullopt);
        QVERIFY(!f.model().directionAudioDropIsActive());

        // A relative URL is no file to import, even with a take of that name
        // in the working folder.
        const QString previous = QDir::currentPath();
        // The working folder is changed so that a relative path would resolve to a real file, and
        // it is restored right after.
        QVERIFY(QDir::setCurrent(folder.path()));
        QFile(folder.filePath(QStringLiteral("take.wav"))).open(QIODevice::WriteOnly);
        QMimeData relative;
        relative.setUrls({QUrl(QStringLiteral("file:take.wav"))});
        SyntheticDrag relativeDrag{list->viewport(), &relative};
        QCOMPARE(relativeDrag.hover(list->rowFrame(lines[0].lineId())->center()), std::nullopt);
        QVERIFY(QDir::setCurrent(previous));
        // The take is removed so the later drop names a file that does not exist.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("take.wav"))));

        QMimeData audio;
        audio.setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("take.wav")))});
        SyntheticDrag drag{list->viewport(), &audio};
        // An absolute file URL ending in .wav is offered as a copy even though the file is
        // missing, and the row under the point becomes the target.
        QCOMPARE(drag.hover(list->rowFrame(lines[0].lineId())->center()), Qt::CopyAction);
        QCOMPARE(f.model().directionAudioDropTargetLineId(), lines[0].lineId());
        // Moving to the next row retargets the drop to that line.
        QVERIFY(drag.hover(list->rowFrame(lines[1].lineId())->center(), false));
        QCOMPARE(f.model().directionAudioDropTargetLineId(), lines[1].lineId());
        drag.leave();
        QVERIFY(!f.model().directionAudioDropIsActive());
        QCOMPARE(f.model().directionAudioDropTargetLineId(), std::nullopt);

        // The file is not there: the import fails and says so. (A drop
        // comes only to a widget that took the drag's entry.)
        QVERIFY(drag.hover(list->rowFrame(lines[1].lineId())->center()));
        QVERIFY(drag.drop(list->rowFrame(lines[1].lineId())->center()));
        QVERIFY(!f.model().directionAudioDropIsActive());
        // The error is waited for rather than read straight after the drop.
        QUILLORA_WAIT_FOR(f.model().generateError());
        QCOMPARE(f.model().generateErrorTitle(), QStringLiteral("Audio Import Failed"));
    }

    // A file too short to direct anything is refused with the reason, in
    // the alert of a drop; the line keeps what it had.
    void aDroppedClickIsToldItIsTooShort()
    {
        Project project = editorProject({2});
        QTemporaryDir folder;
        const QString projectFolder = folder.filePath(QStringLiteral("Show"));
        QVERIFY(ProjectStore::createProject(projectFolder, QStringLiteral("Show"), project));
        // The view is opened over a project written to disk, so the import works against a real
        // project folder.
        EditorViewFixture f(project, QSize(900, 640), projectFolder);
        ScriptLineListView *list = f.view->lineList();
        const QUuid line = f.store().scriptLines().at(0).lineId();
        // A twentieth of a second, in the form direction audio is kept.
        const QString click = folder.filePath(QStringLiteral("click.wav"));
        // 2400 frames of 3 bytes each (24-bit mono) at 48000 Hz last 0.05 s, half of the 0.1 s the
        // import requires.
        QVERIFY(writeFileBytes(click, *wavFileHeader(2400 * 3, 48000, 1, 24) + QByteArray(2400 * 3, '\x10')));

        QMimeData audio;
        audio.setUrls({QUrl::fromLocalFile(click)});
        SyntheticDrag drag{list->viewport(), &audio};
        QVERIFY(drag.hover(list->rowFrame(line)->center()));
        QVERIFY(drag.drop(list->rowFrame(line)->center()));
        QUILLORA_WAIT_FOR(f.model().generateError());
        QCOMPARE(f.model().generateErrorTitle(), QStringLiteral("Audio Import Failed"));
        QCOMPARE(*f.model().generateError(),
                 QStringLiteral("Couldn't import this file. Direction audio must be at least 0.1 seconds long."));
        // The refused file adds no source recording and is left where it was.
        QCOMPARE(f.store().line(line)->sourceRecordings().size(), 0);
        QVERIFY(QFile::exists(click));
    }

    void droppedURLsNameOnlyFilesOfThisMachine_data()
    {
        QTest::addColumn<QByteArray>("url"); // "@" stands for the test's folder
        QTest::addColumn<bool>("taken");
        QTest::newRow("a file") << QByteArray("file://@/take.wav") << true;
        // localhost counts as this machine, so its file is taken.
        QTest::newRow("a file of localhost") << QByteArray("file://localhost@/take.wav") << true;
        // The system would open words.txt, which lies there too.
        QTest::newRow("a NUL before the extension") << QByteArray("file://@/words.txt%00.wav") << false;
        // Control characters such as a line feed or an escape in the path refuse the file.
        QTest::newRow("a line feed") << QByteArray("file://@/take%0A.wav") << false;
        QTest::newRow("an escape") << QByteArray("file://@/take%1B.wav") << false;
        // Any other host is refused, whether written as a host or as a share after four slashes.
        QTest::newRow("another host") << QByteArray("file://otherhost@/take.wav") << false;
        QTest::newRow("another host's share") << QByteArray("file:////otherhost@/take.wav") << false;
    }

    void droppedURLsNameOnlyFilesOfThisMachine()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, taken);
        QTemporaryDir folder;
        QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("words.txt")), "not audio"));
        // droppedAudioFile takes this file with only these four bytes in it.
        QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("take.wav")), "RIFF"));
        QMimeData dropped;
        // The folder path is percent-encoded except for its slashes, so it fits into the URL's
        // path as written.
        dropped.setUrls({QUrl::fromEncoded(url.replace("@", QUrl::toPercentEncoding(folder.path(), "/")))});
        const std::optional<QString> file = droppedAudioFile(&dropped);
        if (taken)
            QCOMPARE(file, std::optional(folder.filePath(QStringLiteral("take.wav"))));
        else
            QCOMPARE(file, std::nullopt);
    }

    void aFileDroppedOnTheTextBeingEditedIsImportedNotTyped()
    {
        EditorViewFixture f(editorProject({2}));
        const QUuid line = f.store().scriptLines().first().lineId();
        // Selecting the line and then editing it puts its text editor on screen as the drop
        // target.
        f.store().setSelectedLineIds({line});
        f.store().setEditingLineId(line);
        f.settle();
        auto *text = f.view->lineList()->slotFor(line)->findChild<ScriptTextView *>();
        QVERIFY(text);
        QWidget *target = text->textView()->viewport();
        QVERIFY(target->isVisible());

        // As a file manager offers it: the URL, and the path as text.
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("take.wav"));
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(missing)});
        // The path as text too, which a text editor taking plain text would type into the line.
        file.setText(missing);
        SyntheticDrag drag{target, &file};
        const QPointF at = target->rect().center();
        // The file URL wins over the text: the hover is a copy aimed at the line's direction
        // audio.
        QCOMPARE(drag.hover(at), Qt::CopyAction);
        QCOMPARE(f.model().directionAudioDropTargetLineId(), line);
        QVERIFY(drag.drop(at));
        f.settle();
        // The text is unchanged, so the path was not typed in.
        QCOMPARE(f.store().line(line)->text(), QStringLiteral("Line 1"));
        // The import failed (there is no such file), in the fixed words.
        QUILLORA_WAIT_FOR(!presenter->alertHistory().empty());
        // Exactly one alert for the one failed drop.
        QCOMPARE(presenter->alertHistory().size(), std::size_t(1));
        QCOMPARE(presenter->alertHistory().back().text, QStringLiteral("Audio Import Failed"));
        QCOMPARE(presenter->alertHistory().back().informativeText, QStringLiteral("Couldn't import this file."));

        // Plain words still go into the text.
        QMimeData words;
        words.setText(QStringLiteral("Hello "));
        SyntheticDrag typed{target, &words};
        QVERIFY(typed.hover(at));
        // Text alone sets no direction audio target.
        QCOMPARE(f.model().directionAudioDropTargetLineId(), std::nullopt);
        // Left without a drop, so the line's text is not touched.
        typed.leave();
    }

    void lineDragPreviewShowsTitleOrBlankLine()
    {
        EditorViewFixture f(editorProject({2}));
        const QUuid line = f.store().scriptLines().first().lineId();
        const QPixmap normal = f.view->dragAndDrop().lineDragPreview(line);
        QVERIFY(!normal.isNull());
        // Never wider than 240 points plus the shadow's room.
        f.store().setText(QString(400, QChar(u'w')), line);
        const QPixmap wide = f.view->dragAndDrop().lineDragPreview(line);
        // Measured in points; the extra 1 allows for a fractional width rounding up.
        QVERIFY(wide.width() / wide.devicePixelRatio() <= 240 + 16 + 1);
        // The height is fixed at 28 plus the same 16, however long the text.
        QCOMPARE(int(wide.height() / wide.devicePixelRatio()), 28 + 16);
    }

    void theRowsBodyDragsItsLineButItsTextSelects()
    {
        EditorViewFixture f(editorProject({3}));
        const QUuid line = f.store().scriptLines().at(1).lineId();
        LineRowSlot *slot = f.view->lineList()->slotFor(line);
        // A press at the row's top-left corner, outside its text, starts a drag of the row's line.
        const StartedDrag body = dragFrom(f, slot->row(), QPoint(3, 3));
        QCOMPARE(body.count, 1);
        QCOMPARE(body.id, line);
        QWidget *text = slot->row()->findChild<ScriptTextEdit *>()->viewport();
        // Inside the text the same gesture selects instead, and no drag starts.
        const StartedDrag selecting = dragFrom(f, text, QPoint(2, 4));
        QCOMPARE(selecting.count, 0);
    }

    void theDragChipShowsATextOfSeveralLinesOnOneLine()
    {
        EditorViewFixture f(editorProject({2}));
        const QUuid line = f.store().scriptLines().first().lineId();
        f.store().setText(QStringLiteral("Who's there?\nOnly the wind."), line);
        f.settle();
        const StartedDrag broken = dragByTheHandle(f, line);
        // The same words with a space where the line break was.
        f.store().setText(QStringLiteral("Who's there? Only the wind."), line);
        f.settle();
        const StartedDrag spaced = dragByTheHandle(f, line);
        QCOMPARE(broken.count, 1);
        QCOMPARE(spaced.count, 1);
        QVERIFY(!broken.image.isNull());
        // Pixel-equal previews show the break is drawn as a space on the one line.
        QCOMPARE(broken.image, spaced.image);
    }

    // ---- The watchdog

    void watchdogTriggersCancelAStuckDrag_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("press") << "press";
        QTest::newRow("escape") << "escape";
        QTest::newRow("timeout") << "timeout";
        QTest::newRow("release") << "release";
        QTest::newRow("resign-active") << "resign-active";
        QTest::newRow("another window takes the keyboard") << "resign-key";
    }
    void watchdogTriggersCancelAStuckDrag()
    {
        QFETCH(QString, trigger);
        EditorModelFixture f(editorProject({3}));
        DragCleanupController watchdog(*f.model, DragCleanupController::Kind::Line, f.clock);
        // The model's cleanup hook fires this watchdog and disarms it, wired as the view would
        // wire its own.
        f.model->lineDragCleanup = {[&](const QString &t) { watchdog.fire(t, false); }, [&] { watchdog.disarm(); }};
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget other;
        // For resign-key the test window has to hold the keyboard first, so another window can
        // take it away.
        if (trigger == "resign-key") {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        f.model->setDraggingLineId(f.lineAt(0));
        // An insertion index too, so the test sees that a cancel clears both.
        f.model->setLineInsertionIndex(2);
        watchdog.arm();
        if (trigger == "press")
            QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (trigger == "escape")
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        else if (trigger == "release")
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (trigger == "resign-active")
            watchdog.fire(QStringLiteral("resign-active"), false);
        else if (trigger == "resign-key") {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        if (trigger == "timeout") {
            // 29.999 s into the drag it still stands; one more millisecond reaches the 30 s
            // timeout.
            f.clock.advance(29999ms);
            processPendingEvents();
            QCOMPARE(f.model->draggingLineId(), f.lineAt(0));
            f.clock.advance(1ms);
        } else if (trigger == "release") {
            // Room for the drop to finish first.
            f.clock.advance(249ms);
            processPendingEvents();
            // At 249 ms the drag still stands; the next millisecond reaches the 250 ms deferral.
            QCOMPARE(f.model->draggingLineId(), f.lineAt(0));
            f.clock.advance(1ms);
        }
        processPendingEvents();
        // A zero advance lets any cancel timed with no delay run on the FakeClock.
        f.clock.advance(0ms);
        processPendingEvents();
        QCOMPARE(f.model->draggingLineId(), std::nullopt);
        QCOMPARE(f.model->lineInsertionIndex(), std::nullopt);
        QVERIFY(!watchdog.isArmed());
    }

    void onlyTheLeftAndRightButtonsEndADrag_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("cancels");
        // The right button counts like the left, pressed or released; middle, back and forward are
        // ignored.
        QTest::newRow("right press") << Qt::RightButton << true << true;
        QTest::newRow("right release") << Qt::RightButton << false << true;
        QTest::newRow("middle press") << Qt::MiddleButton << true << false;
        QTest::newRow("middle release") << Qt::MiddleButton << false << false;
        QTest::newRow("back press") << Qt::BackButton << true << false;
        QTest::newRow("forward release") << Qt::ForwardButton << false << false;
    }
    void onlyTheLeftAndRightButtonsEndADrag()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, press);
        QFETCH(bool, cancels);
        EditorModelFixture f(editorProject({3}));
        DragCleanupController watchdog(*f.model, DragCleanupController::Kind::Line, f.clock);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        f.model->setDraggingLineId(f.lineAt(0));
        f.model->setLineInsertionIndex(2);
        watchdog.arm();
        if (press)
            QTest::mousePress(window.windowHandle(), button, {}, QPoint(5, 5));
        else
            QTest::mouseRelease(window.windowHandle(), button, {}, QPoint(5, 5));
        // Past the room a release leaves for the drop.
        f.clock.advance(DragCleanupController::releaseDeferral);
        processPendingEvents();
        // After the full release deferral a cancelling button has ended the drag and disarmed the
        // watchdog, and an ignored one has left both as they were.
        QCOMPARE(f.model->draggingLineId().has_value(), !cancels);
        QCOMPARE(watchdog.isArmed(), !cancels);
    }

    void aDeferredCancelNeverEndsALaterDrag()
    {
        EditorModelFixture f(editorProject({3}));
        DragCleanupController watchdog(*f.model, DragCleanupController::Kind::Line, f.clock);
        f.model->setDraggingLineId(f.lineAt(0));
        watchdog.arm();
        // A cancel deferred by 250 ms, as for a release outside the window.
        watchdog.fire(QStringLiteral("mouse-up-outside"), false, 250ms);
        // The drop ended that drag; a new one starts before the deferral.
        f.model->setDraggingLineId(std::nullopt);
        // The new drag begins and the watchdog is armed again before the deferral runs out.
        f.model->setDraggingLineId(f.lineAt(1));
        watchdog.arm();
        f.clock.advance(250ms);
        processPendingEvents();
        // When the deferral runs, the later drag is untouched and the watchdog stays armed for it.
        QCOMPARE(f.model->draggingLineId(), f.lineAt(1));
        QVERIFY(watchdog.isArmed());
        // Nothing active: a cancel changes nothing and keeps it armed.
        f.model->setDraggingLineId(std::nullopt);
        watchdog.arm();
        // Fired with nothing being dragged: nothing changes and the watchdog stays armed.
        watchdog.fire(QStringLiteral("escape"), false);
        f.clock.advance(0ms);
        processPendingEvents();
        QVERIFY(watchdog.isArmed());
    }

private:
    // Kept so the test bodies can read its alert history.
    std::shared_ptr<ScriptedDialogPresenter> presenter;
};

QTEST_MAIN(TestEditorDragAndDrop)
#include "tst_EditorDragAndDrop.moc"
