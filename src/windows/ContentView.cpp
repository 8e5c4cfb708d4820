#include "windows/ContentView.h"

#include "document/ProjectController.h"
#include "ui/UiScale.h"
#include "windows/WindowHooks.h"

#include <QHBoxLayout>
#include <QSplitter>

namespace quillora {

ContentView::ContentView(const ProjectWindowServices &services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("projectContentView"));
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

    ProjectController *controller = &services.controller;
    connect(controller, &ProjectController::inspectorVisibleChanged, this,
            [this, controller] { applyInspectorVisibility(controller->inspectorVisible()); });
    connect(&UiScale::shared(), &UiScale::changed, this, [this] { applyScale(); });
    applyScale();
    applyInspectorVisibility(controller->inspectorVisible());
}

void ContentView::applyInspectorVisibility(bool visible)
{
    inspector_->setVisible(visible);
}

void ContentView::applyScale()
{
    // The sidebar never takes more than half the window.
    const int sidebar = static_cast<int>(UiScale::shared().scaled(initialSidebarWidth));
    inspector_->setMinimumWidth(static_cast<int>(UiScale::shared().scaled(180)));
    const int total = std::max(width(), 2 * sidebar);
    splitter_->setSizes({std::min(sidebar, total / 2), total - std::min(sidebar, total / 2)});
}

} // namespace quillora
