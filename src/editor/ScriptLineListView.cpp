#include "editor/ScriptLineListView.h"

#include "document/ProjectController.h"
#include "editor/InsertionIndicator.h"
#include "editor/LineDragHandle.h"
#include "editor/ScriptEditorModel.h"
#include "editor/ScriptTextEdit.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quillora {

using namespace std::chrono_literals;

namespace {

// The handle column (22 points × the UI scale), where a line's drag handle
// sits.
int handleColumnWidth(double uiScale)
{
    return int(std::lround(22 * uiScale));
}

// A measuring step while idle: short enough to leave the frame to scrolling.
constexpr auto idleMeasuringBudget = 4ms;

// Whether `lineId` is the one line that changed its place from `before` to
// `after`, every other line keeping its order (Move Line, a line dragged,
// the undo of either).
bool onlyLineMoved(const QList<ProjectLine> &before, const QList<ProjectLine> &after, const QUuid &lineId)
{
    if (before.size() != after.size())
        return false;
    std::optional<qsizetype> from;
    std::optional<qsizetype> to;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < before.size() || j < after.size()) {
        if (i < before.size() && before.at(i).lineId() == lineId) {
            from = i++;
            continue;
        }
        if (j < after.size() && after.at(j).lineId() == lineId) {
            to = j++;
            continue;
        }
        if (i == before.size() || j == after.size() || before.at(i).lineId() != after.at(j).lineId())
            return false;
        ++i;
        ++j;
    }
    return from && to && *from != *to;
}

} // namespace

// ---- LineRowSlot

LineRowSlot::LineRowSlot(ScriptEditorModel &model, PlaybackController *playback, QWidget *parent)
    : QWidget(parent), model_(model), handleColumn_(new LineDragHandle(model, this)),
      row_(new ScriptLineRow(model.store(), model.service(), playback, model.lineActions(), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(handleColumn_);
    layout->addWidget(row_, 1);
}

void LineRowSlot::bind(const QUuid &lineId, const ScriptLineRowFlags &flags, double uiScale)
{
    const int handleWidth = handleColumnWidth(uiScale);
    if (handleColumn_->width() != handleWidth)
        handleColumn_->setFixedWidth(handleWidth);
    lineId_ = lineId;
    static_cast<LineDragHandle *>(handleColumn_)->setLineId(lineId);
    row_->setLine(lineId, flags);
}

bool LineRowSlot::isRecording() const
{
    const LineDirectionRecorder *recorder = row_->recorder();
    return recorder && recorder->isRecording();
}

void LineRowSlot::unbind()
{
    lineId_ = QUuid();
    static_cast<LineDragHandle *>(handleColumn_)->setLineId(QUuid());
}

void LineRowSlot::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!lineId_.isNull())
        model_.updateHoveredLine(lineId_, true);
}

void LineRowSlot::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!lineId_.isNull())
        model_.updateHoveredLine(lineId_, false);
}

void LineRowSlot::contextMenuEvent(QContextMenuEvent *event)
{
    if (lineId_.isNull())
        return QWidget::contextMenuEvent(event);
    emit contextMenuRequested(lineId_, event->globalPos());
    event->accept();
}

// ---- ScriptLineListView

