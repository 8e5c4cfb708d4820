#pragma once

#include "platform/system/UndoManager.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace quillora {

class AppCommands;
class AppDelegate;
class WindowFocusMonitor;

// The application object: every event delivery is an undo-grouping scope,
// so that each user action becomes one undo step.
using QuilloraApplication = UndoGroupingApplication<QApplication>;

// The application-wide objects and the start-up steps that run before the
// first window: clean-up of stale temporary audio, the warm-up of the
// device monitor, the bound on the stored UI scale, and the menu bar every
// window gets. One per process, made after the application object.
class UpdaterController;
class CheckForUpdatesView;

class QuilloraApp {
public:
    QuilloraApp();
    ~QuilloraApp();

    AppDelegate &delegate() const { return *delegate_; }
    AppCommands &commands() const { return *commands_; }
    WindowFocusMonitor &focusMonitor() const { return *focusMonitor_; }

    // Closes every project window without asking (the quit was settled).
    static void closeAllProjectWindows();

    // This release's number (the project's version) and the build's number,
    // both given by the build.
    static QString version();
    static QString buildNumber();
    // Names the application (its settings and folders follow the name) and
    // gives it its version. Before anything reads a setting.
    static void setIdentity();

private:
    std::unique_ptr<WindowFocusMonitor> focusMonitor_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<AppCommands> commands_;
    std::unique_ptr<UpdaterController> updater_;
    std::unique_ptr<CheckForUpdatesView> checkForUpdates_;
};

// The whole run of the program: the application object, the hand-over to a
// Quillora already running, the launch and the event loop, and the teardown
// (every window and application object gone before the application object).
// `afterLaunch` runs once the event loop runs (tests drive the running
// application through it).
int runQuillora(int argc, char **argv, const std::function<void(QuilloraApp &)> &afterLaunch = {});

} // namespace quillora
