/*
 * A toolbar row of tabs: a jump menu, previous and next buttons, a horizontally scrolling row of
 * ScriptTabChip widgets followed by a New Tab button, a divider, and a pill showing the connected
 * DAW. Document and editor-model signals schedule refresh(), which reconciles chips with the
 * project's tabs by id, reports the chip row's width to the model and asks it whether the row
 * overflows the viewport. The model answers through tabStripOverflowsChanged, and applyOverflow
 * switches to or from the compact form. Edge fades, scrolling to the active tab and the drag
 * insertion indicator follow the scroll bar, the viewport's size and positions computed by the
 * model.
 */
#include "editor/ScriptTabStrip.h"

#include "daw/DAWManager.h"
#include "document/ProjectController.h"
#include "editor/DividerLine.h"
#include "editor/InsertionIndicator.h"
#include "editor/ScriptEditorModel.h"
#include "editor/ScriptTabChip.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"

#include <QActionGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace quillora {

namespace {

// Width and height in pixels of every icon button made by makeIconButton.
constexpr int controlSide = 26;

// Returns a copy with only the alpha replaced.
QColor stripColorAt(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Over an edge of the scrolling row where chips go on out of view: the strip's
// background fading in towards the edge, so that a chip cut there fades out
// rather than ending in half a letter beside the arrow.
class EdgeFade final : public QWidget {
public:
    // Pixels each fade covers at its edge of the viewport.
    static constexpr int fadeWidth = 18;

    EdgeFade(Qt::Edge edge, QWidget *viewport) : QWidget(viewport), edge_(edge)
    {
        // Mouse events pass through, so a chip under the fade still takes clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(edge == Qt::LeftEdge ? QStringLiteral("tabsLeftFade") : QStringLiteral("tabsRightFade"));
        // Hidden until placeEdgeFades finds chips beyond that edge.
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Resolved against the palette the same way as the strip's own background, so the solid
        // end matches it exactly.
        const QColor solid = AppPalette::toolbarBackground().resolved(palette());
        QColor clear = solid;
        clear.setAlpha(0);
        QLinearGradient gradient(QPointF(0, 0), QPointF(this->width(), 0));
        // The gradient runs left to right: the left fade is solid at x = 0 and clear at its right
        // end, the right fade the reverse, so both are opaque at the viewport's edge.
        gradient.setColorAt(0, edge_ == Qt::LeftEdge ? solid : clear);
        gradient.setColorAt(1, edge_ == Qt::LeftEdge ? clear : solid);
        painter.fillRect(rect(), gradient);
    }

private:
    Qt::Edge edge_;
};

} // namespace

// ---- DAWStatusPill

DAWStatusPill::DAWStatusPill(QWidget *parent) : QWidget(parent), label_(makePlainTextLabel(QString(), this))
{
    nameControl(this, QStringLiteral("dawStatusPill"), tr("DAW status"));
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    // The dot (7 points) is painted in the left margin.
    layout->setContentsMargins(10 + 7 + 6, 0, 10, 0);
    layout->addWidget(label_);
    // Starts in the disconnected state.
    setDAWName(std::nullopt);
}

void DAWStatusPill::setDAWName(const std::optional<QString> &name)
{
    // Connected exactly when a name is given; nullopt shows "No DAW detected" in the secondary
    // label colour.
    connected_ = name.has_value();
    label_->setText(name.value_or(tr("No DAW detected")));
    setAccessibleDescription(label_->text());
    applyLook();
}

void DAWStatusPill::applyLook()
{
    // The font is rebuilt on every call, so the current shared scale is read again.
    label_->setFont(designFont(11, UiScale::shared().value()));
    QPalette colours = label_->palette();
    colours.setColor(QPalette::WindowText,
                     AppPalette::labelColor(connected_ ? AppPalette::LabelLevel::Primary : AppPalette::LabelLevel::Secondary, palette()));
    label_->setPalette(colours);
    update();
}

void DAWStatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::Active, QPalette::WindowText);
    painter.setBrush(stripColorAt(primary, 0.04));
    painter.setPen(QPen(stripColorAt(primary, 0.14), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(Qt::NoPen);
    // Green when connected, grey otherwise.
    painter.setBrush(connected_ ? QColor(52, 199, 89) : QColor(142, 142, 147));
    // Centred vertically, e.g. a height of 28 gives y = 10.5.
    painter.drawEllipse(QRectF(10, (height() - 7) / 2.0, 7, 7));
}

void DAWStatusPill::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change recolours the label from the new palette.
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

// ---- ScriptTabStrip

ScriptTabStrip::ScriptTabStrip(ScriptEditorModel &model, QWidget *parent)
    : QWidget(parent), model_(model), refresh_(this, [this] { refresh(); })
{
    nameControl(this, QStringLiteral("tabBar"), tr("Tabs"));
    setFixedHeight(stripHeight);
    stripLayout_ = new QHBoxLayout(this);
    stripLayout_->setContentsMargins(8, 0, 8, 0);
    stripLayout_->setSpacing(6);

    jumpMenu_ = makeIconButton(QStringLiteral("jumpToTabMenu"), tr("Jump to a tab"), tr("Jump to a tab"));
    // The menu opens on press, and the stylesheet removes the menu arrow so the button looks like
    // the other icon buttons.
    jumpMenu_->setPopupMode(QToolButton::InstantPopup);
    jumpMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto *menu = new QMenu(jumpMenu_);
    menu->setObjectName(QStringLiteral("jumpToTabList"));
    jumpMenu_->setMenu(menu);
    // The menu is refilled each time it opens, so it always lists the current tabs.
    connect(menu, &QMenu::aboutToShow, this, &ScriptTabStrip::fillJumpMenu);

    previous_ = makeIconButton(QStringLiteral("previousTabButton"), tr("Previous Tab"),
                               tr("Previous Tab (Ctrl+Shift+[)"));
    connect(previous_, &QToolButton::clicked, this, [this] { model_.showPreviousTab(); });
    next_ = makeIconButton(QStringLiteral("nextTabButton"), tr("Next Tab"), tr("Next Tab (Ctrl+Shift+])"));
    connect(next_, &QToolButton::clicked, this, [this] { model_.showNextTab(); });
    newTab_ = makeIconButton(QStringLiteral("newTabButton"), tr("New Tab"), tr("New Tab (Ctrl+T)"));
    connect(newTab_, &QToolButton::clicked, this, [this] { model_.addTab(); });

    tabsArea_ = new QScrollArea(this);
    tabsArea_->setObjectName(QStringLiteral("tabsArea"));
    tabsArea_->setFrameShape(QFrame::NoFrame);
    tabsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabsArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its own width so it can grow past the viewport and scroll; its height is
    // set by hand to the viewport's in refresh and on every viewport resize.
    tabsArea_->setWidgetResizable(false);
    tabsArea_->setFocusPolicy(Qt::NoFocus);
    tabsArea_->viewport()->setAutoFillBackground(false);
    tabsArea_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Holds the chip row and, outside the compact form, the New Tab button after it.
    tabsContent_ = new QWidget;
    tabsContent_->setAutoFillBackground(false);
    tabsContentLayout_ = new QHBoxLayout(tabsContent_);
    tabsContentLayout_->setContentsMargins(0, 0, 0, 0);
    tabsContentLayout_->setSpacing(6);
    chipsRow_ = new QWidget(tabsContent_);
    chipsLayout_ = new QHBoxLayout(chipsRow_);
    chipsLayout_->setContentsMargins(0, 0, 0, 0);
    chipsLayout_->setSpacing(6);
    tabsContentLayout_->addWidget(chipsRow_);
    tabsContentLayout_->addWidget(newTab_);
    tabsArea_->setWidget(tabsContent_);
    // setWidget() turns the background on: the strip's own shows through.
    tabsContent_->setAutoFillBackground(false);
    // Viewport resizes and the chip row's layout requests and resizes are handled in eventFilter.
    tabsArea_->viewport()->installEventFilter(this);
    chipsRow_->installEventFilter(this);
    leftFade_ = new EdgeFade(Qt::LeftEdge, tabsArea_->viewport());
    rightFade_ = new EdgeFade(Qt::RightEdge, tabsArea_->viewport());
    QScrollBar *sideways = tabsArea_->horizontalScrollBar();
    // The fades are placed again on every scroll and whenever the range changes as chips are
    // added, removed or resized.
    connect(sideways, &QScrollBar::valueChanged, this, &ScriptTabStrip::placeEdgeFades);
    connect(sideways, &QScrollBar::rangeChanged, this, &ScriptTabStrip::placeEdgeFades);

    divider_ = new DividerLine(Qt::Vertical, this);
    divider_->setFixedHeight(28);

    dawPill_ = new DAWStatusPill(this);
    tabIndicator_ = new InsertionIndicator(QStringLiteral("tabInsertionIndicator"), this);

    stripLayout_->addWidget(jumpMenu_);
    stripLayout_->addWidget(previous_);
    // Stretch 1 gives the tabs area all spare width in the strip.
    stripLayout_->addWidget(tabsArea_, 1);
    stripLayout_->addWidget(next_);
    stripLayout_->addWidget(divider_);
    stripLayout_->addWidget(dawPill_);
    // Puts the widgets into whichever form the model reports now.
    applyOverflow();

    ProjectController &store = model.store();
    // Most signals only schedule a refresh through refresh_; the insertion indicator is placed at
    // once when a drag or its index changes.
    const auto schedule = [this] { refresh_.schedule(); };
    connect(&store, &ProjectController::projectChanged, this, schedule);
    connect(&model, &ScriptEditorModel::editingTabIdChanged, this, schedule);
    connect(&model, &ScriptEditorModel::draggingTabIdChanged, this, schedule);
    connect(&model, &ScriptEditorModel::draggingTabIdChanged, this, &ScriptTabStrip::placeTabInsertionIndicator);
    connect(&model, &ScriptEditorModel::tabInsertionIndexChanged, this, &ScriptTabStrip::placeTabInsertionIndicator);
    connect(&model, &ScriptEditorModel::lineSpringLoadedTabIdChanged, this, schedule);
    connect(&model, &ScriptEditorModel::tabStripOverflowsChanged, this, &ScriptTabStrip::applyOverflow);
    connect(&model.dawManager(), &DAWManager::connectedDAWChanged, this, &ScriptTabStrip::updateDAWStatus);
    // A scale change restyles the pill at once and schedules a refresh, in which each chip applies
    // the new scale.
    connect(&UiScale::shared(), &UiScale::changed, this, [this] {
        updateDAWStatus();
        refresh_.schedule();
    });
    // The pill text and a full refresh run directly, so the strip is correct on first show.
    updateDAWStatus();
    refresh();
}

QToolButton *ScriptTabStrip::makeIconButton(const QString &objectName, const QString &accessibleName,
                                            const QString &help)
{
    auto *button = new QToolButton(this);
    nameControl(button, objectName, accessibleName);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(controlSide, controlSide);
    return button;
}

QList<ScriptTabChip *> ScriptTabStrip::chips() const
{
    QList<ScriptTabChip *> ordered;
    // Chips in row order, as chipOrder_ last laid them out.
    for (const QUuid &id : chipOrder_)
        ordered.append(chips_.value(id));
    return ordered;
}

QHash<QUuid, QRectF> ScriptTabStrip::tabFrames() const
{
    QHash<QUuid, QRectF> frames;
    // Frames in the strip's coordinates, including chips scrolled out of view; the hash keeps no
    // order.
    for (auto it = chips_.cbegin(); it != chips_.cend(); ++it)
        frames.insert(it.key(), QRectF(it.value()->mapTo(this, QPoint(0, 0)), QSizeF(it.value()->size())));
    return frames;
}

QHash<QUuid, QRectF> ScriptTabStrip::visibleTabFrames() const
{
    const QWidget *viewport = tabsArea_->viewport();
    // The viewport's rectangle in the strip's coordinates; frames are clipped to it, so partly
    // shown chips are cut to their visible part and hidden ones are dropped.
    const QRectF shown(viewport->mapTo(this, QPoint(0, 0)), QSizeF(viewport->size()));
    QHash<QUuid, QRectF> frames = tabFrames();
    for (auto it = frames.begin(); it != frames.end();) {
        *it = it->intersected(shown);
        it = it->isEmpty() ? frames.erase(it) : std::next(it);
    }
    return frames;
}

void ScriptTabStrip::refreshNow()
{
    // Runs the refresh at once instead of scheduling it.
    refresh();
}

void ScriptTabStrip::refresh()
{
    // Chips come first so their widths are known. The content is then sized to its hint and the
    // viewport's height, and the row width is handed to the model before updateOverflow asks about
    // overflow. The strip scrolls only when the active tab changed, so a refresh does not undo the
    // user's scrolling.
    refreshChips();
    updateNavigationIcons();
    tabsContent_->adjustSize();
    tabsContent_->resize(tabsContent_->width(), tabsArea_->viewport()->height());
    model_.setTabsRowWidth(chipsRow_->sizeHint().width());
    updateOverflow();
    const std::optional<QUuid> active = model_.store().project().activeTabId;
    if (active != shownActiveTab_) {
        shownActiveTab_ = active;
        scrollToActiveTab();
    }
    placeTabInsertionIndicator();
}

void ScriptTabStrip::refreshChips()
{
    const QList<ProjectTab> &tabs = model_.store().project().tabs;
    QList<QUuid> order;
    order.reserve(tabs.size());
    for (const ProjectTab &tab : tabs)
        order.append(tab.id);

    // Chips whose tab is gone are taken out of the layout, hidden at once and deleted once control
    // returns to the event loop, so none is destroyed while an event or signal for it is still
    // being handled.
    for (auto it = chips_.begin(); it != chips_.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        chipsLayout_->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = chips_.erase(it);
    }
    // New tabs get a chip; an existing one is kept, with any rename in progress.
    for (const QUuid &id : order) {
        if (!chips_.contains(id))
            chips_.insert(id, new ScriptTabChip(model_, id, chipsRow_));
    }
    // E.g. order [A, B, C] becoming [B, A, C]: every chip is removed and added back in the new
    // order. A new chip also makes the order differ, so this is where it is placed and shown.
    if (order != chipOrder_) {
        // Chips keep their identity (and a rename field its text) when tabs
        // move; only their places in the row change.
        for (const QUuid &id : order)
            chipsLayout_->removeWidget(chips_.value(id));
        for (const QUuid &id : order) {
            chipsLayout_->addWidget(chips_.value(id));
            chips_.value(id)->show();
        }
        chipOrder_ = order;
    }
    // Every chip refreshes itself, new ones included.
    for (ScriptTabChip *chip : std::as_const(chips_))
        chip->refresh();
    // The layout is activated now so the chip row's size hint, read next in refresh, is current.
    chipsLayout_->activate();
    chipsRow_->adjustSize();
}

void ScriptTabStrip::updateOverflow()
{
    // The model compares the viewport's width with the row width set earlier in refresh.
    model_.updateTabStripOverflow(tabsArea_->viewport()->width());
}

void ScriptTabStrip::applyOverflow()
{
    const bool compact = model_.tabStripOverflows();
    jumpMenu_->setVisible(compact);
    previous_->setVisible(compact);
    next_->setVisible(compact);
    divider_->setVisible(compact);
    // The New Tab button follows the last chip, or is pinned at the right
    // in the compact form.
    if (compact && tabsContentLayout_->indexOf(newTab_) >= 0) {
        tabsContentLayout_->removeWidget(newTab_);
        newTab_->setParent(this);
        stripLayout_->insertWidget(stripLayout_->indexOf(divider_) + 1, newTab_);
    } else if (!compact && stripLayout_->indexOf(newTab_) >= 0) {
        stripLayout_->removeWidget(newTab_);
        newTab_->setParent(tabsContent_);
        tabsContentLayout_->addWidget(newTab_);
    }
    // Reparenting hides a widget, so New Tab is shown again after either move.
    newTab_->show();
    updateNavigationIcons();
    tabsContent_->adjustSize();
    tabsContent_->resize(tabsContent_->width(), tabsArea_->viewport()->height());
    // Deferred, since the tabs area takes its new size only after this layout change.
    scheduleScrollToActiveTab();
}

void ScriptTabStrip::updateNavigationIcons()
{
    const double scale = UiScale::shared().value();
    const QPalette &colours = palette();
    const qreal ratio = devicePixelRatioF();
    const auto icon = [&](const char *symbol, bool enabled) {
        return QIcon(SymbolIcons::tinted(QString::fromLatin1(symbol), 10 * scale,
                                         AppPalette::labelColor(enabled ? AppPalette::LabelLevel::Secondary : AppPalette::LabelLevel::Quaternary,
                                                    colours),
                                         ratio));
    };
    // Rounded up to whole pixels, e.g. scale 1.25 gives 13.
    const QSize iconSize(int(std::ceil(10 * scale)), int(std::ceil(10 * scale)));
    // Enabled states are set first, because each icon's tint depends on its button being enabled.
    previous_->setEnabled(model_.canShowPreviousTab());
    next_->setEnabled(model_.canShowNextTab());
    // The disabled look is drawn by the icon itself, the same in every style.
    for (auto [button, symbol] : {std::pair{previous_, "chevron.left"}, std::pair{next_, "chevron.right"},
                                  std::pair{newTab_, "plus"}, std::pair{jumpMenu_, "list.bullet"}}) {
        const QIcon drawn = icon(symbol, button->isEnabled());
        QIcon both;
        // One pixmap for every mode, so the style does not grey a disabled button a second time.
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
            both.addPixmap(drawn.pixmap(iconSize), mode);
        button->setIcon(both);
        button->setIconSize(iconSize);
    }
}

void ScriptTabStrip::updateDAWStatus()
{
    const std::optional<DAWType> daw = model_.dawManager().connectedDAW();
    // A DAW's raw name is shown, and none leaves the pill at "No DAW detected".
    dawPill_->setDAWName(daw ? std::optional(rawValue(*daw)) : std::nullopt);
}

void ScriptTabStrip::fillJumpMenu()
{
    QMenu *menu = jumpMenu_->menu();
    menu->clear();
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    const std::optional<QUuid> active = model_.store().project().activeTabId;
    for (const ProjectTab &tab : model_.store().project().tabs) {
        // A tab's name is shown as written: "&" is no shortcut mark here.
        QAction *action = menu->addAction(QString(tab.name).replace(u'&', QStringLiteral("&&")));
        action->setCheckable(true);
        // The exclusive group keeps the check mark on the active tab alone.
        action->setChecked(active == tab.id);
        action->setActionGroup(group);
        const QUuid id = tab.id;
        connect(action, &QAction::triggered, this, [this, id] { model_.selectTab(id); });
    }
}

void ScriptTabStrip::scrollToActiveTab()
{
    const std::optional<QUuid> active = model_.store().project().activeTabId;
    if (!active)
        return;
    ScriptTabChip *chip = chips_.value(*active, nullptr);
    if (!chip)
        return;
    // Both layouts are activated first so the chip's position is current; zero margins scroll just
    // far enough to show it.
    chipsLayout_->activate();
    tabsContentLayout_->activate();
    tabsArea_->ensureWidgetVisible(chip, 0, 0);
}

void ScriptTabStrip::placeEdgeFades()
{
    const QScrollBar *sideways = tabsArea_->horizontalScrollBar();
    const QWidget *viewport = tabsArea_->viewport();
    const int height = viewport->height();
    leftFade_->setGeometry(0, 0, EdgeFade::fadeWidth, height);
    rightFade_->setGeometry(viewport->width() - EdgeFade::fadeWidth, 0, EdgeFade::fadeWidth, height);
    // The left fade shows once scrolled off the start and the right one while more lies beyond the
    // right edge; with no scroll range neither shows.
    leftFade_->setVisible(sideways->value() > sideways->minimum());
    rightFade_->setVisible(sideways->value() < sideways->maximum());
    // Raised above the content widget, which shares the viewport with them.
    leftFade_->raise();
    rightFade_->raise();
}

QWidget *ScriptTabStrip::tabInsertionIndicator() const
{
    return tabIndicator_;
}

void ScriptTabStrip::placeTabInsertionIndicator()
{
    const std::optional<double> x = model_.tabInsertionIndicatorX(tabFrames());
    // No position from the model hides the indicator, e.g. when no tab is being dragged.
    if (!x) {
        tabIndicator_->hide();
        return;
    }
    // Between the chips: 1 point left of the place, 8 down, as tall as a
    // chip less its rounding.
    tabIndicator_->setGeometry(int(std::lround(*x - 1)), 8, 2, stripHeight - 16);
    tabIndicator_->raise();
    tabIndicator_->show();
}

void ScriptTabStrip::scheduleScrollToActiveTab()
{
    // The scroll area takes its new size and range only after the layout
    // pass that resized the tabs area: the chip is brought into view then.
    QMetaObject::invokeMethod(this, &ScriptTabStrip::scrollToActiveTab, Qt::QueuedConnection);
}

void ScriptTabStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The same resolved background as the edge fades, so their solid ends blend into it.
    painter.fillRect(rect(), AppPalette::toolbarBackground().resolved(palette()));
}

bool ScriptTabStrip::eventFilter(QObject *watched, QEvent *event)
{
    // On a viewport resize the content takes the new height, the fades move, overflow is
    // recomputed, and the active chip is scrolled into view once the layout has settled.
    if (watched == tabsArea_->viewport() && event->type() == QEvent::Resize) {
        tabsContent_->resize(tabsContent_->width(), tabsArea_->viewport()->height());
        placeEdgeFades();
        updateOverflow();
        scheduleScrollToActiveTab();
    } else if (watched == chipsRow_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // A chip changed its width (renamed, rescaled).
        const int width = chipsRow_->sizeHint().width();
        // Only a real change is reported, compared with the model's width as a whole number. The
        // content is resized in a queued call, after this event has been handled.
        if (width != int(model_.tabsRowWidth())) {
            model_.setTabsRowWidth(width);
            QMetaObject::invokeMethod(this, [this] {
                tabsContent_->adjustSize();
                tabsContent_->resize(tabsContent_->width(), tabsArea_->viewport()->height());
                updateOverflow();
            }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScriptTabStrip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The navigation icons are redrawn in the new palette's label colours.
    if (event->type() == QEvent::PaletteChange)
        updateNavigationIcons();
}

} // namespace quillora