ScriptLineListView::ScriptLineListView(ScriptEditorModel &model, PlaybackController *playback, QWidget *parent)
    : QAbstractScrollArea(parent), model_(model), playback_(playback), addLineButton_(new QPushButton(viewport())),
      insertionIndicator_(new InsertionIndicator(QStringLiteral("lineInsertionIndicator"), viewport())),
      refresh_(this, [this] { refresh(); }), remeasure_(this, [this] { remeasureRealisedRows(); }),
      caretInView_(this, [this] { keepCaretInView(); })
{
    nameControl(this, QStringLiteral("lineList"), tr("Script lines"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);

    ProjectController &store = model.store();
    layout_.setHeightFunction([&store](const ProjectLine &line, int width, double scale) {
        return ScriptLineRow::heightFor(store, line.lineId(), width, scale);
    });
    layout_.setScale(uiScale());

    nameControl(addLineButton_, QStringLiteral("addLineButton"), tr("Add line"));
    addLineButton_->setText(tr("Add line"));
    addLineButton_->setFlat(true);
    addLineButton_->setCursor(Qt::PointingHandCursor);
    addLineButton_->setFocusPolicy(Qt::NoFocus);
    connect(addLineButton_, &QPushButton::clicked, this, [this] { model_.addLine(); });
    updateAddLineButton();
    applyBackground();

    const auto schedule = [this] { refresh_.schedule(); };
    connect(&store, &ProjectController::projectChanged, this, schedule);
    connect(&store, &ProjectController::selectedLineIdsChanged, this, schedule);
    connect(&store, &ProjectController::editingLineIdChanged, this, schedule);
    connect(&store, &ProjectController::editingLineIdChanged, this, &ScriptLineListView::focusEditedLine);
    connect(&store, &ProjectController::typingFlushVersionChanged, this, schedule);
    connect(&store, &ProjectController::tagClassificationVersionChanged, this, schedule);
    connect(&model, &ScriptEditorModel::draggingLineIdChanged, this, schedule);
    connect(&model, &ScriptEditorModel::directionAudioDropChanged, this, schedule);
    connect(&model, &ScriptEditorModel::lineInsertionIndexChanged, this,
            &ScriptLineListView::placeInsertionIndicator);
    connect(&store, &ProjectController::selectionFocusIdChanged, this, [this] {
        if (const std::optional<QUuid> focus = model_.store().selectionFocusId())
            scrollToLine(*focus);
    });
    connect(&model, &ScriptEditorModel::isScriptAreaFocusedChanged, this, [this] {
        if (model_.isScriptAreaFocused() && !hasFocus())
            setFocus(Qt::OtherFocusReason);
    });
    connect(&UiScale::shared(), &UiScale::changed, this, [this] {
        layout_.setScale(uiScale());
        updateAddLineButton();
        refresh_.schedule();
    });

    // The opt-in changes which text editor every row shows, and so heights.
    connect(&model, &ScriptEditorModel::useAppleIntelligenceForTagsChanged, this, [this] {
        layout_.invalidateHeights();
        refresh_.schedule();
    });

    idleMeasuring_.setInterval(0);
    connect(&idleMeasuring_, &QTimer::timeout, this, &ScriptLineListView::measureWhileIdle);

    shownLines_ = store.scriptLines();
    layout_.setLines(shownLines_);
}

ScriptLineListView::~ScriptLineListView() = default;

double ScriptLineListView::uiScale() const
{
    return UiScale::shared().value();
}

int ScriptLineListView::slotWidth() const
{
    return std::max(1, viewport()->width() - leadingPadding - trailingPadding);
}

int ScriptLineListView::rowWidth() const
{
    return std::max(1, slotWidth() - handleColumnWidth(uiScale()));
}

ScriptLineRowFlags ScriptLineListView::flagsFor(const QUuid &lineId) const
{
    ScriptLineRowFlags flags;
    flags.isSelected = model_.store().selectedLineIds().contains(lineId);
    flags.isDragGhost = model_.draggingLineId() == lineId;
    flags.isDirectionAudioDropActive = model_.directionAudioDropIsActive();
    flags.isDirectionAudioDropTargeted = model_.directionAudioDropTargetLineId() == lineId;
    return flags;
}

LineRowSlot *ScriptLineListView::slotFor(const QUuid &lineId) const
{
    return realised_.value(lineId, nullptr);
}

QList<QUuid> ScriptLineListView::realisedLineIds() const
{
    return realised_.keys();
}

std::optional<QRect> ScriptLineListView::rowFrame(const QUuid &lineId) const
{
    const std::optional<qsizetype> index = layout_.indexOf(lineId);
    if (!index)
        return std::nullopt;
    const int scroll = verticalScrollBar()->value();
    return QRect(leadingPadding, layout_.rowTop(*index) - scroll, slotWidth(), layout_.rowHeight(*index));
}

void ScriptLineListView::refresh()
{
    ProjectController &store = model_.store();
    const QList<ProjectLine> lines = store.scriptLines();
    const std::optional<QUuid> tab = store.project().activeTabId;
    std::optional<QUuid> moved;
    if (!lines.isSharedWith(shownLines_) || tab != shownTabId_) {
        const bool otherTab = tab != shownTabId_;
        // The line the keyboard moves is kept in view, as the selection is:
        // the rows around it keep their places, and it would otherwise slip
        // out past the list's edge.
        std::optional<QUuid> focus = store.selectionFocusId();
        if (!focus && store.selectedLineIds().size() == 1)
            focus = *store.selectedLineIds().cbegin();
        if (!otherTab && focus && onlyLineMoved(shownLines_, lines, *focus))
            moved = focus;
        const std::optional<qsizetype> anchorIndex =
            anchorLineId_ ? layout_.indexOf(*anchorLineId_) : std::nullopt;
        shownTabId_ = tab;
        shownLines_ = lines;
        layout_.setLines(lines);
        if (otherTab) {
            // Another tab shows from its top.
            anchorLineId_.reset();
            anchorOffset_ = 0;
            pinnedToEnd_ = false;
            setScrollValue(0);
        } else if (anchorIndex && !layout_.indexOf(*anchorLineId_)) {
            // The first visible line went: the line now in its place stays.
            if (layout_.count() > 0)
                anchorLineId_ = layout_.lineId(std::min(*anchorIndex, layout_.count() - 1));
            else
                anchorLineId_.reset();
        }
    }
    layoutRows(true);
    if (moved)
        scrollToLine(*moved);
}

void ScriptLineListView::focusEditedLine()
{
    // Keys typed right after the command that started the editing (Add
    // Line, from a line being typed or from the list) may be on their way
    // already: the line's editor takes the keyboard now, not after the rows
    // are refreshed a turn later, when those keys would have reached the
    // editor the user left or the list's shortcuts. Only the keyboard of
    // this list or of one of its line editors moves.
    ProjectController &store = model_.store();
    const std::optional<QUuid> editing = store.editingLineId();
    // An undo or redo puts back the editing amid its restore: its rows
    // follow at the end of the turn.
    if (!editing || store.undoManager().isUndoing() || store.undoManager().isRedoing())
        return;
    QWidget *focus = QApplication::focusWidget();
    const bool ours = focus == this || (qobject_cast<ScriptTextEdit *>(focus) && viewport()->isAncestorOf(focus));
    if (!ours)
        return;
    LineRowSlot *slot = slotFor(*editing);
    if (!slot || !layout_.indexOf(*editing)) {
        // A line added in this same turn.
        refresh();
        slot = slotFor(*editing);
    } else {
        // The row learns that its line is edited: its editor accepts text.
        slot->bind(*editing, flagsFor(*editing), uiScale());
    }
    if (!slot || !slot->isVisible())
        return;
    QWidget *text = slot->row()->editor() ? slot->row()->editor()->textView() : nullptr;
    if (text && !text->hasFocus())
        text->setFocus(Qt::OtherFocusReason);
}

void ScriptLineListView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    adjustingScroll_ = true;
    bar->setRange(0, std::max(0, layout_.contentHeight() - page));
    bar->setPageStep(std::max(1, page));
    adjustingScroll_ = false;
}

