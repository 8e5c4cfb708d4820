#pragma once

#include "editor/LineListLayout.h"
#include "editor/ScriptLineRowBinding.h"
#include "ui/WidgetSupport.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <optional>
#include <vector>

class QMenu;
class QPushButton;

namespace quillora {

class InsertionIndicator;
class PlaybackController;
class ScriptEditorModel;

// One realised place of the line list: the leading column where a line's
// drag handle goes, then the line's row. The list re-points it at another
// line as the user scrolls.
class LineRowSlot : public QWidget {
    Q_OBJECT

public:
    LineRowSlot(ScriptEditorModel &model, PlaybackController *playback, QWidget *parent);

    // The handle column, 22 points × the UI scale wide.
    QWidget *handleColumn() const { return handleColumn_; }
    ScriptLineRow *row() const { return row_; }
    const QUuid &lineId() const { return lineId_; }
    void bind(const QUuid &lineId, const ScriptLineRowFlags &flags, double uiScale);
    void unbind();
    // The row records its line's direction audio.
    bool isRecording() const;

signals:
    void contextMenuRequested(const QUuid &lineId, const QPoint &globalPosition);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    ScriptEditorModel &model_;
    QWidget *handleColumn_;
    ScriptLineRow *row_;
    QUuid lineId_;
};

// The line list of the script editor: one row per line of the active tab,
// in script order, with "Add line" after the last, and the keyboard target
// of the editor (Space plays, "s" spots, Return edits, Tab and the arrows
// move or extend the selection).
//
// Only the rows in and near the viewport exist as widgets; they are
// re-pointed at other lines as the list scrolls. Where every row lies comes
// from a LineListLayout, so scrolling, the scroll bar and keyboard movement
// work for rows that were never realised. The first visible row keeps its
// place on screen when heights above it change (rows measured late, a
// resize).
class ScriptLineListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Points above and below the viewport whose rows are realised too.
    static constexpr int overscan = 240;
    // How many rows either side of the viewport are measured while idle.
    // Rows further away keep their estimate until the viewport comes near
    // (or a key or a scroll to their line needs them), so that a list of
    // tens of thousands of rows does not keep the GUI thread busy for
    // seconds after it opens.
    static constexpr qsizetype idleMeasuringReach = 2500;
    // The rows' side padding; the handle column is inside it.
    static constexpr int leadingPadding = 5;
    static constexpr int trailingPadding = 16;

    ScriptLineListView(ScriptEditorModel &model, PlaybackController *playback, QWidget *parent = nullptr);
    ~ScriptLineListView() override;

    const LineListLayout &lineLayout() const { return layout_; }
    QPushButton *addLineButton() const { return addLineButton_; }
    // The bar between rows where a dragged line would land; shown only
    // during a line drag with an insertion place.
    QWidget *insertionIndicator() const;

    // The realised rows, by line id.
    LineRowSlot *slotFor(const QUuid &lineId) const;
    QList<QUuid> realisedLineIds() const;
    // Where a line's row lies in the viewport (realised or not); none for a
    // line the list does not show.
    std::optional<QRect> rowFrame(const QUuid &lineId) const;

    // Scrolls as little as makes the line's row visible.
    void scrollToLine(const QUuid &lineId);
    // The row context menu of a line (the caller shows and owns it).
    QMenu *makeLineContextMenu(const QUuid &lineId, QWidget *parent = nullptr);

signals:
    // The realised rows were placed anew (scrolled, measured, grown).
    void rowsPlaced();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // The edited line's text editor takes the keyboard at once.
    void focusEditedLine();
    int rowWidth() const;
    int slotWidth() const;
    double uiScale() const;
    ScriptLineRowFlags flagsFor(const QUuid &lineId) const;
    // Measures what is near the viewport, realises and places those rows.
    // `rebind` points every realised row at its line again (after a change
    // of the document or the selection); otherwise only new rows are bound.
    void layoutRows(bool rebind);
    void placeRows(bool rebind);
    void updateScrollRange();
    void captureAnchor();
    void restoreAnchor();
    void setScrollValue(int value);
    void measureWhileIdle();
    void remeasureRealisedRows();
    void applyBackground();
    void updateAddLineButton();
    void placeInsertionIndicator();
    bool handleKey(QKeyEvent *event);
    // The caret of a line typed in here moved: the list keeps it in view,
    // as the row grows too, until the user scrolls.
    void followCaret();
    void keepCaretInView();

    ScriptEditorModel &model_;
    PlaybackController *playback_;
    LineListLayout layout_;
    QList<ProjectLine> shownLines_;
    std::optional<QUuid> shownTabId_;
    QHash<QUuid, LineRowSlot *> realised_;
    std::vector<LineRowSlot *> pool_;
    QPushButton *addLineButton_;
    InsertionIndicator *insertionIndicator_;
    CoalescedRefresh refresh_;
    CoalescedRefresh remeasure_;
    CoalescedRefresh caretInView_;
    QTimer idleMeasuring_;
    std::optional<QUuid> anchorLineId_;
    int anchorOffset_ = 0;
    bool pinnedToEnd_ = false;
    bool adjustingScroll_ = false;
    bool layingOut_ = false;
    bool followingCaret_ = false;
};

} // namespace quillora
