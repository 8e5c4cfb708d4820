/*
 * Builds one set of named QActions, wires each to a handler that acts on the focused project
 * window, and lays them out as File, Edit, Script, View and Help menus on any QMainWindow handed
 * to installMenuBar. Handlers look up the active ProjectController when they run. With no project
 * window, they use lazily made fallback objects, or beep. Edit commands try the focused text
 * widget first and the project's lines second. Enabled states and the two toggle titles are
 * recomputed by refresh(). refresh() runs once in the constructor and is otherwise asked for
 * through refresher_ whenever focus, the clipboard, recent projects, the watched controller or its
 * DAW manager signal a change, after each command runs, and before a menu opens.
 */
#include "app/AppCommands.h"

#include "app/SettingsView.h"
#include "app/SettingsWindowController.h"
#include "editor/ScriptEditorCommands.h"
#include "ui/NotificationCenter.h"

#include "app/AppDelegate.h"
#include "daw/DAWManager.h"
#include "ui/HelpLinks.h"
#include "document/ProjectController.h"
#include "model/RecentProjectsStore.h"
#include "model/ScriptLinePasteboard.h"
#include "service/ElevenLabsService.h"
#include "ui/UiScale.h"
#include "ui/WindowFocusMonitor.h"
#include "windows/ProjectWindowController.h"
#include "windows/WelcomeWindow.h"
#include "windows/WindowHooks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quillora {

namespace {

// Only QLineEdit, QTextEdit and QPlainTextEdit count as text editors. Focus on any other widget,
// such as a line list, gives nullptr, so Cut, Copy and Paste go on to the project's lines instead.
QWidget *focusedTextEditor()
{
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

// Sends an editing command to the focused text editor; false when none
// took it.
bool sendToTextEditor(const char *slot)
{
    QWidget *editor = focusedTextEditor();
    // The slot is named without parentheses. "cut", "copy", "paste" and "selectAll" are slots of
    // all three editor classes, so a false result comes from having no editor at all.
    return editor && QMetaObject::invokeMethod(editor, slot);
}

// Select All for whatever has the focus (a list or a view with a selection
// of its own, not only a text editor); false when nothing took it.
bool sendSelectAllToFocus()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // indexOfSlot wants the full signature with parentheses, unlike invokeMethod's bare name. It
    // gives -1 for a widget with no such slot, such as a plain QWidget, and the caller then beeps.
    const int slot = focus->metaObject()->indexOfSlot("selectAll()");
    return slot >= 0 && focus->metaObject()->method(slot).invoke(focus);
}

void beep() { QApplication::beep(); }

} // namespace