void ScriptLineListView::setScrollValue(int value)
{
    adjustingScroll_ = true;
    verticalScrollBar()->setValue(value);
    adjustingScroll_ = false;
}

void ScriptLineListView::captureAnchor()
{
    const int scroll = verticalScrollBar()->value();
    // Scrolled to the end, the list stays at the end while rows there are
    // measured taller than their estimate, so "Add line" stays in view.
    pinnedToEnd_ = scroll > 0 && scroll >= verticalScrollBar()->maximum();
    const std::optional<qsizetype> first = layout_.rowAt(scroll);
    if (!first) {
        anchorLineId_.reset();
        return;
    }
    anchorLineId_ = layout_.lineId(*first);
    anchorOffset_ = layout_.rowTop(*first) - scroll;
}

void ScriptLineListView::restoreAnchor()
{
    if (pinnedToEnd_) {
        setScrollValue(verticalScrollBar()->maximum());
        return;
    }
    if (!anchorLineId_)
        return;
    const std::optional<qsizetype> index = layout_.indexOf(*anchorLineId_);
    if (!index) {
        anchorLineId_.reset();
        return;
    }
    setScrollValue(layout_.rowTop(*index) - anchorOffset_);
}

void ScriptLineListView::layoutRows(bool rebind)
{
    // Rows measured before the list has its width would be measured again.
    if (layingOut_ || !isVisible() || viewport()->width() <= leadingPadding + trailingPadding)
        return;
    layingOut_ = true;
    layout_.setWidth(rowWidth());
    layout_.setScale(uiScale());
    // Measuring the rows near the viewport can move them; a few rounds
    // settle it.
    for (int round = 0; round < 4; ++round) {
        updateScrollRange();
        restoreAnchor();
        const int scroll = verticalScrollBar()->value();
        const std::optional<qsizetype> first = layout_.rowAt(scroll - overscan);
        const std::optional<qsizetype> last = layout_.rowAt(scroll + viewport()->height() + overscan);
        if (!first || !layout_.measureRange(*first, *last))
            break;
    }
    updateScrollRange();
    restoreAnchor();
    if (!anchorLineId_)
        captureAnchor();
    placeRows(rebind);
    layingOut_ = false;
    if (!idleMeasuring_.isActive() &&
        layout_.hasEstimatedRowsNear(layout_.rowAt(verticalScrollBar()->value()).value_or(0), idleMeasuringReach))
        idleMeasuring_.start();
}

