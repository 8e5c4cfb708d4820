/*
 * A list view over `VoiceListModel` whose private delegate paints voice rows and the player strip
 * through `VoiceRowPainter`, and whose mouse handling turns a point into a voice id and a row
 * part. Hover and press targets are kept in the view: hover reaches the painting through
 * `hoverOf`, and a matching press and release becomes one of the sheet's row callbacks. While a
 * preview loads, a 50 ms timer repaints the loading voice's row, and `spinnerClock_` gives the
 * spinner's phase. On a model reset the view lays the new rows out at once and restores the scroll
 * value taken just before the reset.
 */
#include "voices/VoiceListView.h"

#include "voices/VoiceListModel.h"

#include <QAbstractItemDelegate>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

namespace quillora {

namespace {

// Paints the rows from the model's state and the view's pointer state.
class VoiceRowDelegate final : public QAbstractItemDelegate {
public:
    // The two row heights are measured once and rounded up to whole pixels, so `sizeHint`, which
    // is asked for every row, only picks one of them. The view owns the delegate as its parent.
    VoiceRowDelegate(VoiceListView &view, VoiceListModel &model) : QAbstractItemDelegate(&view), view_(view), model_(model)
    {
        voiceHeight_ = int(std::ceil(VoiceRowPainter::voiceRowHeight()));
        playerHeight_ = int(std::ceil(VoiceRowPainter::inlinePlayerHeight()));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        // Ignores indexes the model no longer has.
        if (row < 0 || row >= model_.rowCount())
            return;
        const VoiceListItem &listed = model_.item(row);
        if (listed.kind == VoiceListItem::Kind::Player) {
            VoiceRowPainter::paintInlinePlayer(*painter, option.rect, model_.playerState(row), option.palette);
            return;
        }
        // Voice rows combine the model's row state with the view's hover state and spinner phase.
        VoiceRowPainter::paintVoiceRow(*painter, option.rect, model_.rowState(row), view_.hoverOf(listed.voice.id),
                                       option.palette, view_.spinnerPhase());
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Asked for every listed row at each layout: read the item directly.
        const bool player = index.row() >= 0 && index.row() < model_.rowCount()
            && model_.item(index.row()).kind == VoiceListItem::Kind::Player;
        // The width follows the view; only the height varies, with one value for voice rows and
        // another for the player strip.
        return QSize(option.rect.width(), player ? playerHeight_ : voiceHeight_);
    }

private:
    VoiceListView &view_;
    VoiceListModel &model_;
    int voiceHeight_;
    int playerHeight_;
};

// 50 ms ticks are twenty spinner repaints a second, and the spinner turns once a second.
constexpr std::chrono::milliseconds spinnerInterval{50};
constexpr double spinnerTurnSeconds = 1.0;

} // namespace

VoiceListView::VoiceListView(ChooseVoiceSheetState &sheet, QWidget *parent)
    : QListView(parent), sheet_(sheet), model_(new VoiceListModel(sheet, this))
{
    setModel(model_);
    setItemDelegate(new VoiceRowDelegate(*this, *model_));
    // No selection and no editing: selection lives in the sheet.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolls by pixels, since rows are not all the same height, as `setUniformItemSizes(false)`
    // states for the layout.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Tracking delivers moves without a pressed button, which hover needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setUniformItemSizes(false);
    // One scroll step moves 24 pixels.
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);

    // The value is taken before the reset. After the reset the scroll bar clamps it to the new
    // range, so a shorter list stops at its bottom.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { keptScrollValue_ = verticalScrollBar()->value(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Lay the new list out now, so the scroll position can be kept.
        doItemsLayout();
        verticalScrollBar()->setValue(keptScrollValue_);
        // The hovered row may be gone or elsewhere after the reset.
        setHovered(std::nullopt);
    });

    spinnerTimer_.setInterval(spinnerInterval);
    // Each tick repaints only the loading voice's row.
    connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
        if (const std::optional<QString> &loading = sheet_.vm().loadingPreviewID())
            repaintVoice(*loading);
    });
    connect(&sheet_.vm(), &ChooseVoiceModel::loadingPreviewIDChanged, this, &VoiceListView::followLoading);
    // Picks up a preview that is already loading when the view is made.
    followLoading();
}

QRect VoiceListView::rowRect(const QString &voiceID) const
{
    const int row = model_->rowOfVoice(voiceID);
    // Empty for a voice with no row; player rows are never found, because `rowOfVoice` maps voice
    // rows only.
    return row < 0 ? QRect() : visualRect(model_->index(row));
}

QPoint VoiceListView::partCentre(const QString &voiceID, VoiceRowPart part) const
{
    const QRect rect = rowRect(voiceID);
    // A voice with no row gives the default point (0, 0).
    if (rect.isEmpty())
        return {};
    const VoiceRowButtons buttons = voiceRowButtons(rect.width(), rect.height());
    QPointF centre;
    switch (part) {
    case VoiceRowPart::SelectionBox:
        centre = buttons.selectionBox.center();
        break;
    case VoiceRowPart::Star:
        centre = buttons.star.center();
        break;
    case VoiceRowPart::Preview:
        centre = buttons.preview.center();
        break;
    case VoiceRowPart::Row:
        // For the row itself: a point 20 pixels into the Voice column, at mid-height.
        centre = QPointF(column(chooserColumns(rect.width()), ChooserColumnIndex::Voice).x + 20, rect.height() / 2.0);
        break;
    }
    // The button centres are in row coordinates; the row's top-left turns them into viewport
    // coordinates.
    return rect.topLeft() + centre.toPoint();
}

