#include "windows/ProjectWindowController.h"

#include "audio/PlaybackController.h"
#include "daw/DAWManager.h"
#include "document/ProjectController.h"
#include "model/LegacyProjectImporter.h"
#include "model/ProjectStore.h"
#include "model/RecentProjectsStore.h"
#include "model/RecoveryManager.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/logging/StandardOutput.h"
#include "service/ElevenLabsService.h"
#include "ui/DialogPresenter.h"
#include "ui/WidgetSupport.h"
#include "windows/ContentView.h"
#include "windows/NewProjectLocation.h"
#include "windows/WelcomeWindow.h"
#include "windows/WindowHooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QHash>
#include <QScreen>
#include <QToolBar>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillora {

namespace {

QList<ProjectWindowController *> &registry()
{
    static QList<ProjectWindowController *> controllers;
    return controllers;
}

QPointer<ProjectWindowController> &lastActiveController()
{
    static QPointer<ProjectWindowController> controller;
    return controller;
}

// Opens waiting for the user, by normalised folder, with the completions of
// later opens of the same folder that wait for them.
QHash<QString, QList<ProjectWindowController::Completion>> &pendingOpens()
{
    static QHash<QString, QList<ProjectWindowController::Completion>> opens;
    return opens;
}

// Where a file panel starts: the folder meant for it when it exists (a
// panel never starts in the process's working folder), else the home folder.
QString panelStartFolder(const QString &preferred)
{
    return QFileInfo(preferred).isDir() ? preferred : QDir::homePath();
}

// The open panel takes a project folder, its project file or a legacy
// single-file project. Choosing a folder that holds a project opens it;
// any other folder is entered, as in every file panel.
class ProjectOpenPanel final : public QFileDialog {
public:
    explicit ProjectOpenPanel(QWidget *parent) : QFileDialog(parent, QStringLiteral("Open Quillora Project"))
    {
        setObjectName(QStringLiteral("openProjectPanel"));
        // The message below needs the panel's own widgets.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFile);
        setNameFilters({QStringLiteral("Quillora projects (*.qlv *.qlv.json project.json *.quillora)"),
                        QStringLiteral("All files (*)")});
        setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
        setDirectory(panelStartFolder(NewProjectLocations::defaultFolder()));
        if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
            auto *message = new QLabel(QStringLiteral("Select a project folder or .qlv file"), this);
            message->setObjectName(QStringLiteral("openPanelMessage"));
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }

    QString chosen() const { return chosen_; }

    void accept() override
    {
        const QStringList selected = selectedFiles();
        const QString candidate = selected.isEmpty() ? QString() : selected.constFirst();
        const QFileInfo info(candidate);
        const bool project = info.isDir() ? ProjectStore::locateProjectFile(candidate).has_value()
                                          : info.isFile();
        if (!project) {
            QFileDialog::accept(); // enters the folder
            return;
        }
        chosen_ = candidate;
        QDialog::accept();
    }

private:
    QString chosen_;
};

// The Save As panel. A name typed for a folder that Save As may replace (an
// empty folder or a project) is chosen with Return, so that "Replace" can
// be asked; any other folder is entered, as in every file panel.
class ProjectSaveAsPanel final : public QFileDialog {
public:
    explicit ProjectSaveAsPanel(QWidget *parent) : QFileDialog(parent, QStringLiteral("Save Quillora Project"))
    {
        setObjectName(QStringLiteral("saveAsPanel"));
        // accept() below needs the panel's own widgets.
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // Whether to replace what is there is asked after the choice, by
        // rules of our own (only an empty or project folder is ever replaced).
        setOption(QFileDialog::DontConfirmOverwrite);
    }