void ScriptLineListView::placeRows(bool rebind)
{
    int scroll = verticalScrollBar()->value();
    const int viewportHeight = viewport()->height();
    const std::optional<qsizetype> first = layout_.rowAt(scroll - overscan);
    const std::optional<qsizetype> last = layout_.rowAt(scroll + viewportHeight + overscan);

    QSet<QUuid> wanted;
    if (first) {
        for (qsizetype i = *first; i <= *last; ++i)
            wanted.insert(layout_.lineId(i));
    }
    // The edited line keeps its row, so its editor keeps the keyboard.
    if (const std::optional<QUuid> editing = model_.store().editingLineId(); editing && layout_.indexOf(*editing))
        wanted.insert(*editing);

    for (auto it = realised_.begin(); it != realised_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        LineRowSlot *slot = it.value();
        // A row that records keeps its line: re-pointed, its recording would
        // end unasked, and its line, back in view, would get a second
        // recorder. Out of view it stays in place; off the shown tab it
        // waits hidden until the tab is back or the recording ends. Only a
        // line that is gone lets its recording end (and keep what it has).
        if (slot->isRecording() && model_.store().line(it.key())) {
            if (layout_.indexOf(it.key()))
                wanted.insert(it.key());
            else
                slot->hide();
            ++it;
            continue;
        }
        it = realised_.erase(it);
        // The row's keyboard focus would go with it: the list takes it.
        if (slot->isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
        slot->hide();
        // Its line is gone: the recording ends now, handed to what is left.
        if (slot->isRecording())
            slot->row()->setLine(QUuid(), {});
        slot->unbind();
        pool_.push_back(slot);
    }

    const double scale = uiScale();
    const int width = slotWidth();
    // Rows are placed, then their own heights are read back; a row taller
    // or shorter than measured moves those after it.
    for (int round = 0; round < 3; ++round) {
        bool moved = false;
        for (const QUuid &id : std::as_const(wanted)) {
            const qsizetype index = *layout_.indexOf(id);
            LineRowSlot *slot = realised_.value(id, nullptr);
            if (!slot) {
                if (!pool_.empty()) {
                    slot = pool_.back();
                    pool_.pop_back();
                } else {
                    slot = new LineRowSlot(model_, playback_, viewport());
                    slot->installEventFilter(this);
                    // A row keeps its text view for its life.
                    if (ScriptTextContainer *editor = slot->row()->editor()) {
                        ScriptTextEdit *text = editor->textView();
                        connect(text, &QTextEdit::cursorPositionChanged, this, [this, text] {
                            if (text->hasFocus())
                                followCaret();
                        });
                    }
                    connect(slot, &LineRowSlot::contextMenuRequested, this,
                            [this](const QUuid &lineId, const QPoint &at) {
                                QMenu *menu = makeLineContextMenu(lineId, this);
                                menu->setAttribute(Qt::WA_DeleteOnClose);
                                menu->popup(at);
                            });
                }
                realised_.insert(id, slot);
                slot->bind(id, flagsFor(id), scale);
                slot->show();
            } else {
                if (rebind && round == 0)
                    slot->bind(id, flagsFor(id), scale);
                if (slot->isHidden())
                    slot->show();
            }
            const QRect frame(leadingPadding, layout_.rowTop(index) - scroll, width, layout_.rowHeight(index));
            if (slot->geometry() != frame)
                slot->setGeometry(frame);
            const int own = slot->row()->heightForWidth(rowWidth());
            if (own > 0 && layout_.setMeasuredHeight(id, own))
                moved = true;
        }
        if (!moved)
            break;
        updateScrollRange();
        restoreAnchor();
        scroll = verticalScrollBar()->value();
    }
    const QRect footer(leadingPadding, layout_.footerTop() - scroll, width, addLineButton_->sizeHint().height());
    addLineButton_->setGeometry(footer);
    placeInsertionIndicator();
    emit rowsPlaced();
}

QWidget *ScriptLineListView::insertionIndicator() const
{
    return insertionIndicator_;
}

void ScriptLineListView::placeInsertionIndicator()
{
    const std::optional<qsizetype> index = model_.lineInsertionIndex();
    if (!index || *index < 0 || *index > layout_.count() || !model_.showsLineInsertionIndicator(*index)) {
        insertionIndicator_->hide();
        return;
    }
    // Centred in the gap before the row (after the last row: before the
    // footer, which follows one row spacing later): a dot of 8 points × the
    // scale, then a bar of 2 × the scale to the row's end.
    const double scale = uiScale();
    const int thickness = std::max(1, int(std::lround(8 * scale)));
    insertionIndicator_->setLeadingDot(2 * scale);
    const int centre = layout_.rowTop(*index) - LineListLayout::rowSpacing / 2 - verticalScrollBar()->value();
    const int left = leadingPadding + handleColumnWidth(scale);
    insertionIndicator_->setGeometry(left, centre - (thickness - 1) / 2,
                                     std::max(1, slotWidth() - handleColumnWidth(scale)), thickness);
    insertionIndicator_->raise();
    insertionIndicator_->show();
}

void ScriptLineListView::remeasureRealisedRows()
{
    bool changed = false;
    const int width = rowWidth();
    for (auto it = realised_.cbegin(); it != realised_.cend(); ++it) {
        const int own = it.value()->row()->heightForWidth(width);
        if (own > 0)
            changed |= layout_.setMeasuredHeight(it.key(), own);
    }
    if (changed)
        layoutRows(false);
    // The row typed in grew (its text wrapped onto another row).
    keepCaretInView();
}

void ScriptLineListView::followCaret()
{
    followingCaret_ = true;
    // Once the row has taken the text's new height.
    caretInView_.schedule();
}

void ScriptLineListView::keepCaretInView()
{
    if (!followingCaret_ || layingOut_)
        return;
    auto *text = qobject_cast<ScriptTextEdit *>(QApplication::focusWidget());
    if (!text || !text->isVisible() || !viewport()->isAncestorOf(text))
        return;
    const QRect caret = text->cursorRect();
    const int top = text->viewport()->mapTo(viewport(), caret.topLeft()).y();
    // The caret's row of text whole, with a little of what is around it.
    constexpr int margin = LineListLayout::rowSpacing;
    const int page = viewport()->height();
    int by = 0;
    if (top - margin < 0)
        by = top - margin;
    else if (top + caret.height() + margin > page)
        by = std::min(top - margin, top + caret.height() + margin - page);
    if (by == 0)
        return;
    updateScrollRange();
    setScrollValue(verticalScrollBar()->value() + by);
    captureAnchor();
    layoutRows(false);
}

void ScriptLineListView::measureWhileIdle()
{
    const qsizetype near = layout_.rowAt(verticalScrollBar()->value()).value_or(0);
    if (!layout_.hasEstimatedRowsNear(near, idleMeasuringReach)) {
        idleMeasuring_.stop();
        return;
    }
    if (layout_.measureSome(idleMeasuringBudget, near, idleMeasuringReach)) {
        updateScrollRange();
        restoreAnchor();
        placeRows(false);
    }
    if (!layout_.hasEstimatedRowsNear(near, idleMeasuringReach))
        idleMeasuring_.stop();
}

void ScriptLineListView::scrollToLine(const QUuid &lineId)
{
    std::optional<qsizetype> index = layout_.indexOf(lineId);
    if (!index) {
        // A line added in this same turn.
        refresh();
        index = layout_.indexOf(lineId);
    }
    if (!index)
        return;
    layout_.measure(*index);
    const int top = layout_.rowTop(*index);
    const int bottom = top + layout_.rowHeight(*index);
    const int scroll = verticalScrollBar()->value();
    const int page = viewport()->height();
    int target = scroll;
    if (top < scroll)
        target = top - LineListLayout::rowSpacing;
    else if (bottom > scroll + page)
        target = bottom + LineListLayout::rowSpacing - page;
    if (target == scroll)
        return;
    updateScrollRange();
    setScrollValue(target);
    captureAnchor();
    // The line scrolled to keeps its place while the rows around it, perhaps
    // only estimated so far, are measured.
    if (!pinnedToEnd_) {
        anchorLineId_ = lineId;
        anchorOffset_ = top - verticalScrollBar()->value();
    }
    layoutRows(false);
}

QMenu *ScriptLineListView::makeLineContextMenu(const QUuid &lineId, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("lineContextMenu"));
    ProjectController &store = model_.store();
    const QPointer<ProjectController> controller(&store);
    menu->addAction(tr("Duplicate line"), this, [controller, lineId] {
        if (controller)
            controller->duplicateLine(lineId);
    });
    menu->addSeparator();
    if (const std::optional<ProjectLine> line = store.line(lineId)) {
        if (store.directionAudioURL(*line))
            menu->addAction(tr("Delete direction audio"), this, [controller, lineId] {
                if (controller)
                    controller->deleteDirectionAudio(lineId);
            });
        if (store.generatedAudioURL(*line))
            menu->addAction(tr("Delete generated audio"), this, [controller, lineId] {
                if (controller)
                    controller->deleteGeneratedAudio(lineId);
            });
    }
    menu->addSeparator();
    menu->addAction(tr("Delete line"), this, [controller, lineId] {
        if (controller)
            controller->deleteLine(lineId);
    });
    return menu;
}