VoiceRowPainter::Hover VoiceListView::hoverOf(const QString &voiceID) const
{
    VoiceRowPainter::Hover hover;
    // Only the hovered voice gets flags. `row` is set for any part, while `star` and `play` are
    // set for their own part alone.
    if (hovered_ && hovered_->voiceID == voiceID) {
        hover.row = true;
        hover.star = hovered_->part == VoiceRowPart::Star;
        hover.play = hovered_->part == VoiceRowPart::Preview;
    }
    return hover;
}

double VoiceListView::spinnerPhase() const
{
    // Phase 0 until the first load starts the clock.
    if (!spinnerClock_.isValid())
        return 0;
    const double seconds = double(spinnerClock_.elapsed()) / 1000.0;
    // The spinner's turns as a fraction in [0, 1); example: 2.3 seconds at one second a turn gives
    // 0.3.
    return std::fmod(seconds / spinnerTurnSeconds, 1.0);
}

std::optional<VoiceListView::Target> VoiceListView::targetAt(QPoint position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    const VoiceListItem &listed = model_->item(index.row());
    // The player strip and the space below the last row give no target, so they take no hover or
    // clicks.
    if (listed.kind != VoiceListItem::Kind::Voice)
        return std::nullopt;
    const QRect rect = visualRect(index);
    // The row's dimmed state goes to `voiceRowPartAt` together with the point in row coordinates.
    const bool dimmed = model_->rowState(index.row()).dimmed;
    return Target{listed.voice.id,
                  voiceRowPartAt(rect.width(), rect.height(), QPointF(position - rect.topLeft()), dimmed)};
}

void VoiceListView::setHovered(const std::optional<Target> &target)
{
    // The same voice and part does nothing. Otherwise the old row repaints, and the new row
    // repaints only when it is another voice, since a move between parts of one row is covered by
    // the first repaint.
    if (hovered_ == target)
        return;
    const std::optional<Target> previous = hovered_;
    hovered_ = target;
    if (previous)
        repaintVoice(previous->voiceID);
    if (target && (!previous || previous->voiceID != target->voiceID))
        repaintVoice(target->voiceID);
}

void VoiceListView::repaintVoice(const QString &voiceID)
{
    const QRect rect = rowRect(voiceID);
    // Only the row's own rectangle is updated, and nothing when the voice has no row.
    if (!rect.isEmpty())
        viewport()->update(rect);
}

void VoiceListView::followLoading()
{
    if (sheet_.vm().loadingPreviewID()) {
        // Restarted each time a load begins, so the spinner starts at phase 0; `QTimer::start`
        // also restarts a running timer.
        spinnerClock_.start();
        spinnerTimer_.start();
    } else {
        spinnerTimer_.stop();
    }
}

void VoiceListView::mouseMoveEvent(QMouseEvent *event)
{
    // QListView's own move handling is not called.
    setHovered(targetAt(event->position().toPoint()));
    event->accept();
}

void VoiceListView::mousePressEvent(QMouseEvent *event)
{
    // The list keeps no selection or current item of its own: a click is
    // a row callback, run when the button goes up over the same target.
    pressed_ = event->button() == Qt::LeftButton ? targetAt(event->position().toPoint()) : std::nullopt;
    event->accept();
}

void VoiceListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared first, so every release disarms the press whatever follows. The callback runs only
    // for a left release over the same voice and part; pressing the star and releasing over the
    // preview button does nothing.
    const std::optional<Target> pressed = std::exchange(pressed_, std::nullopt);
    event->accept();
    if (!pressed || event->button() != Qt::LeftButton || targetAt(event->position().toPoint()) != pressed)
        return;
    switch (pressed->part) {
    case VoiceRowPart::Row:
        sheet_.select(pressed->voiceID);
        break;
    case VoiceRowPart::SelectionBox:
        sheet_.toggleSelect(pressed->voiceID);
        break;
    case VoiceRowPart::Star:
        sheet_.toggleStar(pressed->voiceID);
        break;
    case VoiceRowPart::Preview:
        sheet_.togglePlay(pressed->voiceID);
        break;
    }
}

void VoiceListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // No double-click action: the second press is a press like the first.
    mousePressEvent(event);
}

void VoiceListView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp:
        // Page and Home/End keys drive the scroll bar directly, since the view has no current item
        // to move.
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        // The arrows, Space, Return and Escape are the sheet's.
        event->ignore();
        return;
    }
    event->accept();
}

bool VoiceListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Leave:
        // The pointer leaving the viewport clears the hover.
        setHovered(std::nullopt);
        break;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const std::optional<Target> target = targetAt(help->pos());
        QString text;
        if (target && target->part == VoiceRowPart::Preview)
            text = previewButtonToolTip(model_->rowState(model_->rowOfVoice(target->voiceID)));
        // An empty text hides any tooltip that is showing.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        // Handled here, so QListView's own item tooltips never appear.
        return true;
    }
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

} // namespace quillora
