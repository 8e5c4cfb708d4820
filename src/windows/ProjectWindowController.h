#pragma once

#include "model/Project.h"
#include "ui/DialogPresenter.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

class ContentView;
class DAWManager;
class ElevenLabsService;
class PlaybackController;
class ProjectController;
class ProjectWindowController;
struct ProjectStoreError;

// The window of one open project. Closing asks its controller first.
// Without one yet it is the window of a project being opened, on which a
// question about that project sits; the controller takes it over once the
// project opens.
class ProjectWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ProjectWindow(ProjectWindowController *owner = nullptr);
    void setOwner(ProjectWindowController &owner) { owner_ = &owner; }
    bool hasOwner() const { return owner_ != nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    ProjectWindowController *owner_;
};

// One per open project folder: owns the project's ProjectController and the
// window's own speech-service client, DAW manager and player, keeps the
// window's title and edited mark in step, and asks to save before closing.
// Every live one is in openControllers() until its window closes.
class ProjectWindowController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool)>;

    // `window`: the window the project was opened on (its questions sat on
    // it), taken over; none: a window of its own.
    ProjectWindowController(Project project, const QString &folderURL, bool markDirty,
                            ProjectWindow *window = nullptr);
    ~ProjectWindowController() override;

    static const QList<ProjectWindowController *> &openControllers();

    ProjectController &controller() const { return *controller_; }
    ElevenLabsService &elevenLabsService() const { return *elevenLabsService_; }
    DAWManager &dawManager() const { return *dawManager_; }
    PlaybackController &playbackController() const { return *playbackController_; }
    const QString &folderURL() const { return folderURL_; }
    ProjectWindow *window() const { return window_; }
    ContentView *contentView() const { return contentView_; }
    bool closeConfirmationPresented() const { return closeConfirmationPresented_; }

    // "Save Project As...": a save panel titled "Save Quillora Project" with
    // the project's name filled in, then the copy; an empty or project
    // folder at the destination is replaced only after the user confirms.
    // The window then edits the copy.
    void presentSaveAs();
    void saveAs(const QString &destination, bool replaceConfirmed = false);
    // "Export Audio...": the panel the selection asks for (a save panel
    // titled "Export Audio" for one WAV file, or a folder panel for one
    // file per line), then the export; failures show as the spot error.
    void presentExport();
    void setCloseConfirmationPresented(bool presented) { closeConfirmationPresented_ = presented; }

    // ---- Opening (the entry points; each answers through `done` whether a
    // project window is on screen at the end; alerts go through the
    // DialogPresenter, so an answer can come later).
    static void openProject(const QString &location, Completion done = {});
    static void createAndOpenProject(const QString &parentFolder, const QString &name, Completion done = {});
    static void presentLegacyImportFlow(const QString &legacyFile, Completion done = {});
    static std::optional<QString> normalizedProjectFolderURL(const QString &location);
    static ProjectWindowController *existingController(const QString &normalizedFolder);
    // What the recovery question settled: the snapshot to load, or the
    // project file; `open` false when the question was closed without an
    // answer: nothing opens and the snapshot stays to be offered next time.
    struct RecoveryChoice {
        bool open = true;
        std::optional<QString> snapshot;
    };
    // Offers a snapshot; `done` gets what the user chose. `noProjectLoaded`:
    // the project file could not be opened (missing, unreadable), so the
    // snapshot is offered as the only thing to open and never discarded
    // here. A project open in another Quillora is told first. Each alert
    // names the project (`name`) and sits on `window`, the window the
    // project is opened on, so that with several projects opening at once
    // no answer lands on another's work.
    static void presentRecoveryPromptIfNeeded(const QString &folder, bool projectFileUnreadable, QWidget *window,
                                              const QString &name, std::function<void(RecoveryChoice)> done,
                                              bool noProjectLoaded = false);
    static void presentOpenError(const QString &description, const std::optional<QString> &reason);
    // While one is alive, an open that fails before it returns hands its
    // error here instead of raising an alert of its own, so a caller opening
    // many folders can gather the failures into one alert.
    class OpenFailureCollector {
    public:
        using Sink = std::function<void(const QString &description, const std::optional<QString> &reason)>;
        explicit OpenFailureCollector(Sink sink);
        ~OpenFailureCollector();
        OpenFailureCollector(const OpenFailureCollector &) = delete;
        OpenFailureCollector &operator=(const OpenFailureCollector &) = delete;

    private:
        Sink previous_;
    };

    // ---- Frontmost lookups: the project of the active window; a window
    // that is active but no project window means none. Only when no window
    // is active does the last active project window count.
    static ProjectWindowController *controllerFor(const QWidget *window);
    static ProjectWindowController *frontmost();
    static ProjectController *activeController();
    static ElevenLabsService *activeElevenLabsService();
    static DAWManager *activeDAWManager();
    static bool saveFrontmostProject();
    static bool closeFrontmostProject();
    static void bringAllProjectWindowsToFront();
    // Hides stray top-level windows after a project came on screen.
    static void closeAuxiliaryWindows();
    // Runs after a project came on screen (after closeAuxiliaryWindows()).
    // The welcome window sets it to close itself, so that this class needs
    // to know nothing of the welcome window.
    static std::function<void()> &projectPresentedHook();
    // What the File menu and the welcome window open with.
    static void presentOpenPanel(QWidget *parent, Completion done = {});

    // ---- The window
    void showProjectWindow();
    static void syncEveryWindowState();
    void syncWindowState();
    // The project's name; with another open project of the same name, its
    // folder's parent follows, so the two windows can be told apart.
    QString windowTitleText() const;
    // How far a window that would cover another exactly is moved.
    static constexpr int cascadeOffset = 28;
    void presentError(const QString &description, const std::optional<QString> &reason = std::nullopt);
    // The save-before-close alert on the window; `done` gets the answer
    // (1000 Save, 1001 Don't Save, 1002 Cancel).
    void presentSaveChangesAlert(std::function<void(int)> done);
    // The quit path's answer: saves on "Save"; `done(true)` when the quit
    // may go on (saved, or the user chose not to save), false on Cancel or a
    // failed save. "Don't Save" changes nothing yet: the caller drops the
    // changes once the quit really goes ahead (discardChanges()), so a quit
    // cancelled later leaves this project dirty.
    void handleSaveChangesResponse(int answer, const Completion &done);
    // Drops the unsaved changes and the recovery files.
    void discardChanges();

    // Lines being generated (or waiting their turn) when the window closes
    // or the application quits: the question on the window, whose first
    // button (1000) lets the line under way finish and then closes (quits);
    // Cancel, Escape and closing the question change nothing. While it is
    // open no waiting line is started.
    void presentGenerationQuestion(bool quitting, std::function<void(int)> done);
    // That question for the project `name`, with a line being generated
    // (`running`) and `waiting` lines waiting their turn.
    static AlertRequest generationQuestion(const QString &name, bool quitting, bool running, qsizetype waiting);
    // Drops the lines waiting their turn and runs `then` once the line under
    // way has ended (its take stored), on a later turn; it replaces a
    // continuation set before (the window's own close, when a quit takes
    // over). When that line failed, the window says that the close (the
    // quit) was called off, and `then` gets false.
    void finishGenerationThen(bool quitting, std::function<void(bool finished)> then);
    // That word on the window of the project `name`.
    static AlertRequest calledOffAlert(const QString &name, bool quitting);
    // A close waits for the line under way.
    bool isClosingAfterGeneration() const { return bool(afterGeneration_); }
    // Closes without asking (the quit has been settled).
    void closeWithoutAsking();

    // Window delegate: whether the window may close now.
    bool windowShouldClose();
    void windowWillClose();

    // The last project window that was active (the "main" window).
    static ProjectWindowController *lastActive();
    void noteActivated();