void ScriptLineListView::applyBackground()
{
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Window, AppPalette::editorBackground().resolved(palette()));
    viewport()->setPalette(colours);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

void ScriptLineListView::updateAddLineButton()
{
    const double scale = uiScale();
    addLineButton_->setFont(designFont(12, scale));
    const int iconPoints = int(std::lround(13 * scale));
    addLineButton_->setIcon(QIcon(SymbolIcons::tinted(u"plus.circle", iconPoints,
                                                      AppPalette::labelColor(AppPalette::LabelLevel::Secondary, palette()),
                                                      devicePixelRatioF())));
    addLineButton_->setIconSize(QSize(iconPoints, iconPoints));
    // Plain: no bezel, 16 points above and below the label. The label's
    // colour goes in the sheet too: a sheet keeps the palette of the moment
    // it was applied, so a colour set beside it would miss a theme change.
    const QColor label = AppPalette::labelColor(AppPalette::LabelLevel::Secondary, palette());
    addLineButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                                 "padding-top: 16px; padding-bottom: 16px; color: rgba(%1, %2, %3, %4); }")
                                      .arg(label.red())
                                      .arg(label.green())
                                      .arg(label.blue())
                                      .arg(label.alphaF(), 0, 'f', 3));
    const int buttonHeight = addLineButton_->sizeHint().height();
    layout_.setFooterHeight(buttonHeight);
}