    void accept() override
    {
        const QStringList selected = selectedFiles();
        if (!selected.isEmpty() && QFileInfo(selected.constFirst()).isDir()
            && ProjectController::saveAsDestinationState(selected.constFirst())
                   == ProjectController::SaveAsDestination::Replaceable) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

void say(const QString &line) { StandardOutput::printLine(QStringLiteral("[ProjectWindowController] ") + line); }

AlertRequest errorAlert(const QString &description, const std::optional<QString> &reason)
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = description;
    request.informativeText = reason.value_or(QString());
    request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    return request;
}

// Creates the project's own folder itself, failing when anything is there:
// the question "does it exist?" and the creation are one step, so nothing
// made meanwhile by someone else is ever taken over. Parent folders that
// had to be made are listed (innermost last) so a failure can remove
// exactly those.
struct MadeFolders {
    QStringList parents;
    QString projectFolder;
};

std::optional<QString> makeProjectFolder(const QString &parent, const QString &name, MadeFolders &made)
{
    QStringList missing;
    QString walk = QDir::cleanPath(parent);
    while (!walk.isEmpty() && !FileSystem::exists(walk)) {
        missing.prepend(walk);
        const QString up = QFileInfo(walk).path();
        if (up == walk)
            break;
        walk = up;
    }
    for (const QString &folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
        made.parents.append(folder);
    }
    const QString target = QDir(parent).filePath(name);
    if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0) {
        if (errno == EEXIST)
            return QStringLiteral("A project named \"%1\" already exists at this location.").arg(name);
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    made.projectFolder = target;
    return std::nullopt;
}

void removeMadeFolders(const MadeFolders &made)
{
    if (!made.projectFolder.isEmpty())
        (void)FileSystem::removeItem(made.projectFolder);
    for (auto it = made.parents.crbegin(); it != made.parents.crend(); ++it)
        ::rmdir(QFile::encodeName(*it).constData()); // only when still empty
}

} // namespace

// ---- ProjectWindow

ProjectWindow::ProjectWindow(ProjectWindowController &owner)
    : owner_(owner)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void ProjectWindow::closeEvent(QCloseEvent *event)
{
    if (!owner_.windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    owner_.windowWillClose();
}

void ProjectWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        owner_.noteActivated();
    QMainWindow::changeEvent(event);
}

// ---- The controller

ProjectWindowController::ProjectWindowController(Project project, const QString &folderURL, bool markDirty)
    : elevenLabsService_(std::make_unique<ElevenLabsService>(true))
    , dawManager_(std::make_unique<DAWManager>())
    , playbackController_(std::make_unique<PlaybackController>())
    , folderURL_(folderURL)
{
    const QString name = project.projectName;
    controller_ = std::make_unique<ProjectController>(std::move(project), folderURL);
    if (markDirty)
        controller_->setHasUnsavedChanges(true);

    window_ = new ProjectWindow(*this);
    window_->setObjectName(QStringLiteral("projectWindow"));
    window_->setWindowTitle(name);
    window_->setWindowFilePath(folderURL);
    window_->resize(1000, 700);
    // The window's own least size would be 600 x 400, below its content's
    // (720 x 480 and the toolbar): no explicit minimum, so the layout holds
    // the window at the content's and nothing of it is ever cut off.
    const ProjectWindowServices services{*controller_, *elevenLabsService_, *dawManager_, *playbackController_};
    contentView_ = new ContentView(services, window_);
    window_->setCentralWidget(contentView_);
    window_->addToolBar(Qt::TopToolBarArea, contentView_->toolBar());
    WindowHooks::installMenus(window_);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centred; a window already there pushes the new one down and to the
        // right, so no window hides another exactly.
        QPoint position = screen->availableGeometry().center() - window_->rect().center();
        const auto taken = [](const QPoint &spot) {
            for (ProjectWindowController *other : registry())
                if (other->window_ && other->window_->pos() == spot)
                    return true;
            return false;
        };
        for (int step = 0; step < 20 && taken(position); ++step)
            position += QPoint(cascadeOffset, cascadeOffset);
        window_->move(position);
    }

    syncWindowState();
    // The title and mark follow the document's own change signals; a window
    // at rest sets nothing (each set redraws the window manager's title bar).
    for (auto signal : {&ProjectController::hasUnsavedChangesChanged, &ProjectController::projectChanged,
                        &ProjectController::projectURLChanged})
        connect(controller_.get(), signal, this, &ProjectWindowController::syncWindowState);
    connect(controller_.get(), &ProjectController::recoveryProtectionChanged, this,
            &ProjectWindowController::recoveryProtectionChanged);
    registry().append(this);
    // A title may now need the folder to tell two projects of one name apart.
    syncEveryWindowState();
}

void ProjectWindowController::syncEveryWindowState()
{
    for (ProjectWindowController *controller : registry())
        controller->syncWindowState();
}

ProjectWindowController::~ProjectWindowController()
{
    registry().removeAll(this);
    // The window's views may still change the document as they go (a row
    // hands over what it was recording): the half-destroyed window must not
    // follow those changes.
    QObject::disconnect(controller_.get(), nullptr, this, nullptr);
    delete window_.data();
}

