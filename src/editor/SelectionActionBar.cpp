/*
 * Shows the actions for the selected script lines: play all, counts, generate, delivery tips,
 * drag-out of audio, spot mode and spot in DAW. Every change it watches (selection, project,
 * generation queue, DAW connection, playback, UI scale, palette, spot mode) goes through
 * scheduleRefresh into one queued refreshNow. refreshNow reads SelectionActionBarState from the
 * model, restyles each chip and records in wanted_ which items show. The items are placed by hand
 * rather than by a layout: arrange packs them into rows that wrap at the bar's width, with leading
 * items at the left and the rest flush right, and the bar's height follows those rows through
 * heightForWidth and a minimum height. The delivery tips popover opens and closes with the
 * editor's showDeliveryTips flag.
 */
#include "editor/SelectionActionBar.h"

#include "daw/DAWManager.h"
#include "document/LineGenerationQueue.h"
#include "document/ProjectController.h"
#include "editor/MultiFileDragSourceView.h"
#include "editor/PaletteChip.h"
#include "editor/ScriptEditorModel.h"
#include "editor/ScriptEditorSheets.h"
#include "editor/TagPaletteState.h"
#include "ui/AppPalette.h"
#include "ui/SegmentedControl.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillora {

SelectionActionBar::SelectionActionBar(ScriptEditorModel &editor, QWidget *parent)
    : QWidget(parent), editor_(editor), model_(editor, this),
      playAll_(new PaletteChip(QStringLiteral("playAllButton"), tr("Play All"), this)),
      counts_(makePlainTextLabel(QString(), this)),
      generate_(new PaletteChip(QStringLiteral("generateSelectionButton"), tr("Generate"), this)),
      deliveryTips_(new PaletteChip(QStringLiteral("deliveryTipsButton"), tr("Delivery Tips"), this)),
      dragOut_(new MultiFileDragSourceView([this] { return model_.selectionDragFileURLs(); }, this)),
      dragOutChip_(new PaletteChip(QStringLiteral("selectionDragOutChip"), tr("Drag selected audio"), dragOut_)),
      spotMode_(new SegmentedControl({tr("Continuous"), tr("Individual")}, this)),
      spot_(new PaletteChip(QStringLiteral("spotInDAWButton"), tr("Spot in DAW"), this))
{
    nameControl(this, QStringLiteral("selectionActionBarContent"), tr("Selected lines"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Items wrap, so the height depends on the width; heightForWidth gives the parent layout that
    // height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    nameControl(counts_, QStringLiteral("selectionCounts"), tr("Selected and generated lines"));
    nameControl(dragOut_, QStringLiteral("selectionDragOut"), tr("Drag selected audio"));
    auto *dragLayout = new QHBoxLayout(dragOut_);
    dragLayout->setContentsMargins(0, 0, 0, 0);
    dragLayout->addWidget(dragOutChip_);
    // The whole capsule is the drag source's: the chip only draws.
    dragOutChip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragOut_->setCursor(Qt::OpenHandCursor);

    nameControl(spotMode_, QStringLiteral("spotModePicker"), tr("Spot output"));
    spotMode_->setToolTip(tr("Choose whether selected lines spot as one continuous clip or individual clips"));
    // Each segment gets its own name and takes no keyboard focus.
    for (auto [index, name] : {std::pair{0, "spotModeContinuous"}, std::pair{1, "spotModeIndividual"}}) {
        QAbstractButton *segment = spotMode_->segment(index);
        nameControl(segment, QString::fromLatin1(name), segment->text());
        segment->setFocusPolicy(Qt::NoFocus);
    }
    connect(spotMode_, &SegmentedControl::activated, this, [this](int index) {
        // The mode is set through a static call on SelectionActionBarModel, not through this bar's
        // model; the bar then refreshes at once rather than waiting for the queued refresh.
        SelectionActionBarModel::setSpotModeIndividual(index == 1);
        refreshNow();
    });

    connect(playAll_, &QAbstractButton::clicked, this, [this] {
        // Refreshed at once so the chip's label follows the click; the playback's own changed
        // signal also schedules a refresh.
        model_.togglePlayAll();
        refreshNow();
    });
    connect(generate_, &QAbstractButton::clicked, this, [this] {
        // A click on the chip while it shows the indicator does nothing.
        if (model_.state().generate == SelectionActionBarState::Generate::Button)
            model_.generateSelection();
    });
    connect(deliveryTips_, &QAbstractButton::clicked, this,
            [this] { editor_.setShowDeliveryTips(!editor_.showDeliveryTips()); });
    connect(&editor_, &ScriptEditorModel::showDeliveryTipsChanged, this, &SelectionActionBar::presentDeliveryTips);
    connect(spot_, &QAbstractButton::clicked, this, [this] { model_.spotSelection(); });

    ProjectController &store = editor_.store();
    for (auto signal : {&ProjectController::selectedLineIdsChanged, &ProjectController::projectChanged})
        connect(&store, signal, this, &SelectionActionBar::scheduleRefresh);
    connect(&editor_.generationQueue(), &LineGenerationQueue::isActiveChanged, this,
            &SelectionActionBar::scheduleRefresh);
    connect(&editor_.dawManager(), &DAWManager::connectedDAWChanged, this, &SelectionActionBar::scheduleRefresh);
    // Play All / Stop follows the playback however it started or ended.
    connect(&editor_.playback(), &ScriptEditorPlayback::changed, this, &SelectionActionBar::scheduleRefresh);
    connect(&UiScale::shared(), &UiScale::changed, this, &SelectionActionBar::scheduleRefresh);
    connect(&editor_, &ScriptEditorModel::multiLineSpotOutputModeChanged, this, &SelectionActionBar::scheduleRefresh);
    // The first refresh runs at once, so the bar has its state and its look before it is first
    // shown.
    refreshNow();
}

void SelectionActionBar::scheduleRefresh()
{
    // Any number of signals in one turn lead to a single refresh; refreshNow clears the flag.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // Queued, so it runs on a later event-loop turn rather than inside the signal that asked for
    // it.
    QMetaObject::invokeMethod(this, [this] { refreshNow(); }, Qt::QueuedConnection);
}

void SelectionActionBar::applyScale()
{
    // applyScale runs on every refresh, so every look follows the current scale and palette.
    const double scale = UiScale::shared().value();
    const QPalette &colours = palette();
    const QColor accent = AppPalette::accent();

    PaletteChip::Look capsule;
    capsule.shape = PaletteChip::Shape::Capsule;
    capsule.borderWidth = 0.5;
    capsule.paddingX = 12;
    capsule.paddingY = 6;

    // The symbol on a 26-point disc, the label 86 points × the scale wide
    // from the leading edge, padded 4 there and 14 at the trailing edge.
    PaletteChip::Look play = capsule;
    play.symbolColor = accent;
    play.paddingX = 4;
    play.paddingY = 4;
    // The 18 is the two paddings of 4 and 14; for example, at scale 1.5 the width is 129 + 18 =
    // 147.
    play.fixedWidth = 86 * scale + 18;
    play.contentLeading = true;
    play.symbolDisc = 26;
    play.gap = 8;
    playAll_->setLook(play);
    playAll_->setFonts(designFont(13, scale, QFont::Medium));

    counts_->setFont(designFont(11, scale));
    QPalette secondary = counts_->palette();
    secondary.setColor(QPalette::WindowText, AppPalette::labelColor(AppPalette::LabelLevel::Secondary, colours));
    counts_->setPalette(secondary);

    generate_->setFonts(designFont(12, scale, QFont::Medium));

    PaletteChip::Look tips = capsule;
    tips.symbolColor = accent;
    tips.castsShadow = true;
    deliveryTips_->setLook(tips);
    deliveryTips_->setSymbol(QStringLiteral("lightbulb"), 11 * scale);
    deliveryTips_->setFonts(designFont(12, scale, QFont::Medium));

    PaletteChip::Look drag = capsule;
    drag.symbolColor = accent;
    drag.castsShadow = true;
    dragOutChip_->setLook(drag);
    dragOutChip_->setSymbol(QStringLiteral("hand.raised.fill"), 12 * scale);

    PaletteChip::Look spot = capsule;
    spot.symbolColor = accent;
    spot.castsShadow = true;
    spot_->setLook(spot);
    spot_->setSymbol(QStringLiteral("bolt.fill"), 11 * scale);
    spot_->setFonts(designFont(12, scale, QFont::Medium));
    spot_->setText(tr("Spot in DAW"));

    // Its width is fixed points, only its fonts follow the scale, unless
    // the segments' titles at a larger scale need more.
    int segments = 0;
    for (int index = 0; index < spotMode_->count(); ++index) {
        spotMode_->segment(index)->setFont(designFont(11, scale));
        segments += spotMode_->segment(index)->sizeHint().width();
    }
    // For example, segments asking 80 and 95 sum to 175, so the picker takes 190; if a larger
    // scale makes them ask 110 and 120, it takes 230.
    spotMode_->setFixedWidth(std::max(190, segments));
}

void SelectionActionBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The label colours are worked out from the palette when drawn up.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

void SelectionActionBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The rows are worked out again for the new width.
    placeItems();
}

void SelectionActionBar::placeItems()
{
    // The rows' height is the least the bar takes: a row outside it could
    // be neither seen nor clicked, whatever the editor's layout offers.
    const int needed = arrange(width(), true);
    // The minimum height is set only when it has changed.
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
}

bool SelectionActionBar::event(QEvent *event)
{
    // An item's size changed (its text, its font): the rows are worked out
    // again, and the editor learns the height they now take.
    if (event->type() == QEvent::LayoutRequest) {
        // updateGeometry tells the parent that the hints have changed; the event is consumed here.
        updateGeometry();
        placeItems();
        return true;
    }
    return QWidget::event(event);
}

void SelectionActionBar::showWanted()
{
    // Visibility is applied from wanted_ in a single pass, and the rows are then placed for the
    // items now shown.
    for (auto wanted = wanted_.cbegin(); wanted != wanted_.cend(); ++wanted)
        wanted.key()->setVisible(wanted.value());
    updateGeometry();
    placeItems();
}

namespace {

// An item's size in a row: what it asks for, within the least and the most
// it may be (the spot mode picker's width is fixed).
QSize itemSize(const QWidget *item)
{
    // For example, a hint of 60×20 with a minimum of 80×0 gives 80×20.
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

} // namespace

QList<QWidget *> SelectionActionBar::shownItems() const
{
    QList<QWidget *> items;
    // This is the order of the items along a row, before any right-to-left mirroring.
    for (QWidget *item : {static_cast<QWidget *>(playAll_), static_cast<QWidget *>(counts_),
                          static_cast<QWidget *>(generate_), static_cast<QWidget *>(deliveryTips_),
                          static_cast<QWidget *>(dragOut_), static_cast<QWidget *>(spotMode_),
                          static_cast<QWidget *>(spot_)})
        if (wanted_.value(item, true))
            items.append(item);
    return items;
}

int SelectionActionBar::itemSpacing() const
{
    // At least 6 pixels, whatever the style reports.
    return std::max(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this), 6);
}

int SelectionActionBar::arrange(int width, bool place) const
{
    const int spacing = itemSpacing();
    // The first three items are placed from the left edge; the rest are packed against the right
    // edge.
    const auto leading = [this](const QWidget *item) { return item == playAll_ || item == counts_ || item == generate_; };
    // The room before the first of the trailing items after the tips.
    const auto gapBefore = [&](const QWidget *item, const QWidget *previous) {
        // For example, with a spacing of 6, the item after the tips gets 22 before it and every
        // other item gets 6.
        return spacing + (previous == deliveryTips_ && item != deliveryTips_ ? 16 : 0);
    };
    QList<QList<QWidget *>> rows{{}};
    int used = 0;
    for (QWidget *item : shownItems()) {
        const int wide = itemSize(item).width();
        QList<QWidget *> &row = rows.last();
        // The first item of a row takes only its own width, so a row never starts with a gap.
        const int needed = row.isEmpty() ? wide : used + gapBefore(item, row.last()) + wide;
        // An item wraps only when its row already holds one, so a single item wider than the bar
        // still gets a row to itself. For example, at width 300, items of 100, 100 and 120 with
        // spacing 6 need 100, 206 and then 332, so the third starts a second row.
        if (!row.isEmpty() && needed > width) {
            rows.append({item});
            used = wide;
        } else {
            row.append(item);
            used = needed;
        }
    }
    int top = 0;
    for (const QList<QWidget *> &row : std::as_const(rows)) {
        if (row.isEmpty())
            continue;
        int tall = 0;
        for (const QWidget *item : row)
            tall = std::max(tall, itemSize(item).height());
        if (place) {
            int left = 0;
            int trailingWidth = 0;
            const QWidget *previous = nullptr;
            for (const QWidget *item : row) {
                // Only gaps between two trailing items count, so the total is exactly the width of
                // the trailing block.
                if (!leading(item))
                    trailingWidth += (previous && !leading(previous) ? gapBefore(item, previous) : 0)
                        + itemSize(item).width();
                previous = item;
            }
            // The trailing block ends flush with the right edge.
            int right = width - trailingWidth;
            previous = nullptr;
            for (QWidget *item : row) {
                const QSize hint = itemSize(item);
                // Clamped to the bar's width, so a wide item does not run past it.
                const int wide = std::min(hint.width(), width);
                int x = 0;
                if (leading(item)) {
                    x = left + (previous ? gapBefore(item, previous) : 0);
                    left = x + wide;
                } else {
                    x = right + (previous && !leading(previous) ? gapBefore(item, previous) : 0);
                    right = x + wide;
                }
                // Each item is centred vertically in its row, whose height is that of its tallest
                // item.
                const QRect area(x, top + (tall - hint.height()) / 2, wide, hint.height());
                // visualRect mirrors the area in a right-to-left layout, so the leading items go
                // to the right there.
                item->setGeometry(QStyle::visualRect(layoutDirection(), rect(), area));
                previous = item;
            }
        }
        top += tall + spacing;
    }
    // The rows' total height without the spacing added after the last row; 0 when nothing is
    // shown.
    return std::max(top - spacing, 0);
}

QSize SelectionActionBar::sizeHint() const
{
    int wide = 0;
    int tall = 0;
    for (const QWidget *item : shownItems()) {
        // Every item on one row with a spacing after each, plus 16 for the extra gap after the
        // tips.
        wide += itemSize(item).width() + itemSpacing();
        tall = std::max(tall, itemSize(item).height());
    }
    return QSize(wide + 16, tall);
}

QSize SelectionActionBar::minimumSizeHint() const
{
    // The narrowest the bar can be is its widest item, since each item may take a row of its own.
    int wide = 0;
    int tall = 0;
    for (const QWidget *item : shownItems()) {
        wide = std::max(wide, itemSize(item).width());
        tall = std::max(tall, itemSize(item).height());
    }
    return QSize(wide, tall);
}

int SelectionActionBar::heightForWidth(int width) const
{
    // The same packing as placement, but nothing is moved.
    return arrange(width, false);
}

void SelectionActionBar::refreshNow()
{
    // Cleared first, so a refresh asked for during this one is queued anew.
    refreshPending_ = false;
    applyScale();
    const SelectionActionBarState state = model_.state();
    const double scale = UiScale::shared().value();

    // Its symbol, text and help are set only while it is shown.
    wanted_[playAll_] = state.showsPlayAll;
    if (state.showsPlayAll) {
        playAll_->setSymbol(state.playAllSymbol, 10 * scale);
        playAll_->setText(state.playAllText);
        playAll_->setAccessibleName(state.playAllAccessibleName);
        playAll_->setToolTip(state.playAllHelp);
    }

    wanted_[counts_] = state.countsText.has_value();
    counts_->setText(state.countsText.value_or(QString()));

    wanted_[generate_] = state.generate != SelectionActionBarState::Generate::None;
    PaletteChip::Look generate;
    generate.paddingX = 14;
    generate.paddingY = 6;
    generate.textColor = Qt::white;
    generate.symbolColor = Qt::white;
    // In the indicator state the chip spins with no symbol, a 60% accent fill and an arrow cursor,
    // and the click handler ignores it.
    const bool indicator = state.generate == SelectionActionBarState::Generate::Indicator;
    generate.gap = indicator ? 6 : 4;
    generate.border = Qt::transparent;
    QColor fill = AppPalette::accent();
    if (indicator)
        fill.setAlphaF(0.6f);
    generate.fill = fill;
    generate_->setLook(generate);
    generate_->setSymbol(indicator ? QString() : state.generateSymbol, 10 * scale);
    generate_->setSpinning(indicator);
    generate_->setText(state.generateText);
    generate_->setAccessibleName(state.generateText);
    generate_->setCursor(indicator ? Qt::ArrowCursor : Qt::PointingHandCursor);

    wanted_[deliveryTips_] = state.showsDeliveryTips;
    // The tips text is read from the store rather than from the state.
    deliveryTips_->setText(TagPaletteState::deliveryTipsButtonText(editor_.store()));

    wanted_[dragOut_] = state.showsDragOut;
    dragOut_->setToolTip(state.dragOutHelp);
    wanted_[spotMode_] = state.showsSpotModePicker;
    spotMode_->setCurrentIndex(state.spotModeIsIndividual ? 1 : 0);

    spot_->setEnabled(state.spotEnabled);
    spot_->setDimmed(state.spotDimmed);
    spot_->setToolTip(state.spotHelp);
    PaletteChip::Look spotLook;
    spotLook.shape = PaletteChip::Shape::Capsule;
    spotLook.paddingX = 12;
    spotLook.paddingY = 6;
    spotLook.symbolColor = AppPalette::accent();
    spotLook.castsShadow = true;
    // The dimmed state draws the label in the secondary colour.
    spotLook.textColor = AppPalette::labelColor(
        state.spotDimmed ? AppPalette::LabelLevel::Secondary : AppPalette::LabelLevel::Primary, palette());
    spot_->setLook(spotLook);
    // All visibilities are applied together, and then the rows are placed.
    showWanted();

    // The model is told on every refresh, whatever triggered it.
    model_.selectionMayHaveChanged();
}

} // namespace quillora