// ---- Events

bool ScriptLineListView::event(QEvent *event)
{
    // Tab and Shift-Tab move the selection instead of the focus.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && handleKey(key))
            return true;
    }
    return QAbstractScrollArea::event(event);
}

bool ScriptLineListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A click between rows gives the list the keyboard.
        setFocus(Qt::MouseFocusReason);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool ScriptLineListView::eventFilter(QObject *watched, QEvent *event)
{
    // A realised row changed its own height (its text wrapped anew, its
    // audio appeared).
    if (event->type() == QEvent::LayoutRequest && qobject_cast<LineRowSlot *>(watched))
        remeasure_.schedule();
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool ScriptLineListView::handleKey(QKeyEvent *event)
{
    using Key = ScriptEditorModel::ListKey;
    std::optional<Key> key;
    Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        key = Key::Space;
        break;
    case Qt::Key_S:
        // With Caps Lock on the key types "S" without Shift: no spot then.
        if (!(modifiers & Qt::ShiftModifier) && event->text() == QStringLiteral("S"))
            break;
        key = Key::S;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = Key::Return;
        break;
    case Qt::Key_Tab:
        key = Key::Tab;
        break;
    case Qt::Key_Backtab:
        key = Key::Tab;
        modifiers |= Qt::ShiftModifier;
        break;
    case Qt::Key_Up:
        key = Key::Up;
        break;
    case Qt::Key_Down:
        key = Key::Down;
        break;
    default:
        break;
    }
    if (!key)
        return false;
    // Space and "s" act once per press; the others repeat while held.
    if (event->isAutoRepeat() && (*key == Key::Space || *key == Key::S))
        return false;
    return model_.handleListKey(*key, modifiers);
}

void ScriptLineListView::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Not the list's now: passed on, never scrolled by.
        event->ignore();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ScriptLineListView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    model_.setScriptAreaFocused(true);
}

void ScriptLineListView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    model_.setScriptAreaFocused(false);
}

void ScriptLineListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows(false);
}

void ScriptLineListView::scrollContentsBy(int, int)
{
    // Rows are placed, not the viewport's pixels moved: rows leaving are
    // re-pointed at the rows coming in.
    if (adjustingScroll_ || layingOut_)
        return;
    // The user scrolled: the caret is no longer followed.
    followingCaret_ = false;
    captureAnchor();
    layoutRows(false);
}

void ScriptLineListView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyBackground();
        updateAddLineButton();
    }
}

void ScriptLineListView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    refresh();
    model_.restoreLineListFocus();
}

} // namespace quillora