const QList<ProjectWindowController *> &ProjectWindowController::openControllers() { return registry(); }

void ProjectWindowController::presentSaveAs()
{
    if (!window_)
        return;
    auto *panel = new ProjectSaveAsPanel(window_);
    const QString name = controller_->project().projectName;
    panel->setDirectory(panelStartFolder(NewProjectLocations::defaultFolder()));
    panel->selectFile(name.isEmpty() ? QStringLiteral("Untitled Project") : name);
    QPointer<ProjectWindowController> self(this);
    QPointer<QFileDialog> chosen(panel);
    DialogPresenter::shared().presentDialog(panel, [self, chosen](int result) {
        if (!self || !chosen || result != QDialog::Accepted || chosen->selectedFiles().isEmpty())
            return;
        self->saveAs(chosen->selectedFiles().first());
    });
}

void ProjectWindowController::saveAs(const QString &destination, bool replaceConfirmed)
{
    if (!replaceConfirmed
        && ProjectController::saveAsDestinationState(destination) == ProjectController::SaveAsDestination::Replaceable) {
        AlertRequest request;
        request.icon = QMessageBox::Warning;
        request.text = QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?")
                           .arg(FileSystem::lastComponent(destination));
        request.informativeText = QStringLiteral("Replacing it will overwrite its current contents.");
        request.buttons = {{QStringLiteral("Replace"), QMessageBox::DestructiveRole},
                           {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
        request.cancelButton = 1;
        QPointer<ProjectWindowController> self(this);
        DialogPresenter::shared().presentAlert(window_, request, [self, destination](int answer) {
            if (self && answer == firstAlertButtonAnswer)
                self->saveAs(destination, true);
        });
        return;
    }
    const auto saved = controller_->performSaveAs(destination, replaceConfirmed);
    if (!saved) {
        DialogPresenter::shared().presentAlert(window_, errorAlert(saved.error().description(), saved.error().failureReason()),
                                               [](int) {});
        return;
    }
    folderURL_ = normalizedProjectFolderURL(*saved).value_or(*saved);
    syncWindowState();
}

void ProjectWindowController::presentExport()
{
    const std::optional<ProjectController::ExportPlan> plan = controller_->exportPlan();
    if (!window_ || !plan)
        return;
    auto *panel = new QFileDialog(window_, QStringLiteral("Export Audio"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setDirectory(panelStartFolder(folderURL_ + QStringLiteral("/Audio Files/Exports")));
    if (plan->toFolder) {
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
        panel->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
        panel->setToolTip(QStringLiteral("Choose a folder for the %1 exported clips.").arg(plan->clipCount));
    } else {
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->setNameFilter(QStringLiteral("WAV audio (*.wav)"));
        panel->setDefaultSuffix(QStringLiteral("wav"));
        panel->selectFile(plan->suggestedName);
    }
    QPointer<ProjectWindowController> self(this);
    QPointer<QFileDialog> chosen(panel);
    DialogPresenter::shared().presentDialog(panel, [self, chosen](int result) {
        if (!self || !chosen || result != QDialog::Accepted || chosen->selectedFiles().isEmpty())
            return;
        const QString path = chosen->selectedFiles().first();
        self->controller_->exportConcatenated([path](const QString &) { return std::optional(path); },
                                              [path](qsizetype) { return std::optional(path); });
    });
}

QString ProjectWindowController::windowTitleText() const
{
    // Two open projects of one name are told apart by their folders'
    // parents, as file managers and editors do.
    const QString name = controller_->project().projectName;
    for (const ProjectWindowController *other : registry())
        if (other != this && other->controller_->project().projectName == name)
            return name + QStringLiteral(" \u2014 ") + QFileInfo(QFileInfo(folderURL_).absolutePath()).fileName();
    return name;
}

void ProjectWindowController::syncWindowState()
{
    if (!window_)
        return;
    // Qt passes every set on to the window manager, changed or not.
    const QString title = windowTitleText() + QStringLiteral("[*]");
    if (window_->windowTitle() != title)
        window_->setWindowTitle(title);
    if (window_->windowFilePath() != folderURL_)
        window_->setWindowFilePath(folderURL_);
    if (window_->isWindowModified() != controller_->hasUnsavedChanges())
        window_->setWindowModified(controller_->hasUnsavedChanges());
}

void ProjectWindowController::showProjectWindow()
{
    AudioDebugLogger::log(QStringLiteral("Project window opening from ProjectWindowController.showProjectWindow"));
    if (!window_) {
        say(QStringLiteral("Project window show failed: no window for ") + folderURL_);
        return;
    }
    bringWindowForward(*window_);
    say(QStringLiteral("Project window shown for: %1 visible=%2 appWindows=%3")
            .arg(folderURL_, window_->isVisible() ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(QApplication::topLevelWidgets().size()));
}

void ProjectWindowController::presentError(const QString &description, const std::optional<QString> &reason)
{
    DialogPresenter::shared().presentAlert(window_, errorAlert(description, reason), [](int) {});
}

void ProjectWindowController::recoveryProtectionChanged()
{
    const std::optional<QString> reason = controller_->recoveryUnprotectedReason();
    if (!reason) {
        toldUnprotected_ = false;
        return;
    }
    if (toldUnprotected_ || !window_)
        return;
    toldUnprotected_ = true;
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = QStringLiteral("This window's changes aren't protected from a crash.");
    request.informativeText =
        *reason + QStringLiteral("\n\nSave to keep them: until then, a crash or a power cut would lose them.");
    request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    DialogPresenter::shared().presentAlert(window_, request, [](int) {});
}

void ProjectWindowController::presentSaveChangesAlert(std::function<void(int)> done)
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = QStringLiteral("Save changes to \"%1\" before closing?").arg(controller_->project().projectName);
    request.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
    request.buttons = {{QStringLiteral("Save"), QMessageBox::AcceptRole},
                       {QStringLiteral("Don't Save"), QMessageBox::DestructiveRole},
                       {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    request.cancelButton = 2;
    DialogPresenter::shared().presentAlert(window_, request, std::move(done));
}

bool ProjectWindowController::windowShouldClose()
{
    if (closingAfterConfirmation_)
        return true;
    // What is being recorded belongs to the project before it is asked
    // whether to save.
    controller_->finishRecordingsUnderWay();
    if (!controller_->hasUnsavedChanges())
        return true;
    if (closeConfirmationPresented_)
        return false;
    closeConfirmationPresented_ = true;
    QPointer<ProjectWindowController> self(this);
    presentSaveChangesAlert([self](int answer) {
        if (self)
            self->handleCloseConfirmationResponse(answer);
    });
    return false;
}

void ProjectWindowController::handleCloseConfirmationResponse(int answer)
{
    if (!window_)
        return;
    closeConfirmationPresented_ = false;
    if (answer == firstAlertButtonAnswer) {
        const auto saved = controller_->save();
        if (!saved) {
            presentError(saved.error().description(), saved.error().failureReason());
            return;
        }
        syncWindowState();
        closeWithoutAsking();
    } else if (answer == firstAlertButtonAnswer + 1) {
        discardChanges();
        closeWithoutAsking();
    } else {
        syncWindowState();
    }
}

void ProjectWindowController::handleSaveChangesResponse(int answer, const Completion &done)
{
    closeConfirmationPresented_ = false;
    if (answer == firstAlertButtonAnswer) {
        const auto saved = controller_->save();
        if (!saved) {
            presentError(saved.error().description(), saved.error().failureReason());
            done(false);
            return;
        }
        syncWindowState();
        done(true);
    } else if (answer == firstAlertButtonAnswer + 1) {
        done(true);
    } else {
        syncWindowState();
        done(false);
    }
}

void ProjectWindowController::discardChanges()
{
    controller_->setHasUnsavedChanges(false);
    if (RecoveryManager *recovery = controller_->recoveryManager())
        recovery->finish();
    syncWindowState();
}

void ProjectWindowController::closeWithoutAsking()
{
    if (!window_)
        return;
    closingAfterConfirmation_ = true;
    window_->close();
    closingAfterConfirmation_ = false;
}

void ProjectWindowController::windowWillClose()
{
    if (closed_)
        return;
    closed_ = true;
    playbackController_->stop(true);
    if (RecoveryManager *recovery = controller_->recoveryManager())
        recovery->finish();
    registry().removeAll(this);
    syncEveryWindowState();
    // The window is gone from the list now; what follows runs a turn later,
    // outside the close event.
    deleteLater();
    QTimer::singleShot(0, qApp, [] {
        if (registry().isEmpty())
            WindowHooks::lastProjectWindowClosed();
    });
}

void ProjectWindowController::noteActivated() { lastActiveController() = this; }

ProjectWindowController *ProjectWindowController::lastActive()
{
    ProjectWindowController *last = lastActiveController().data();
    return registry().contains(last) ? last : nullptr;
}

// ---- Lookups

ProjectWindowController *ProjectWindowController::controllerFor(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (ProjectWindowController *controller : registry())
        if (controller->window_ == window)
            return controller;
    return nullptr;
}

ProjectWindowController *ProjectWindowController::frontmost()
{
    if (QWidget *active = QApplication::activeWindow())
        return controllerFor(active->window());
    return lastActive();
}

ProjectController *ProjectWindowController::activeController()
{
    ProjectWindowController *front = frontmost();
    return front ? front->controller_.get() : nullptr;
}

ElevenLabsService *ProjectWindowController::activeElevenLabsService()
{
    ProjectWindowController *front = frontmost();
    return front ? front->elevenLabsService_.get() : nullptr;
}

DAWManager *ProjectWindowController::activeDAWManager()
{
    ProjectWindowController *front = frontmost();
    return front ? front->dawManager_.get() : nullptr;
}

bool ProjectWindowController::isProjectWindow(const QWidget *window) { return controllerFor(window) != nullptr; }

bool ProjectWindowController::saveFrontmostProject()
{
    ProjectWindowController *front = frontmost();
    if (!front)
        return false;
    const auto saved = front->controller_->save();
    if (!saved)
        front->presentError(saved.error().description(), saved.error().failureReason());
    else
        front->syncWindowState();
    return true;
}

bool ProjectWindowController::closeFrontmostProject()
{
    ProjectWindowController *front = frontmost();
    if (!front || !front->window_)
        return false;
    front->window_->close();
    return true;
}

void ProjectWindowController::bringAllProjectWindowsToFront()
{
    for (ProjectWindowController *controller : registry()) {
        if (controller->window_)
            bringWindowForward(*controller->window_);
    }
}

void ProjectWindowController::closeAuxiliaryWindows()
{
    // Qt makes no stray windows of its own (the command host of the original
    // platform has no counterpart here); top-level windows are project
    // windows, the welcome window, dialogs and alerts, all of which stay.
}

// ---- Opening

std::optional<QString> ProjectWindowController::normalizedProjectFolderURL(const QString &location)
{
    const std::optional<QString> folder = ProjectStore::projectFolderURL(location);
    if (!folder)
        return std::nullopt;
    return FileSystem::resolvingSymlinksInPath(*folder);
}

ProjectWindowController *ProjectWindowController::existingController(const QString &normalizedFolder)
{
    for (ProjectWindowController *controller : registry()) {
        const QString location = controller->controller_->projectURL().value_or(controller->folderURL_);
        const std::optional<QString> folder = normalizedProjectFolderURL(location);
        if (folder && *folder == normalizedFolder)
            return controller;
    }
    return nullptr;
}

void ProjectWindowController::presentProject(ProjectWindowController *controller, const QUuid &projectId,
                                             const QString &name, const QString &url)
{
    controller->showProjectWindow();
    closeAuxiliaryWindows();
    if (WelcomeWindowController *welcome = WelcomeWindowController::existing())
        welcome->close();
    RecentProjectsStore::shared().recordOpen(projectId, name, url);
}

namespace {
ProjectWindowController::OpenFailureCollector::Sink &openFailureSink()
{
    static ProjectWindowController::OpenFailureCollector::Sink sink;
    return sink;
}
} // namespace

ProjectWindowController::OpenFailureCollector::OpenFailureCollector(Sink sink)
    : previous_(std::exchange(openFailureSink(), std::move(sink)))
{
}

ProjectWindowController::OpenFailureCollector::~OpenFailureCollector()
{
    openFailureSink() = std::move(previous_);
}

void ProjectWindowController::presentOpenError(const QString &description, const std::optional<QString> &reason)
{
    StandardOutput::printLine(QStringLiteral("[ProjectStore] Open failed: ") + description +
                              (reason ? QStringLiteral(" (") + *reason + QStringLiteral(")") : QString()));
    if (const OpenFailureCollector::Sink &sink = openFailureSink()) {
        sink(description, reason);
        return;
    }
    DialogPresenter::shared().presentAlert(nullptr, errorAlert(description, reason), [](int) {});
}

void ProjectWindowController::presentRecoveryPromptIfNeeded(const QString &folder, bool projectFileUnreadable,
                                                            std::function<void(RecoveryChoice)> done,
                                                            bool noProjectLoaded)
{
    const std::optional<QString> snapshot = RecoveryManager::recoverableSnapshotURL(folder, projectFileUnreadable);
    if (RecoveryManager::isOpenElsewhere(folder)) {
        // Told whether or not the other has unsaved changes. The project
        // opens; the user hears why a save may be refused and that only one
        // of the two has crash recovery.
        AlertRequest request;
        request.icon = QMessageBox::Warning;
        request.text = QStringLiteral("This project is open in another Quillora.");
        request.informativeText = QStringLiteral(
            "Quillora on this or another computer has this project open. Once one of you saves, saving in the "
            "other is refused so that neither overwrites the other; Save As keeps that version in a new place. "
            "Only one of you can have crash recovery at a time: Quillora tells you when this window's changes "
            "have none.");
        request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
        request.cancelButton = 0;
        if (!snapshot) {
            DialogPresenter::shared().presentAlert(nullptr, request, [](int) {});
            done({});
            return;
        }
        // A crashed session's snapshot is offered all the same, once this
        // is read.
        DialogPresenter::shared().presentAlert(
            nullptr, request, [folder, projectFileUnreadable, noProjectLoaded, done = std::move(done)](int) mutable {
                presentRecoveryQuestion(folder, projectFileUnreadable, noProjectLoaded, std::move(done));
            });
        return;
    }
    if (!snapshot) {
        done({});
        return;
    }
    presentRecoveryQuestion(folder, projectFileUnreadable, noProjectLoaded, std::move(done));
}

void ProjectWindowController::presentRecoveryQuestion(const QString &folder, bool projectFileUnreadable,
                                                      bool noProjectLoaded, std::function<void(RecoveryChoice)> done)
{
    const std::optional<QString> snapshot = RecoveryManager::recoverableSnapshotURL(folder, projectFileUnreadable);
    if (!snapshot) {
        done({});
        return;
    }
    // Without a project file to open, the snapshot may be the only copy:
    // the question offers it or nothing, and never deletes it.
    const bool onlyTheSnapshot = noProjectLoaded || projectFileUnreadable;
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    if (onlyTheSnapshot) {
        request.text = QStringLiteral("Open the Last Snapshot?");
        request.informativeText = QStringLiteral(
            "This project's file can't be read, but Quillora saved a snapshot of it during your last session. "
            "Would you like to open that snapshot?");
        request.buttons = {{QStringLiteral("Open Snapshot"), QMessageBox::AcceptRole},
                           {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    } else {
        request.text = QStringLiteral("Recover Unsaved Changes?");
        request.informativeText = QStringLiteral(
            "Quillora didn't quit cleanly the last time you had this project open. Would you like to recover "
            "unsaved changes from your last session?");
        request.buttons = {{QStringLiteral("Recover"), QMessageBox::AcceptRole},
                           {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
        if (RecoveryManager::snapshotBaseChanged(folder))
            request.informativeText += QStringLiteral(
                "\n\nThe project was saved again since then, by another Quillora or another program. "
                "Recovering opens your unsaved changes without the changes saved since; saving them replaces "
                "that version. To keep both, recover and use Save As.");
    }
    // "Cancel" is harmless; "Discard" deletes the user's unsaved work, so
    // only a click on it may: Escape and the close button choose nothing.
    if (onlyTheSnapshot)
        request.cancelButton = 1;
    DialogPresenter::shared().presentAlert(
        nullptr, request, [folder, snapshot, onlyTheSnapshot, done = std::move(done)](int answer) {
            if (answer == firstAlertButtonAnswer) {
                done({true, snapshot});
                return;
            }
            if (answer != firstAlertButtonAnswer + 1) {
                done({false, std::nullopt});
                return;
            }
            if (onlyTheSnapshot) {
                done({false, std::nullopt});
                return;
            }
            RecoveryManager::removeRecoveryArtifacts(folder);
            done({});
        });
}

void ProjectWindowController::openProject(const QString &location, Completion done)
{
    if (!done)
        done = [](bool) {};
    say(QStringLiteral("Opening project at: ") + location);
    AudioDebugLogger::log(QStringLiteral("Project window opening from ProjectWindowController.openProject"));

    if (QFileInfo(location).suffix().toLower() == QStringLiteral("quillora")) {
        presentLegacyImportFlow(location, std::move(done));
        return;
    }
    const std::optional<QString> normalized = normalizedProjectFolderURL(location);
    if (normalized) {
        // An open of this folder is still waiting for the user (the
        // recovery question): this one waits for it too, and gets its answer.
        if (auto pending = pendingOpens().find(*normalized); pending != pendingOpens().end()) {
            say(QStringLiteral("Project already opening, waiting for it: ") + *normalized);
            pending->append(std::move(done));
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->raise();
                modal->activateWindow();
            }
            return;
        }
    }
    if (const std::optional<QString> folder = normalized) {
        if (ProjectWindowController *existing = existingController(*folder)) {
            say(QStringLiteral("Project already open, focusing existing window: ") + existing->folderURL_);
            AudioDebugLogger::log(QStringLiteral("ProjectWindowController.openProject deduped existing project folder=") +
                                  QFileInfo(existing->folderURL_).fileName());
            const Project &project = existing->controller_->project();
            presentProject(existing, project.projectId, project.projectName,
                           existing->controller_->projectURL().value_or(existing->folderURL_));
            done(true);
            return;
        }
    }
    say(QStringLiteral("Loading project store from: ") + location);
    if (normalized) {
        pendingOpens().insert(*normalized, {});
        done = [folder = *normalized, done = std::move(done)](bool opened) {
            const QList<Completion> waiting = pendingOpens().take(folder);
            done(opened);
            for (const Completion &waiter : waiting)
                waiter(opened);
        };
    }

    auto loaded = ProjectStore::loadProject(location);
    std::optional<ProjectStoreError> loadError;
    QString folder;
    if (loaded) {
        folder = loaded->folder;
    } else {
        loadError = loaded.error();
        const std::optional<QString> knownFolder = ProjectStore::projectFolderURL(location);
        // Only a file that truly cannot be parsed is "unreadable": a file of
        // a newer version, or one the system would not let us read, must
        // never lose to an older snapshot without the age test.
        const bool unparseable = loadError->kind == ProjectStoreError::Kind::CorruptedFile;
        if (!knownFolder || !RecoveryManager::recoverableSnapshotURL(*knownFolder, unparseable)) {
            presentOpenError(loadError->description(), loadError->failureReason());
            done(false);
            return;
        }
        folder = *knownFolder;
    }
    const bool unreadable = !loaded && loadError->kind == ProjectStoreError::Kind::CorruptedFile;
    std::optional<Project> project;
    if (loaded)
        project = loaded->project;

    presentRecoveryPromptIfNeeded(
        folder, unreadable,
        [folder, project, loadError, done = std::move(done)](RecoveryChoice choice) {
            if (!choice.open) {
                // Nothing opens; the snapshot stays for the next time. With
                // no project file there is nothing else to show for it.
                if (!project && loadError)
                    presentOpenError(loadError->description(), loadError->failureReason());
                done(false);
                return;
            }
            const std::optional<QString> &snapshot = choice.snapshot;
            std::optional<Project> chosen = project;
            if (snapshot) {
                auto fromSnapshot = ProjectStore::loadProject(folder, *snapshot);
                if (!fromSnapshot) {
                    presentOpenError(fromSnapshot.error().description(), fromSnapshot.error().failureReason());
                    done(false);
                    return;
                }
                chosen = fromSnapshot->project;
            }
            if (!chosen) {
                presentOpenError(loadError->description(), loadError->failureReason());
                done(false);
                return;
            }
            say(QStringLiteral("Loaded project '%1' from folder: %2").arg(chosen->projectName, folder));
            auto *controller = new ProjectWindowController(*chosen, folder, snapshot.has_value());
            // Opening it is the user's choice to carry that session on.
            if (snapshot)
                if (RecoveryManager *recovery = controller->controller().recoveryManager())
                    recovery->takeOverAbandonedSnapshot();
            say(QStringLiteral("Created ProjectController for project id: ") +
                chosen->projectId.toString(QUuid::WithoutBraces).toUpper());
            presentProject(controller, chosen->projectId, chosen->projectName, folder);
            done(true);
        },
        !loaded);
}

void ProjectWindowController::createAndOpenProject(const QString &parentFolder, const QString &name, Completion done)
{
    if (!done)
        done = [](bool) {};
    AudioDebugLogger::log(QStringLiteral("Project window opening from ProjectWindowController.createAndOpenProject"));
    MadeFolders made;
    if (const std::optional<QString> failure = makeProjectFolder(parentFolder, name, made)) {
        removeMadeFolders(made);
        presentOpenError(*failure, std::nullopt);
        done(false);
        return;
    }
    auto created = ProjectStore::createProject(made.projectFolder, name, Project(name));
    if (!created) {
        removeMadeFolders(made);
        presentOpenError(created.error().description(), created.error().failureReason());
        done(false);
        return;
    }
    auto *controller = new ProjectWindowController(created->project, created->folder, false);
    presentProject(controller, created->project.projectId, created->project.projectName, created->folder);
    done(true);
}

void ProjectWindowController::presentLegacyImportFlow(const QString &legacyFile, Completion done)
{
    if (!done)
        done = [](bool) {};
    AlertRequest request;
    request.icon = QMessageBox::Information;
    request.text = QStringLiteral("Convert to Quillora project?");
    request.informativeText = QStringLiteral(
        "This file uses the older format. Quillora will convert it to a project folder containing all your audio.");
    request.buttons = {{QStringLiteral("Convert..."), QMessageBox::AcceptRole},
                       {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    request.cancelButton = 1;
    DialogPresenter::shared().presentAlert(nullptr, request, [legacyFile, done](int answer) {
        if (answer != firstAlertButtonAnswer) {
            done(false);
            return;
        }
        auto *panel = new QFileDialog(nullptr, QStringLiteral("Choose Project Folder Location"));
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->setFileMode(QFileDialog::AnyFile);
        panel->setLabelText(QFileDialog::Accept, QStringLiteral("Convert"));
        panel->setDirectory(QFileInfo(legacyFile).absolutePath());
        panel->selectFile(QFileInfo(legacyFile).completeBaseName());
        DialogPresenter::shared().presentDialog(panel, [panel = QPointer<QFileDialog>(panel), legacyFile,
                                                        done](int result) {
            if (result != QDialog::Accepted || !panel || panel->selectedFiles().isEmpty()) {
                done(false);
                return;
            }
            const QString chosen = panel->selectedFiles().constFirst();
            const QString name = QFileInfo(chosen).fileName();
            const QString parent = QFileInfo(chosen).absolutePath();
            AudioDebugLogger::log(QStringLiteral("Project window opening from ProjectWindowController.presentLegacyImportFlow"));
            auto tabs = LegacyProjectImporter::readLegacyDocument(legacyFile);
            if (!tabs) {
                presentOpenError(tabs.error().description(), std::nullopt);
                done(false);
                return;
            }
            MadeFolders made;
            if (const std::optional<QString> failure = makeProjectFolder(parent, name, made)) {
                removeMadeFolders(made);
                presentOpenError(*failure, std::nullopt);
                done(false);
                return;
            }
            const Project converted = LegacyProjectImporter::convertTabs(*tabs, name);
            auto created = ProjectStore::createProject(made.projectFolder, name, converted);
            if (!created) {
                removeMadeFolders(made);
                presentOpenError(created.error().description(), created.error().failureReason());
                done(false);
                return;
            }
            auto copied = LegacyProjectImporter::copyAudio(created->project, legacyFile, created->folder);
            if (!copied) {
                removeMadeFolders(made);
                presentOpenError(copied.error().description(), std::nullopt);
                done(false);
                return;
            }
            if (auto saved = ProjectStore::saveProject(*copied, created->folder, created->projectFile); !saved) {
                removeMadeFolders(made);
                presentOpenError(saved.error().description(), saved.error().failureReason());
                done(false);
                return;
            }
            auto *controller = new ProjectWindowController(*copied, created->folder, false);
            presentProject(controller, copied->projectId, copied->projectName, created->folder);
            done(true);
        });
    });
}

void ProjectWindowController::presentOpenPanel(QWidget *parent, Completion done)
{
    auto *panel = new ProjectOpenPanel(parent);
    DialogPresenter::shared().presentDialog(panel, [panel = QPointer<ProjectOpenPanel>(panel), done](int result) {
        const QString chosen = panel ? panel->chosen() : QString();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            if (done)
                done(false);
            return;
        }
        say(QStringLiteral("Open panel selected: ") + chosen);
        QTimer::singleShot(0, qApp, [chosen, done] { openProject(chosen, done); });
    });
}

} // namespace quillora
