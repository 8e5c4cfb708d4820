// The welcome window, the new-project form, a project window and the menus.

#include "SampleProject.h"
#include "ScreenTour.h"

#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/Appearance.h"
#include "app/ProjectWindowViews.h"
#include "model/RecentProjectsStore.h"
#include "platform/system/Preferences.h"
#include "ui/AlertCard.h"
#include "ui/WindowFocusMonitor.h"
#include "windows/ContentView.h"
#include "windows/NewProjectDialog.h"
#include "windows/ProjectWindowController.h"
#include "windows/ProjectWindowControllerSupport.h"
#include "windows/WelcomeWindow.h"
#include "windows/WindowHooks.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QToolButton>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QVariantAnimation>

#include <functional>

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

// A project window on the sample project, as it opens.
QMainWindow *projectWindow(ScreenContext &context)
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

QUILLORA_SCREEN("project-window", 0) { return projectWindow(context); }

namespace {

// Hidden through its toolbar button, and pictured where its slide ends.
void hideInspector(ProjectWindowController &controller)
{
    controller.contentView()->inspectorToggle()->click();
    if (QVariantAnimation *slide = controller.contentView()->visibilityAnimation())
        slide->setCurrentTime(slide->duration());
}

} // namespace

// The project window with the inspector hidden through its toolbar button.
QUILLORA_SCREEN("project-window-inspector-hidden", 0)
{
    QMainWindow *window = projectWindow(context);
    if (ProjectWindowController *controller = ProjectWindowController::controllerFor(window))
        hideInspector(*controller);
    return window;
}

namespace {

// The project window with the sample's tagged line alone selected and
// generating with "v3", so that the tag palette and the selection bar show;
// at the size it opens at or at the least size it allows, with the inspector
// shown or hidden.
QMainWindow *projectWindowWithPalette(ScreenContext &context, bool inspector, bool smallest)
{
    QMainWindow *window = projectWindow(context);
    ProjectWindowController *controller = ProjectWindowController::controllerFor(window);
    if (!controller)
        return window;
    if (smallest) {
        window->setMinimumSize(0, 0);
        window->setFixedSize(window->minimumSizeHint());
    }
    ProjectController &project = controller->controller();
    project.updateLine(context.sample.taggedLine, [](ProjectLine &line) {
        ProjectLineSettings settings = ProjectLineSettings::newLineDefaults();
        settings.model = QStringLiteral("v3");
        line.setSettings(settings);
    });
    project.setSelectedLineIds({context.sample.taggedLine});
    if (!inspector)
        hideInspector(*controller);
    return window;
}

} // namespace

namespace {

// A part of a window four times as large, pixel for pixel: for lines finer
// than a point. The window is laid out as shown, without being on screen.
class ZoomedPart final : public QWidget {
public:
    ZoomedPart(QWidget *window, std::function<QRect()> part) : window_(window), part_(std::move(part))
    {
        window_->setAttribute(Qt::WA_DontShowOnScreen);
        window_->show();
        QObject::connect(this, &QObject::destroyed, window_, &QObject::deleteLater);
    }

    QSize sizeHint() const override { return part_().size() * zoom; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QPixmap shot = window_->grab(part_());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawPixmap(rect(), shot, QRectF(QPointF(0, 0), QSizeF(shot.size())));
    }

private:
    static constexpr int zoom = 4;
    QWidget *window_;
    std::function<QRect()> part_;
};

} // namespace

// The divider between the inspector and the editor, four times as large:
// the 0.5-point line in the divider colour at the inspector's edge.
QUILLORA_SCREEN("inspector-divider", 0)
{
    QMainWindow *window = projectWindow(context);
    ProjectWindowController *controller = ProjectWindowController::controllerFor(window);
    if (!controller)
        return window;
    ContentView *content = controller->contentView();
    return new ZoomedPart(window, [window, content] {
        const QPoint edge = content->inspector()->mapTo(window, QPoint(content->inspector()->width(), 0));
        return QRect(edge.x() - 20, edge.y(), 40, 120);
    });
}

QUILLORA_SCREEN("project-window-palette", 0) { return projectWindowWithPalette(context, true, false); }

QUILLORA_SCREEN("project-window-palette-inspector-hidden", 0)
{
    return projectWindowWithPalette(context, false, false);
}

QUILLORA_SCREEN("project-window-smallest", 0) { return projectWindowWithPalette(context, true, true); }

QUILLORA_SCREEN("project-window-smallest-inspector-hidden", 0)
{
    return projectWindowWithPalette(context, false, true);
}