private:
    static void presentRecoveryQuestion(const QString &folder, bool projectFileUnreadable, bool noProjectLoaded,
                                        QWidget *window, const QString &name,
                                        std::function<void(RecoveryChoice)> done);
    // A project window, named, sized and placed (never exactly over another
    // one), with the menus; not shown yet.
    static ProjectWindow *makeWindow(const QString &title, const QString &folder);
    // Tells the user once per loss that this window's unsaved changes have
    // no recovery copy.
    void recoveryProtectionChanged();
    void handleCloseConfirmationResponse(int answer);
    void generationUnderWayChanged();
    static void presentProject(ProjectWindowController *controller, const QUuid &projectId, const QString &name,
                               const QString &url);

    std::unique_ptr<ElevenLabsService> elevenLabsService_;
    std::unique_ptr<DAWManager> dawManager_;
    std::unique_ptr<PlaybackController> playbackController_;
    std::unique_ptr<ProjectController> controller_;
    QString folderURL_;
    QPointer<ProjectWindow> window_;
    ContentView *contentView_ = nullptr;
    bool closeConfirmationPresented_ = false;
    bool closingAfterConfirmation_ = false;
    bool closed_ = false;
    bool toldUnprotected_ = false;
    std::function<void(bool finished)> afterGeneration_;
    bool afterGenerationQuits_ = false;
    quint64 failuresBeforeFinish_ = 0;
};

} // namespace quillora
