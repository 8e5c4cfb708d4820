#include "windows/ContentView.h"

#include "document/ProjectController.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "windows/WindowHooks.h"

#include <QAction>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace quillora {

namespace {

// The divider between the inspector and the editor: a line 0.5 points wide
// in the divider colour at the inspector's edge, and over it a grip 9
// points wide that shows the resize cursor and drags the edge once the
// pointer has moved 10 points (a click alone changes nothing).
class InspectorDivider final : public QWidget {
public:
    static constexpr int gripWidth = 9;
    // Where the line lies in the grip: the first point right of the edge.
    static constexpr int lineOffset = gripWidth / 2;
    static constexpr double lineWidth = 0.5;
    static constexpr double dragThreshold = 10;

    InspectorDivider(std::function<void(int x)> dragged, QWidget *parent)
        : QWidget(parent), dragged_(std::move(dragged))
    {
        setObjectName(QStringLiteral("inspectorDivider"));
        setCursor(Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(lineOffset, 0, lineWidth, height()), AppPalette::sidebarDivider().resolved(palette()));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        pressedAt_ = event->globalPosition();
        dragging_ = false;
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!pressedAt_ || !(event->buttons() & Qt::LeftButton))
            return;
        if (!dragging_ && QLineF(*pressedAt_, event->globalPosition()).length() < dragThreshold)
            return;
        dragging_ = true;
        dragged_(parentWidget()->mapFromGlobal(event->globalPosition()).toPoint().x());
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            pressedAt_.reset();
            dragging_ = false;
        }
    }

private:
    std::function<void(int x)> dragged_;
    std::optional<QPointF> pressedAt_;
    bool dragging_ = false;
};

} // namespace

ContentView::ContentView(const ProjectWindowServices &services, QWidget *parent)
    : QWidget(parent)
    , controller_(services.controller)
{
    setObjectName(QStringLiteral("projectContentView"));
    // The smallest window the inspector and the editor still fit side by side.
    setMinimumSize(720, 480);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("inspectorSplitter"));
    splitter_->setChildrenCollapsible(false);
    // The splitter only lays the two out; the divider below draws the edge
    // and drags it.
    splitter_->setHandleWidth(0);
    inspector_ = ProjectWindowViews::makeInspector(services, splitter_);
    editor_ = ProjectWindowViews::makeEditor(services, splitter_);
    splitter_->addWidget(inspector_);
    splitter_->addWidget(editor_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    layout->addWidget(splitter_);
    splitter_->handle(1)->setEnabled(false);
    splitter_->installEventFilter(this);
    inspector_->installEventFilter(this);
    divider_ = new InspectorDivider([this](int x) { dividerDragged(x); }, this);
    divider_->raise();

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("projectToolbar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->toggleViewAction()->setVisible(false);
    inspectorToggle_ = new QToolButton(toolBar_);
    inspectorToggle_->setObjectName(QStringLiteral("inspectorToggle"));
    inspectorToggle_->setAutoRaise(true);
    updateInspectorToggleIcon();
    inspectorToggle_->setFocusPolicy(Qt::NoFocus);
    toolBar_->addWidget(inspectorToggle_);
    connect(inspectorToggle_, &QToolButton::clicked, this,
            [this] { controller_.setInspectorVisible(!controller_.inspectorVisible()); });

    connect(&controller_, &ProjectController::inspectorVisibleChanged, this,
            [this] { applyInspectorVisibility(controller_.inspectorVisible()); });
    connect(&UiScale::shared(), &UiScale::changed, this, [this] {
        applySidebarWidth();
        updateInspectorToggleIcon();
    });
    applyInspectorVisibility(controller_.inspectorVisible());
}

double ContentView::draggedSidebarWidth(double x, double viewWidth, double scale)
{
    const double upper = std::min<double>(maximumSidebarWidth, 0.5 * viewWidth / scale);
    const double candidate = std::max<double>(x / scale, minimumSidebarWidth);
    return std::min(upper, candidate);
}

// The theme's symbol is drawn for light backgrounds; painted in the
// palette's label colour it shows on a dark toolbar too.
void ContentView::updateInspectorToggleIcon()
{
    const int side = toolBar_->iconSize().height();
    inspectorToggle_->setIcon(QIcon(SymbolIcons::tinted(
        u"sidebar.leading", side, AppPalette::labelColor(AppPalette::LabelLevel::Secondary, palette()),
        devicePixelRatioF())));
}

void ContentView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        updateInspectorToggleIcon();
    QWidget::changeEvent(event);
}