namespace quillora {

SelectionActionBar::~SelectionActionBar()
{
    // An open popover goes with its button: that is no close by the user.
    if (deliveryTipsPopover_)
        disconnect(deliveryTipsPopover_, nullptr, this, nullptr);
}

void SelectionActionBar::presentDeliveryTips()
{
    if (!editor_.showDeliveryTips()) {
        // exchange clears the member before the popover closes, so a later destroyed signal finds
        // nothing to reset.
        if (QPointer<QWidget> open = std::exchange(deliveryTipsPopover_, nullptr))
            open->close();
        return;
    }
    const auto &show = ScriptEditorSheets::shared().showDeliveryTips;
    // Nothing is done when a popover is already open or there is no sheet to show one with.
    if (deliveryTipsPopover_ || !show)
        return;
    deliveryTipsPopover_ = show(deliveryTips_, TagPaletteState::deliveryTipsModel(editor_.store()));
    if (!deliveryTipsPopover_) {
        // No popover appeared, so the flag is reset and the next click tries again.
        editor_.setShowDeliveryTips(false);
        return;
    }
    // Closed by the user (its button, Escape, a click elsewhere): the button
    // opens it afresh next time.
    connect(deliveryTipsPopover_, &QObject::destroyed, this, [this] {
        deliveryTipsPopover_ = nullptr;
        editor_.setShowDeliveryTips(false);
    });
}

} // namespace quillora
