#pragma once

#include "ui/WidgetSupport.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QMainWindow;
class QMenu;

namespace quillora {

class AppDelegate;
class DAWManager;
class ElevenLabsService;
class ProjectController;
class WindowFocusMonitor;

// The menu bar: one set of actions shared by every window's menus, each
// acting on the project of the focused window when it runs. Titles and
// enabled states follow window focus and the focused project.
class AppCommands : public QObject {
    Q_OBJECT
public:
    AppCommands(AppDelegate &delegate, WindowFocusMonitor &focusMonitor, QObject *parent = nullptr);
    ~AppCommands() override;

    // Gives a window the menu bar built from the shared actions.
    void installMenuBar(QMainWindow *window);
    // The action with the given object name ("saveProject", "undo", ...).
    QAction *action(const QString &name) const;
    QList<QAction *> actions() const { return actions_.values(); }
    // Recomputes every title and enabled state now.
    void refresh();

    // The document commands act on when no project window is focused.
    ProjectController &fallbackController();
    ElevenLabsService &fallbackElevenLabsService();
    // The application's own spotting service, made on first use.
    DAWManager &fallbackDAWManager();
    ProjectController &targetController();
    // Spot to DAW can run: a project window is focused, its DAW manager
    // sees a DAW running, and every selected line of the current tab has
    // generated audio.
    static bool canSpotSelection();

    // The focused widget edits text (a line in edit mode counts too).
    static bool isEditingText();

    // "Check for Updates…", added to the Help menu of windows made after.
    void setCheckForUpdatesAction(QAction *action) { checkForUpdates_ = action; }

private:
    QPointer<QAction> checkForUpdates_;
    QAction *add(const QString &name, const QString &title, const QKeySequence &shortcut, void (AppCommands::*run)());
    void watchTarget();

    void newProject();
    void openProject();
    void openMostRecentProject();
    void closeWindow();
    void saveProject();
    void saveProjectAs();
    void exportAudio();
    void quit();
    void showSettings();
    void chooseVoice();
    void generate();
    void splitIntoSentences();
    void spotToDAW();
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    void addLine();
    void duplicateLine();
    void deleteLine();
    void newTab();
    void closeTab();
    void moveLineUp();
    void moveLineDown();
    void nextTab();
    void previousTab();
    void toggleTagToolbar();
    void toggleInspector();
    void zoomIn();
    void zoomOut();
    void actualSize();
    void openGuide();
    void openShortcuts();
    void openTroubleshooting();
    void openSupport();

    AppDelegate &delegate_;
    WindowFocusMonitor &focusMonitor_;
    QHash<QString, QAction *> actions_;
    QMenu *recentMenuTemplate_ = nullptr;
    std::unique_ptr<ProjectController> fallbackController_;
    std::unique_ptr<ElevenLabsService> fallbackService_;
    std::unique_ptr<DAWManager> fallbackDAWManager_;
    QPointer<ProjectController> watched_;
    QList<QMetaObject::Connection> targetConnections_;
    CoalescedRefresh refresher_;
};

} // namespace quillora
