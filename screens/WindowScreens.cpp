// The welcome window, the new-project form, a project window and the menus.

#include "SampleProject.h"
#include "ScreenTour.h"

#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/ProjectWindowViews.h"
#include "ui/WindowFocusMonitor.h"
#include "windows/NewProjectDialog.h"
#include "windows/ProjectWindowController.h"
#include "windows/WelcomeWindow.h"
#include "windows/WindowHooks.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

using namespace quillora;
using namespace quillora::screens;

namespace {

// The shell's menu bar for the tour: the same actions as the application.
AppCommands &tourCommands()
{
    static auto *delegate = new AppDelegate;
    static auto *monitor = new WindowFocusMonitor;
    static auto *commands = new AppCommands(*delegate, *monitor);
    return *commands;
}

QMenu *menuOfProjectWindow(ScreenContext &context, const QString &name)
{
    auto *controller = new ProjectWindowController(context.sample.controller().project(),
                                                   context.sample.controller().projectURL().value_or(QString()), false);
    tourCommands().installMenuBar(controller->window());
    QApplication::setActiveWindow(controller->window());
    tourCommands().refresh();
    auto *menu = controller->window()->menuBar()->findChild<QMenu *>(name);
    QObject::connect(menu, &QObject::destroyed, controller, &QObject::deleteLater);
    menu->setParent(nullptr);
    return menu;
}

} // namespace

QUILLORA_SCREEN("welcome-window", 0)
{
    auto *view = new WelcomeWindow([] {}, [] {}, [] {});
    view->setAutoFillBackground(true);
    return view;
}

QUILLORA_SCREEN("new-project-dialog", 0)
{
    return new NewProjectDialog([] {}, [](const QString &, const QString &) { return false; });
}

QUILLORA_SCREEN("project-window", 0)
{
    installProjectWindowViews();
    auto *controller = new ProjectWindowController(context.sample.controller().project(),
                                                   context.sample.controller().projectURL().value_or(QString()), false);
    tourCommands().installMenuBar(controller->window());
    QObject::connect(controller->window(), &QObject::destroyed, controller, &QObject::deleteLater);
    // The tour sizes each view to its hint; a project window opens at
    // 1000 x 700, so it is shown at that size.
    controller->window()->setMinimumSize(1000, 700);
    return controller->window();
}

QUILLORA_SCREEN("menu-file", 0) { return menuOfProjectWindow(context, QStringLiteral("fileMenu")); }
QUILLORA_SCREEN("menu-edit", 0) { return menuOfProjectWindow(context, QStringLiteral("editMenu")); }
QUILLORA_SCREEN("menu-script", 0) { return menuOfProjectWindow(context, QStringLiteral("scriptMenu")); }
QUILLORA_SCREEN("menu-view", 0) { return menuOfProjectWindow(context, QStringLiteral("viewMenu")); }