// The project window opened in the other appearance, then switched to this
// picture's one while open (as Settings does): it must look like the
// "project-window" picture of the same appearance.
QUILLORA_SCREEN("project-window-theme-switched", 0)
{
    const QString before = context.dark ? QStringLiteral("light") : QStringLiteral("dark");
    const QString after = context.dark ? QStringLiteral("dark") : QStringLiteral("light");
    applyAppearance(before);
    QMainWindow *window = projectWindow(context);
    window->show();
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    applyAppearance(after);
    return window;
}

// The welcome window's recent projects, one of them no longer where it was.
QUILLORA_SCREEN("welcome-recents", 0)
{
    RecentProjectsStore &recents = RecentProjectsStore::shared();
    recents.clear();
    recents.recordOpen(QUuid::createUuid(), QStringLiteral("Harbour Lights"),
                       RecentProjectsStore::urlString(QDir::temp().filePath(QStringLiteral("gone/Harbour Lights"))));
    const ProjectController &sample = context.sample.controller();
    recents.recordOpen(sample.project().projectId, sample.project().projectName,
                       RecentProjectsStore::urlString(sample.projectURL().value_or(QString())));
    WelcomeWindowController &welcome = WelcomeWindowController::shared();
    welcome.showIfAppropriate();
    welcome.handleOpenRecent();
    const QDeadlineTimer deadline(5000);
    while (recents.hasActiveResolutionTask() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    welcome.handleOpenRecent();
    auto *menu = welcome.window()->findChild<QMenu *>(QStringLiteral("welcomeRecentsMenu"));
    if (!menu)
        return nullptr;
    menu->hide();
    menu->setParent(nullptr);
    QObject::connect(menu, &QObject::destroyed, [] { WelcomeWindowController::shared().close(); });
    return menu;
}

// The new-project form with a name it refuses (the message, Create disabled).
QUILLORA_SCREEN("new-project-dialog-invalid-name", 0)
{
    auto *dialog = new NewProjectDialog([] {}, [](const QString &, const QString &) { return false; });
    dialog->nameField()->setText(QStringLiteral("Act 1/Scene 2"));
    return dialog;
}

// The new-project form asking for the folder each time, the focus on the
// location (the name field in its quiet look).
QUILLORA_SCREEN("new-project-dialog-prompt-location", 0)
{
    auto *dialog = new NewProjectDialog([] {}, [](const QString &, const QString &) { return false; });
    const NewProjectLocationSelection previous = dialog->locationSelection();
    dialog->selectLocation(NewProjectLocationSelection::prompt());
    previous.save(Preferences::shared());
    dialog->locationButton()->setFocus();
    return dialog;
}

QUILLORA_SCREEN("menu-file", 0) { return menuOfProjectWindow(context, QStringLiteral("fileMenu")); }
QUILLORA_SCREEN("menu-edit", 0) { return menuOfProjectWindow(context, QStringLiteral("editMenu")); }
QUILLORA_SCREEN("menu-script", 0) { return menuOfProjectWindow(context, QStringLiteral("scriptMenu")); }
QUILLORA_SCREEN("menu-view", 0) { return menuOfProjectWindow(context, QStringLiteral("viewMenu")); }

// What closing a window asks while its lines are being generated.
QUILLORA_SCREEN("generation-under-way-alert", 0)
{
    return WidgetDialogPresenter::makeMessageBox(
        nullptr, ProjectWindowController::generationQuestion(QStringLiteral("The Lighthouse"), false, true, 3));
}

// What an opening says of takes that were on their way when Quillora quit
// unexpectedly and can't be offered: each line by its first words, grouped
// by what had become of its take (a card: it comes by itself).
QUILLORA_SCREEN("lost-takes-alert", 0)
{
    using Why = ProjectController::LostReply::Why;
    const auto lost = [](const QUuid &line, Why why) {
        ProjectController::LostReply reply;
        reply.found.note.kind = AudioUnderWayNote::Kind::Generated;
        reply.found.note.lineId = line;
        reply.why = why;
        return reply;
    };
    const QList<ProjectController::LostReply> replies{lost(context.sample.taggedLine, Why::PartCame),
                                                      lost(context.sample.pillLine, Why::NothingCame),
                                                      lost(context.sample.takeLine, Why::NothingCame),
                                                      lost(context.sample.directedLine, Why::NothingKept)};
    return new AlertCard(windows_detail::lostTakesAlert(replies, context.sample.controller()));
}

// What the window says when the line a "Finish and Close" waited for failed
// (a card: it comes by itself).
QUILLORA_SCREEN("generation-called-off-alert", 0)
{
    return new AlertCard(ProjectWindowController::calledOffAlert(QStringLiteral("The Lighthouse"), false));
}