void ContentView::applyInspectorVisibility(bool visible)
{
    const QString help = visible ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector");
    inspectorToggle_->setToolTip(help);
    inspectorToggle_->setAccessibleName(help);
    // While it slides out, what is still drawn of it takes no clicks: they
    // pass it by as if it were gone already.
    inspector_->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    if (!isVisible()) {
        inspector_->setVisible(visible);
        divider_->setVisible(visible);
        if (visible)
            applySidebarWidth();
        return;
    }
    // On screen the edge moves, ease-in-out: the inspector's width, the
    // divider and the editor's width together.
    const int from = inspector_->isVisibleTo(this) ? inspector_->width() : 0;
    const int half = splitter_->width() / 2;
    const int to = visible ? std::min(int(std::lround(sidebarWidth_ * UiScale::shared().value())), half) : 0;
    if (!visibilityAnimation_) {
        visibilityAnimation_ = new QVariantAnimation(this);
        visibilityAnimation_->setDuration(visibilityAnimationMilliseconds);
        QEasingCurve easeInOut(QEasingCurve::BezierSpline);
        easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        visibilityAnimation_->setEasingCurve(easeInOut);
        connect(visibilityAnimation_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &width) { showSidebarAtWidth(width.toInt()); });
        connect(visibilityAnimation_, &QVariantAnimation::finished, this, &ContentView::finishVisibilityChange);
    }
    visibilityAnimation_->stop();
    inspector_->setVisible(true);
    divider_->setVisible(true);
    visibilityAnimation_->setStartValue(from);
    visibilityAnimation_->setEndValue(to);
    showSidebarAtWidth(from);
    visibilityAnimation_->start();
}

void ContentView::showSidebarAtWidth(int width)
{
    inspector_->setMinimumWidth(std::max(width, 1));
    inspector_->setMaximumWidth(std::max(width, 1));
    splitter_->setSizes({width, std::max(splitter_->width() - width, 0)});
    placeDivider();
}

void ContentView::finishVisibilityChange()
{
    const bool visible = controller_.inspectorVisible();
    inspector_->setVisible(visible);
    divider_->setVisible(visible);
    if (visible)
        applySidebarWidth();
}

// The displayed width is the stored one at the current scale, but never more
// than half the view: narrowing the window shrinks the sidebar, widening it
// again brings the stored width back.
void ContentView::applySidebarWidth()
{
    if (!inspector_->isVisibleTo(this)
        || (visibilityAnimation_ && visibilityAnimation_->state() == QAbstractAnimation::Running))
        return;
    const double scale = UiScale::shared().value();
    const int total = splitter_->width();
    const int half = total / 2;
    const int shown = std::min(int(std::lround(sidebarWidth_ * scale)), half);
    inspector_->setMinimumWidth(std::min(int(std::lround(minimumSidebarWidth * scale)), half));
    inspector_->setMaximumWidth(std::max(std::min(int(std::lround(maximumSidebarWidth * scale)), half), 1));
    splitter_->setSizes({shown, std::max(total - shown, 0)});
    placeDivider();
}

void ContentView::dividerDragged(int x)
{
    if (visibilityAnimation_ && visibilityAnimation_->state() == QAbstractAnimation::Running)
        return;
    sidebarWidth_ = draggedSidebarWidth(x - splitter_->x(), splitter_->width(), UiScale::shared().value());
    applySidebarWidth();
}

void ContentView::placeDivider()
{
    const QPoint edge = inspector_->mapTo(this, QPoint(inspector_->width(), 0));
    divider_->setGeometry(edge.x() - InspectorDivider::lineOffset, splitter_->y(), InspectorDivider::gripWidth,
                          splitter_->height());
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == splitter_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        applySidebarWidth();
    if (watched == inspector_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeDivider();
    return QWidget::eventFilter(watched, event);
}

} // namespace quillora
