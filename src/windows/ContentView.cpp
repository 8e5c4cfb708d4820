#include "windows/ContentView.h"

#include "document/ProjectController.h"
#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/UiScale.h"
#include "windows/WindowHooks.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace quillora {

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
    splitter_->setObjectName(QStringLiteral("inspectorDivider"));
    splitter_->setChildrenCollapsible(false);
    inspector_ = ProjectWindowViews::makeInspector(services, splitter_);
    editor_ = ProjectWindowViews::makeEditor(services, splitter_);
    splitter_->addWidget(inspector_);
    splitter_->addWidget(editor_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    layout->addWidget(splitter_);
    splitter_->installEventFilter(this);
    connect(splitter_, &QSplitter::splitterMoved, this, [this](int position, int) { dividerMoved(position); });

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
    inspector_->setVisible(visible);
    if (visible)
        applySidebarWidth();
}

// The displayed width is the stored one at the current scale, but never more
// than half the view: narrowing the window shrinks the sidebar, widening it
// again brings the stored width back.
void ContentView::applySidebarWidth()
{
    if (!inspector_->isVisibleTo(this))
        return;
    const double scale = UiScale::shared().value();
    const int total = splitter_->width();
    const int half = total / 2;
    const int shown = std::min(int(std::lround(sidebarWidth_ * scale)), half);
    applying_ = true;
    inspector_->setMinimumWidth(std::min(int(std::lround(minimumSidebarWidth * scale)), half));
    inspector_->setMaximumWidth(std::max(std::min(int(std::lround(maximumSidebarWidth * scale)), half), 1));
    splitter_->setSizes({shown, std::max(total - shown - splitter_->handleWidth(), 0)});
    applying_ = false;
}

void ContentView::dividerMoved(int position)
{
    if (applying_)
        return;
    sidebarWidth_ = draggedSidebarWidth(position, splitter_->width(), UiScale::shared().value());
    applySidebarWidth();
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == splitter_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        applySidebarWidth();
    return QWidget::eventFilter(watched, event);
}

} // namespace quillora