// refresher_ is handed refresh() as its callback, so every refresher_.schedule() below asks for
// that recomputation.
AppCommands::AppCommands(AppDelegate &delegate, WindowFocusMonitor &focusMonitor, QObject *parent)
    : QObject(parent)
    , delegate_(delegate)
    , focusMonitor_(focusMonitor)
    , refresher_(this, [this] { refresh(); })
{
    // Turns a modifier-and-key combination built from Qt enums into a shortcut, for keys such as
    // Return, arrows and brackets given that way instead of as portable text.
    const auto key = [](QKeyCombination combination) { return QKeySequence(combination); };
    // File
    add(QStringLiteral("newProject"), QStringLiteral("New Project"), QKeySequence(QStringLiteral("Ctrl+N")),
        &AppCommands::newProject);
    // In portable text, "Ctrl" is the Command key on macOS and Control elsewhere.
    add(QStringLiteral("openProject"), QStringLiteral("Open Project..."), QKeySequence(QStringLiteral("Ctrl+O")),
        &AppCommands::openProject);
    add(QStringLiteral("openMostRecentProject"), QStringLiteral("Open Most Recent Project"),
        QKeySequence(QStringLiteral("Ctrl+Shift+O")), &AppCommands::openMostRecentProject);
    add(QStringLiteral("closeWindow"), QStringLiteral("Close Window"), QKeySequence(QStringLiteral("Ctrl+W")),
        &AppCommands::closeWindow);
    add(QStringLiteral("saveProject"), QStringLiteral("Save Project"), QKeySequence(QStringLiteral("Ctrl+S")),
        &AppCommands::saveProject);
    add(QStringLiteral("saveProjectAs"), QStringLiteral("Save Project As..."),
        QKeySequence(QStringLiteral("Ctrl+Shift+S")), &AppCommands::saveProjectAs);
    add(QStringLiteral("exportAudio"), QStringLiteral("Export Audio..."), QKeySequence(QStringLiteral("Ctrl+Shift+E")),
        &AppCommands::exportAudio);
    add(QStringLiteral("settings"), QStringLiteral("Settings\u2026"), QKeySequence(QStringLiteral("Ctrl+,")),
        &AppCommands::showSettings);
    add(QStringLiteral("quit"), QStringLiteral("Quit Quillora"), QKeySequence(QStringLiteral("Ctrl+Q")),
        &AppCommands::quit);
    // Edit
    add(QStringLiteral("undo"), QStringLiteral("Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), &AppCommands::undo);
    add(QStringLiteral("redo"), QStringLiteral("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")), &AppCommands::redo);
    add(QStringLiteral("cut"), QStringLiteral("Cut"), QKeySequence(QStringLiteral("Ctrl+X")), &AppCommands::cut);
    add(QStringLiteral("copy"), QStringLiteral("Copy"), QKeySequence(QStringLiteral("Ctrl+C")), &AppCommands::copy);
    add(QStringLiteral("paste"), QStringLiteral("Paste"), QKeySequence(QStringLiteral("Ctrl+V")), &AppCommands::paste);
    add(QStringLiteral("selectAll"), QStringLiteral("Select All"), QKeySequence(QStringLiteral("Ctrl+A")),
        &AppCommands::selectAll);
    // Script
    add(QStringLiteral("chooseVoice"), QStringLiteral("Choose Voice..."), QKeySequence(QStringLiteral("Ctrl+Shift+B")),
        &AppCommands::chooseVoice);
    add(QStringLiteral("generate"), QStringLiteral("Generate"), QKeySequence(QStringLiteral("Ctrl+G")),
        &AppCommands::generate);
    add(QStringLiteral("addLine"), QStringLiteral("Add Line"), QKeySequence(QStringLiteral("Ctrl+Shift+L")),
        &AppCommands::addLine);
    add(QStringLiteral("duplicateLine"), QStringLiteral("Duplicate Line"), QKeySequence(QStringLiteral("Ctrl+D")),
        &AppCommands::duplicateLine);
    add(QStringLiteral("splitIntoSentences"), QStringLiteral("Split into Sentences"),
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), &AppCommands::splitIntoSentences);
    add(QStringLiteral("deleteLine"), QStringLiteral("Delete Line"), key(Qt::CTRL | Qt::Key_Backspace),
        &AppCommands::deleteLine);
    add(QStringLiteral("newTab"), QStringLiteral("New Tab"), QKeySequence(QStringLiteral("Ctrl+T")), &AppCommands::newTab);
    add(QStringLiteral("closeTab"), QStringLiteral("Close Tab"), QKeySequence(QStringLiteral("Ctrl+Shift+W")),
        &AppCommands::closeTab);
    add(QStringLiteral("moveLineUp"), QStringLiteral("Move Line Up"), key(Qt::ALT | Qt::Key_Up),
        &AppCommands::moveLineUp);
    add(QStringLiteral("moveLineDown"), QStringLiteral("Move Line Down"), key(Qt::ALT | Qt::Key_Down),
        &AppCommands::moveLineDown);
    add(QStringLiteral("nextTab"), QStringLiteral("Next Tab"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight),
        &AppCommands::nextTab);
    add(QStringLiteral("previousTab"), QStringLiteral("Previous Tab"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft),
        &AppCommands::previousTab);
    // An empty QKeySequence gives no shortcut. The "(S)" is only part of the title text.
    add(QStringLiteral("spotToDAW"), QStringLiteral("Spot to DAW (S)"), QKeySequence(), &AppCommands::spotToDAW);
    add(QStringLiteral("tagToolbar"), QStringLiteral("Expand Tag Toolbar"), QKeySequence(QStringLiteral("Ctrl+Shift+T")),
        &AppCommands::toggleTagToolbar);
    // View
    add(QStringLiteral("inspector"), QStringLiteral("Show Inspector"), QKeySequence(QStringLiteral("Ctrl+Alt+I")),
        &AppCommands::toggleInspector);
    add(QStringLiteral("zoomIn"), QStringLiteral("Zoom In"), QKeySequence(QStringLiteral("Ctrl+=")), &AppCommands::zoomIn);
    add(QStringLiteral("zoomOut"), QStringLiteral("Zoom Out"), QKeySequence(QStringLiteral("Ctrl+-")),
        &AppCommands::zoomOut);
    add(QStringLiteral("actualSize"), QStringLiteral("Actual Size"), QKeySequence(QStringLiteral("Ctrl+0")),
        &AppCommands::actualSize);
    // Help
    add(QStringLiteral("help"), QStringLiteral("Quillora Help"), QKeySequence(QStringLiteral("Ctrl+?")),
        &AppCommands::openGuide);
    add(QStringLiteral("keyboardShortcuts"), QStringLiteral("Keyboard Shortcuts"), QKeySequence(),
        &AppCommands::openShortcuts);
    add(QStringLiteral("troubleshooting"), QStringLiteral("Troubleshooting"), QKeySequence(),
        &AppCommands::openTroubleshooting);
    add(QStringLiteral("contactSupport"), QStringLiteral("Contact Support"), QKeySequence(), &AppCommands::openSupport);

    // None of these signals refreshes at once; each only schedules.
    connect(&focusMonitor_, &WindowFocusMonitor::revisionChanged, this, [this] { refresher_.schedule(); });
    connect(qApp, &QApplication::focusChanged, this, [this] { refresher_.schedule(); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { refresher_.schedule(); });
    RecentProjectsStore &recents = RecentProjectsStore::shared();
    connect(&recents, &RecentProjectsStore::recentsChanged, this, [this] { refresher_.schedule(); });
    connect(&recents, &RecentProjectsStore::resolutionStatesChanged, this, [this] { refresher_.schedule(); });
    // Runs synchronously so every action has a correct state, and the active controller is being
    // watched, before any menu is built.
    refresh();
}

AppCommands::~AppCommands() = default;

// Each action is parented to this object and lives as long as it does. Giving a name twice
// replaces the hash entry, and action() then returns only the later action.
QAction *AppCommands::add(const QString &name, const QString &title, const QKeySequence &shortcut,
                          void (AppCommands::*run)())
{
    auto *action = new QAction(title, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // A window shortcut fires only while a window holding the action is active. That is why
    // installed menus and showSettings put the actions on each window.
    action->setShortcutContext(Qt::WindowShortcut);
    // A null member pointer leaves the action without a handler: triggering it does nothing.
    if (run)
        connect(action, &QAction::triggered, this, [this, run] {
            (this->*run)();
            // Any command may change selection, tabs or flags, so a refresh follows every run.
            refresher_.schedule();
        });
    actions_.insert(name, action);
    return action;
}

// Returns nullptr for an unregistered name. refresh() dereferences the result, so every name it
// enables must be added in the constructor.
QAction *AppCommands::action(const QString &name) const { return actions_.value(name); }

// Made once as an "Untitled" project and kept for this object's lifetime. Flags toggled with no
// project window, such as the inspector or the tag toolbar, persist on it.
ProjectController &AppCommands::fallbackController()
{
    if (!fallbackController_)
        fallbackController_ = std::make_unique<ProjectController>(Project(QStringLiteral("Untitled")));
    return *fallbackController_;
}

ElevenLabsService &AppCommands::fallbackElevenLabsService()
{
    // Made on first need and then reused; the argument is passed as it stands.
    if (!fallbackService_)
        fallbackService_ = std::make_unique<ElevenLabsService>(true);
    return *fallbackService_;
}

DAWManager &AppCommands::fallbackDAWManager()
{
    if (!fallbackDAWManager_)
        fallbackDAWManager_ = std::make_unique<DAWManager>();
    return *fallbackDAWManager_;
}

// Commands using this never lack a target: with no project window focused, they act on the
// fallback document.
ProjectController &AppCommands::targetController()
{
    if (ProjectController *active = ProjectWindowController::activeController())
        return *active;
    return fallbackController();
}

// A line in edit mode counts as editing even while focus sits on a widget that is not one of the
// three text editors.
bool AppCommands::isEditingText()
{
    if (ProjectController *active = ProjectWindowController::activeController(); active && active->editingLineId())
        return true;
    return focusedTextEditor() != nullptr;
}

// Every window's menus hold the same QAction objects, so one setEnabled or setText updates all
// menu bars at once.
void AppCommands::installMenuBar(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    // Clears the previous menus, so installing twice on one window rebuilds its menus instead of
    // duplicating them.
    bar->clear();
    const auto menu = [bar](const QString &title, const QString &name) {
        QMenu *made = bar->addMenu(title);
        made->setObjectName(name);
        return made;
    };
    QMenu *file = menu(QStringLiteral("&File"), QStringLiteral("fileMenu"));
    file->addAction(action(QStringLiteral("newProject")));
    file->addAction(action(QStringLiteral("openProject")));
    file->addAction(action(QStringLiteral("openMostRecentProject")));
    // Unlike the shared actions, each window gets its own Open Recent submenu. It is filled now
    // and filled again on every aboutToShow, so it lists the recents as they are when opened.
    QMenu *recent = file->addMenu(QStringLiteral("Open Recent"));
    recent->setObjectName(QStringLiteral("openRecentMenu"));
    connect(recent, &QMenu::aboutToShow, recent, [recent] { WelcomeWindowController::fillRecentsMenu(recent); });
    WelcomeWindowController::fillRecentsMenu(recent);
    file->addSeparator();
    file->addAction(action(QStringLiteral("closeWindow")));
    file->addAction(action(QStringLiteral("saveProject")));
    file->addAction(action(QStringLiteral("saveProjectAs")));
    file->addSeparator();
    file->addAction(action(QStringLiteral("exportAudio")));
    file->addSeparator();
    file->addAction(action(QStringLiteral("quit")));

    QMenu *edit = menu(QStringLiteral("&Edit"), QStringLiteral("editMenu"));
    edit->addAction(action(QStringLiteral("undo")));
    edit->addAction(action(QStringLiteral("redo")));
    edit->addSeparator();
    edit->addAction(action(QStringLiteral("cut")));
    edit->addAction(action(QStringLiteral("copy")));
    edit->addAction(action(QStringLiteral("paste")));
    edit->addSeparator();
    edit->addAction(action(QStringLiteral("selectAll")));
    edit->addSeparator();
    edit->addAction(action(QStringLiteral("settings")));

    QMenu *script = menu(QStringLiteral("&Script"), QStringLiteral("scriptMenu"));
    script->addAction(action(QStringLiteral("chooseVoice")));
    script->addAction(action(QStringLiteral("generate")));
    script->addSeparator();
    // The order of these names is the order of the items in the menu.
    for (const char *name : {"addLine", "duplicateLine", "splitIntoSentences", "deleteLine", "newTab", "closeTab"})
        script->addAction(action(QString::fromLatin1(name)));
    script->addSeparator();
    script->addAction(action(QStringLiteral("moveLineUp")));
    script->addAction(action(QStringLiteral("moveLineDown")));
    script->addSeparator();
    script->addAction(action(QStringLiteral("nextTab")));
    script->addAction(action(QStringLiteral("previousTab")));
    script->addSeparator();
    script->addAction(action(QStringLiteral("spotToDAW")));
    script->addSeparator();
    script->addAction(action(QStringLiteral("tagToolbar")));

    QMenu *view = menu(QStringLiteral("&View"), QStringLiteral("viewMenu"));
    view->addAction(action(QStringLiteral("inspector")));
    view->addSeparator();
    view->addAction(action(QStringLiteral("zoomIn")));
    view->addAction(action(QStringLiteral("zoomOut")));
    view->addAction(action(QStringLiteral("actualSize")));

    QMenu *help = menu(QStringLiteral("&Help"), QStringLiteral("helpMenu"));
    help->addAction(action(QStringLiteral("help")));
    help->addSeparator();
    help->addAction(action(QStringLiteral("keyboardShortcuts")));
    help->addAction(action(QStringLiteral("troubleshooting")));
    help->addAction(action(QStringLiteral("contactSupport")));
    // Only windows installed after setCheckForUpdatesAction get the item. A deleted action leaves
    // the QPointer null and the item is skipped.
    if (checkForUpdates_) {
        help->addSeparator();
        help->addAction(checkForUpdates_);
    }

    // Titles and states are brought up to date before a menu opens, too.
    for (QMenu *each : {file, edit, script, view, help})
        connect(each, &QMenu::aboutToShow, this, &AppCommands::refresh);
}

// Keeps signal connections on exactly the active controller, and on the DAW manager active when
// that controller was picked up.
void AppCommands::watchTarget()
{
    ProjectController *active = ProjectWindowController::activeController();
    // Returns early when nothing changed. Null on both sides still falls through while connections
    // remain. Example: controller A is watched and then destroyed with no window active. The
    // QPointer turns null, so active == watched_ holds, but A's stale connections are still listed
    // and get cleared.
    if (active == watched_.data() && (active || targetConnections_.isEmpty()))
        return;
    for (const QMetaObject::Connection &connection : std::as_const(targetConnections_))
        disconnect(connection);
    targetConnections_.clear();
    watched_ = active;
    if (!active)
        return;
    const auto later = [this] { refresher_.schedule(); };
    // Five controller signals that change titles or enabled states; each only schedules a refresh.
    for (auto signal : {&ProjectController::selectedLineIdsChanged, &ProjectController::projectChanged,
                        &ProjectController::inspectorVisibleChanged, &ProjectController::tagToolbarExpandedChanged,
                        &ProjectController::editingLineIdChanged})
        targetConnections_.append(connect(active, signal, this, later));
    // The DAW manager is looked up only when the active controller changes, not on every refresh.
    if (DAWManager *daw = ProjectWindowController::activeDAWManager())
        targetConnections_.append(connect(daw, &DAWManager::connectedDAWChanged, this, later));
}

void AppCommands::refresh()
{
    (void)focusMonitor_.revision();
    // Comes first, so a newly focused controller's changes schedule later refreshes too.
    watchTarget();
    ProjectController *active = ProjectWindowController::activeController();
    const bool hasProject = active != nullptr;
    // Counts selected line ids, and 0 with no project, for the single-versus-multiple rules below.
    const qsizetype selected = hasProject ? active->selectedLineIds().size() : 0;
    const bool editing = isEditingText();
    const auto enable = [this](const char *name, bool enabled) { action(QString::fromLatin1(name))->setEnabled(enabled); };

    enable("openMostRecentProject", RecentProjectsStore::shared().mostRecentAvailableProject().has_value());
    enable("saveProject", hasProject);
    enable("saveProjectAs", hasProject);
    // What the selection allows is the command's own business: without a
    // selected line with a take it does nothing.
    enable("exportAudio", hasProject);
    enable("settings", true);

    // Cut and Copy are enabled while text is edited, or when the project has selected lines to put
    // on the clipboard.
    enable("cut", editing || (hasProject && !active->selectedLinesInOrder().isEmpty()));
    enable("copy", editing || (hasProject && !active->selectedLinesInOrder().isEmpty()));
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    const bool plainText = clipboard && clipboard->hasText();
    // Paste is enabled for editing, for any plain text on the clipboard, or for line data
    // ScriptLinePasteboard accepts for this project's id.
    enable("paste", editing || plainText ||
                        (hasProject && clipboard && ScriptLinePasteboard::canPaste(active->project().projectId, *clipboard)));

    // Choose Voice, Generate and Split are carried out by the inspector and
    // the editor. Spot to DAW needs a running DAW (on Linux none ever runs).
    enable("chooseVoice", hasProject && selected == 1 && ProjectWindowViews::hasInspector());
    enable("generate", hasProject && selected >= 1 && ProjectWindowViews::hasEditor());
    enable("splitIntoSentences", hasProject && selected == 1 && ProjectWindowViews::hasEditor());
    enable("spotToDAW", canSpotSelection());
    enable("addLine", hasProject);
    enable("duplicateLine", hasProject && selected == 1);
    enable("deleteLine", hasProject && selected >= 1);
    enable("newTab", hasProject);
    // Needs at least two tabs. Example: a project with one tab leaves Close Tab disabled, so the
    // last tab never closes from the menu.
    enable("closeTab", hasProject && active->tabs().size() >= 2);
    for (const char *name : {"moveLineUp", "moveLineDown", "nextTab", "previousTab", "tagToolbar", "inspector"})
        enable(name, hasProject);

    // Reads the fallback with get(), so refreshing never creates it. Before any fallback exists,
    // the titles stay "Expand" and "Show".
    ProjectController *flags = hasProject ? active : fallbackController_.get();
    const bool tagToolbarExpanded = flags && flags->tagToolbarExpanded();
    const bool inspectorVisible = flags ? flags->inspectorVisible() : false;
    action(QStringLiteral("tagToolbar"))
        ->setText(tagToolbarExpanded ? QStringLiteral("Compact Tag Toolbar") : QStringLiteral("Expand Tag Toolbar"));
    action(QStringLiteral("inspector"))
        ->setText(inspectorVisible ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"));
}

// ---- File

void AppCommands::newProject() { WelcomeWindowController::shared().newProject(); }

void AppCommands::openProject() { ProjectWindowController::presentOpenPanel(nullptr); }

void AppCommands::openMostRecentProject()
{
    // The optional holds a pair; its first member carries the projectId to open.
    const auto recent = RecentProjectsStore::shared().mostRecentAvailableProject();
    if (!recent) {
        beep();
        return;
    }
    WelcomeWindowController::openRecentEntry(recent->first.projectId);
}

void AppCommands::closeWindow()
{
    // The focused project (with no window focused, the last one that was);
    // else whatever window is focused; with none, nothing.
    if (ProjectWindowController::closeFrontmostProject())
        return;
    // Reached when no project window closed, for example for the welcome or settings window.
    if (QWidget *active = QApplication::activeWindow())
        active->close();
}

void AppCommands::saveProject() { ProjectWindowController::saveFrontmostProject(); }

void AppCommands::exportAudio()
{
    // No frontmost project window means nothing happens, without a beep.
    if (ProjectWindowController *front = ProjectWindowController::frontmost())
        front->presentExport();
}

void AppCommands::saveProjectAs()
{
    if (ProjectWindowController *front = ProjectWindowController::frontmost())
        front->presentSaveAs();
}

// With no reply given, AppDelegate::requestQuit asks each dirty or generating window in turn and
// quits the application only when all are resolved.
void AppCommands::quit() { delegate_.requestQuit(); }

void AppCommands::showSettings()
{
    SettingsWindowController &settings = SettingsWindowController::shared();
    settings.show();
    // The settings window has no menu bar, but the commands' keys (Close
    // Window, Quit, ...) work there as in every other window.
    if (QWidget *window = settings.window(); window && !window->actions().contains(action(QStringLiteral("quit"))))
        window->addActions(actions());
}

// ---- Script (carried out by the active window's inspector and editor)

void AppCommands::chooseVoice()
{
    if (ProjectController *active = ProjectWindowController::activeController())
        NotificationCenter::shared().post(QStringLiteral("openVoiceBrowser"), active);
}

void AppCommands::generate()
{
    if (ProjectController *active = ProjectWindowController::activeController())
        ScriptEditorCommands::shared().postGenerateSelectedLine(active);
}

void AppCommands::splitIntoSentences()
{
    if (ProjectController *active = ProjectWindowController::activeController())
        ScriptEditorCommands::shared().postSplitSelectedLine(active);
}

// Walks the active tab's lines in order, not the selection set itself. Example: L1 and L2 are
// selected and only L1 has audio, which gives false. A selection lying only on another tab leaves
// any false, which also gives false.
bool AppCommands::canSpotSelection()
{
    ProjectController *active = ProjectWindowController::activeController();
    DAWManager *daw = ProjectWindowController::activeDAWManager();
    if (!active || !daw || !daw->connectedDAW())
        return false;
    // Selected lines of other tabs are not looked at.
    const QSet<QUuid> &selected = active->selectedLineIds();
    bool any = false;
    for (const ProjectLine &line : active->scriptLines()) {
        if (!selected.contains(line.lineId()))
            continue;
        if (!active->generatedAudioURL(line))
            return false;
        any = true;
    }
    return any;
}

void AppCommands::spotToDAW()
{
    // Without a project, Spot beeps even though refresh keeps it disabled then.
    ProjectController *active = ProjectWindowController::activeController();
    if (!active) {
        beep();
        return;
    }
    DAWManager *daw = ProjectWindowController::activeDAWManager();
    // Without an active DAW manager, the application's own fallback manager is used.
    active->spotSelectedLines(daw ? *daw : fallbackDAWManager(), currentSpotOutputMode());
}

// ---- Edit

void AppCommands::undo()
{
    ProjectController &target = targetController();
    // The controller receives what FocusedTextEditor::undo() returns. With no project window, this
    // goes to the fallback controller.
    target.runUndoCommand(FocusedTextEditor::undo());
}

void AppCommands::redo()
{
    ProjectController &target = targetController();
    target.runRedoCommand(FocusedTextEditor::redo());
}

void AppCommands::cut()
{
    // A line in edit mode whose focus is not a text widget makes sendToTextEditor fail. The result
    // is a beep, and no lines are cut.
    if (isEditingText()) {
        if (!sendToTextEditor("cut"))
            beep();
        return;
    }
    ProjectController *active = ProjectWindowController::activeController();
    // Beeps both with no project window and when cutLines reports it did nothing.
    if (!active || !active->cutLines())
        beep();
}

void AppCommands::copy()
{
    if (isEditingText()) {
        if (!sendToTextEditor("copy"))
            beep();
        return;
    }
    ProjectController *active = ProjectWindowController::activeController();
    const QList<ProjectLine> lines = active ? active->selectedLinesInOrder() : QList<ProjectLine>();
    // The clipboard takes ownership only on success through release(). On failure the unique_ptr
    // deletes the data, and the clipboard keeps its old content.
    auto data = std::make_unique<QMimeData>();
    if (!active || !ScriptLinePasteboard::write(lines, active->project().projectId, *data)) {
        beep();
        return;
    }
    QGuiApplication::clipboard()->setMimeData(data.release());
}

void AppCommands::paste()
{
    // Text first when text is being edited or the clipboard holds text; a
    // paste no text editor takes falls through to the lines.
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    // Example: the clipboard holds text but focus is on the line list. No text widget takes the
    // paste, so it falls through to pasteLines.
    if ((isEditingText() || (clipboard && clipboard->hasText())) && sendToTextEditor("paste"))
        return;
    ProjectController *active = ProjectWindowController::activeController();
    if (!active || !active->pasteLines())
        beep();
}

void AppCommands::selectAll()
{
    if (isEditingText()) {
        if (!sendToTextEditor("selectAll"))
            beep();
        return;
    }
    // A tab without lines (or no project) leaves Select All to whatever
    // has the focus.
    ProjectController *active = ProjectWindowController::activeController();
    // Selects every line of the current tab. An empty tab or no project falls through to the focus
    // widget's own selectAll() slot.
    if (active && !active->scriptLines().isEmpty()) {
        active->selectAllLines();
        return;
    }
    if (!sendSelectAllToFocus())
        beep();
}

// ---- Script (each acts on the focused project; disabled without one)

void AppCommands::addLine()
{
    ElevenLabsService *service = ProjectWindowController::activeElevenLabsService();
    // Uses the active window's service, or the fallback one made on first use.
    targetController().addLine(service ? *service : fallbackElevenLabsService());
}

void AppCommands::duplicateLine() { targetController().duplicateSelectedLines(); }
// The string is handed to the controller together with the delete.
void AppCommands::deleteLine() { targetController().deleteSelectedLines(QStringLiteral("Delete Lines")); }
void AppCommands::newTab() { targetController().addTab(); }

void AppCommands::closeTab()
{
    ProjectController &target = targetController();
    // Only the project's active tab closes. With no active tab id, nothing happens.
    if (const std::optional<QUuid> tab = target.project().activeTabId)
        target.closeTab(*tab);
}

void AppCommands::moveLineUp() { targetController().moveSelectedLinesUp(); }
void AppCommands::moveLineDown() { targetController().moveSelectedLinesDown(); }
void AppCommands::nextTab() { targetController().selectNextTab(); }
void AppCommands::previousTab() { targetController().selectPreviousTab(); }

void AppCommands::toggleTagToolbar()
{
    ProjectController &target = targetController();
    // The new title comes from refresh(), after the flag has changed.
    target.setTagToolbarExpanded(!target.tagToolbarExpanded());
}

// ---- View

void AppCommands::toggleInspector()
{
    ProjectController &target = targetController();
    target.setInspectorVisible(!target.inspectorVisible());
}

// Zooming changes the application-wide UiScale, not any one project.
void AppCommands::zoomIn() { UiScale::shared().zoomIn(); }
void AppCommands::zoomOut() { UiScale::shared().zoomOut(); }
void AppCommands::actualSize() { UiScale::shared().actualSize(); }

// ---- Help

void AppCommands::openGuide() { HelpLinks::open(HelpLinks::guide()); }
// Only the guide has a shortcut; these three are reached from the Help menu alone.
void AppCommands::openShortcuts() { HelpLinks::open(HelpLinks::keyboardShortcuts()); }
void AppCommands::openTroubleshooting() { HelpLinks::open(HelpLinks::troubleshooting()); }
void AppCommands::openSupport() { HelpLinks::open(HelpLinks::support()); }

} // namespace quillora
