#include "windows/ProjectWindowController.h"

#include "audio/PlaybackController.h"
#include "daw/DAWManager.h"
#include "document/ProjectController.h"
#include "model/RecoveryManager.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "service/ElevenLabsService.h"
#include "ui/DialogPresenter.h"
#include "ui/WidgetSupport.h"
#include "windows/ContentView.h"
#include "windows/NewProjectLocation.h"
#include "windows/ProjectWindowControllerSupport.h"
#include "windows/WindowHooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QToolBar>

namespace quillora {

using windows_detail::errorAlert;
using windows_detail::panelStartFolder;
using windows_detail::say;

namespace {

// A failed save says that the save failed and what to do. The project's own
// failures (the file changed on disk, a read-only file) carry their advice
// and are told as they are; one of the file system only says which step
// failed, so the heading says the save did and Save As is the way out.
void tellSaveFailure(ProjectWindowController &window, const ProjectControllerError &error)
{
    if (error.kind != ProjectControllerError::Kind::Underlying) {
        window.presentError(error.description(), error.failureReason());
        return;
    }
    window.presentError(QStringLiteral("\u201C%1\u201D couldn't be saved.").arg(window.controller().project().projectName),
                        error.description()
                            + QStringLiteral("\n\nUse Save As to save the project in another folder."));
}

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

} // namespace

// ---- ProjectWindow

ProjectWindow::ProjectWindow(ProjectWindowController *owner)
    : owner_(owner)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void ProjectWindow::closeEvent(QCloseEvent *event)
{
    // A window whose project is still being opened holds nothing yet.
    if (!owner_) {
        event->accept();
        return;
    }
    if (!owner_->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    owner_->windowWillClose();
}

void ProjectWindow::changeEvent(QEvent *event)
{
    if (owner_ && event->type() == QEvent::ActivationChange && isActiveWindow())
        owner_->noteActivated();
    QMainWindow::changeEvent(event);
}

// ---- The controller

ProjectWindow *ProjectWindowController::makeWindow(const QString &title, const QString &folder)
{
    auto *window = new ProjectWindow;
    window->setObjectName(QStringLiteral("projectWindow"));
    window->setWindowTitle(title);
    window->setWindowFilePath(folder);
    window->resize(1000, 700);
    WindowHooks::installMenus(window);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centred; a window already there (open, or one whose project is
        // being opened) pushes the new one down and to the right, so no
        // window hides another exactly.
        QPoint position = screen->availableGeometry().center() - window->rect().center();
        const auto taken = [window](const QPoint &spot) {
            for (ProjectWindowController *other : registry())
                if (other->window_ && other->window_->pos() == spot)
                    return true;
            for (QWidget *shown : QApplication::topLevelWidgets())
                if (auto *opening = qobject_cast<ProjectWindow *>(shown);
                    opening && opening != window && !opening->hasOwner() && opening->pos() == spot)
                    return true;
            return false;
        };
        for (int step = 0; step < 20 && taken(position); ++step)
            position += QPoint(cascadeOffset, cascadeOffset);
        window->move(position);
    }
    return window;
}

ProjectWindowController::ProjectWindowController(Project project, const QString &folderURL, bool markDirty,
                                                 ProjectWindow *window)
    : elevenLabsService_(std::make_unique<ElevenLabsService>(true))
    , dawManager_(std::make_unique<DAWManager>())
    , playbackController_(std::make_unique<PlaybackController>())
    , folderURL_(folderURL)
{
    const QString name = project.projectName;
    controller_ = std::make_unique<ProjectController>(std::move(project), folderURL);
    if (markDirty)
        controller_->setHasUnsavedChanges(true);

    window_ = window ? window : makeWindow(name, folderURL);
    window_->setOwner(*this);
    window_->setWindowTitle(name);
    // The window's own least size would be 600 x 400, below its content's
    // (720 x 480 and the toolbar): no explicit minimum, so the layout holds
    // the window at the content's and nothing of it is ever cut off.
    const ProjectWindowServices services{*controller_, *elevenLabsService_, *dawManager_, *playbackController_};
    contentView_ = new ContentView(services, window_);
    window_->setCentralWidget(contentView_);
    window_->addToolBar(Qt::TopToolBarArea, contentView_->toolBar());

    syncWindowState();
    // The title and mark follow the document's own change signals; a window
    // at rest sets nothing (each set redraws the window manager's title bar).
    for (auto signal : {&ProjectController::hasUnsavedChangesChanged, &ProjectController::projectChanged,
                        &ProjectController::projectURLChanged})
        connect(controller_.get(), signal, this, &ProjectWindowController::syncWindowState);
    connect(controller_.get(), &ProjectController::recoveryProtectionChanged, this,
            &ProjectWindowController::recoveryProtectionChanged);
    connect(controller_.get(), &ProjectController::generationUnderWayChanged, this,
            &ProjectWindowController::generationUnderWayChanged);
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
    const bool replaceable =
        ProjectController::saveAsDestinationState(destination) == ProjectController::SaveAsDestination::Replaceable;
    // A project open anywhere is never replaced, and never asked about as
    // if it were not: its window's work and recovery files would go.
    std::optional<ProjectControllerError> inUse =
        replaceable ? ProjectController::saveAsDestinationInUse(destination) : std::nullopt;
    const std::optional<QString> folder = replaceable ? normalizedProjectFolderURL(destination) : std::nullopt;
    if (ProjectWindowController *other = folder ? existingController(*folder) : nullptr; other && other != this) {
        // This Quillora knows its own windows' changes before a snapshot does.
        inUse = ProjectControllerError::saveAsDestinationOpen(
            destination, true, other->controller_->hasUnsavedChanges() || (inUse && inUse->unsavedChanges));
    }
    if (inUse) {
        DialogPresenter::shared().presentAlert(window_, errorAlert(inUse->description(), inUse->failureReason()),
                                               [](int) {});
        return;
    }
    if (!replaceConfirmed && replaceable) {
        AlertRequest request;
        request.icon = QMessageBox::Warning;
        request.text = QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?")
                           .arg(FileSystem::lastComponent(destination));
        // Work a crash left there is lost with it: said, so that the answer
        // is a choice about that work too.
        request.informativeText = RecoveryManager::recoverableSnapshotURL(destination, false)
            ? QStringLiteral("It holds unsaved changes that Quillora kept when it last ended unexpectedly. Replacing "
                             "it will overwrite its current contents and those changes.")
            : QStringLiteral("Replacing it will overwrite its current contents.");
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
    request.comesByItself = true;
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

AlertRequest ProjectWindowController::generationQuestion(const QString &name, bool quitting, bool running,
                                                        qsizetype waiting)
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = (quitting ? QStringLiteral("Finish generating lines in \"%1\" before quitting?")
                             : QStringLiteral("Finish generating lines in \"%1\" before closing?"))
                       .arg(name);
    QStringList told;
    if (running)
        told.append(QStringLiteral("The line being generated now is kept: its take is added to the project when "
                                   "it arrives."));
    if (waiting == 1)
        told.append(QStringLiteral("The line waiting its turn isn't sent."));
    else if (waiting > 1)
        told.append(QStringLiteral("The %1 lines waiting their turn aren't sent.").arg(waiting));
    told.append(quitting ? QStringLiteral("Quillora quits once that is done.")
                         : QStringLiteral("The window closes once that is done."));
    request.informativeText = told.join(u' ');
    request.buttons = {{quitting ? QStringLiteral("Finish and Quit") : QStringLiteral("Finish and Close"),
                        QMessageBox::AcceptRole},
                       {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    request.cancelButton = 1;
    return request;
}

void ProjectWindowController::presentGenerationQuestion(bool quitting, std::function<void(int)> done)
{
    // Nothing more is sent (and billed) while the user reads the question,
    // so what it tells of the waiting lines still holds when it is answered.
    controller_->holdWaitingGenerations(true);
    const ProjectController::GenerationsUnderWay underWay = controller_->generationsUnderWay();
    QPointer<ProjectWindowController> self(this);
    DialogPresenter::shared().presentAlert(
        window_, generationQuestion(controller_->project().projectName, quitting, underWay.running, underWay.waiting),
        [self, done = std::move(done)](int answer) {
            // The answer first: finishing drops the waiting lines before
            // the queue could take the next one.
            if (done)
                done(answer);
            if (self)
                self->controller_->holdWaitingGenerations(false);
        });
}

AlertRequest ProjectWindowController::calledOffAlert(const QString &name, bool quitting)
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = quitting ? QStringLiteral("Quitting was called off.")
                            : QStringLiteral("Closing \"%1\" was called off.").arg(name);
    request.informativeText =
        quitting ? QStringLiteral("The line being generated in \"%1\" failed, so Quillora stays open. Generate the "
                                  "line again, or quit when you're ready.")
                       .arg(name)
                 : QStringLiteral("The line being generated failed, so the window stays open. Generate the line "
                                  "again, or close the window when you're ready.");
    request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    request.cancelButton = 0;
    request.comesByItself = true;
    return request;
}

void ProjectWindowController::finishGenerationThen(bool quitting, std::function<void(bool finished)> then)
{
    controller_->dropWaitingGenerations();
    // A quit that takes over the window's own close waits for the same line.
    if (!afterGeneration_)
        failuresBeforeFinish_ = controller_->generationFailures();
    afterGeneration_ = std::move(then);
    afterGenerationQuits_ = quitting;
    generationUnderWayChanged();
}

void ProjectWindowController::generationUnderWayChanged()
{
    if (!afterGeneration_ || controller_->isGenerationUnderWay())
        return;
    const bool failed = controller_->generationFailures() != failuresBeforeFinish_;
    // Out of the pipeline's own call: the take has been stored by now.
    QTimer::singleShot(0, this, [this, failed, quitting = afterGenerationQuits_,
                                 then = std::exchange(afterGeneration_, {})] {
        // The line's own failure is on the window first; this says what
        // became of the close.
        if (failed && window_)
            DialogPresenter::shared().presentAlert(
                window_, calledOffAlert(controller_->project().projectName, quitting), [](int) {});
        then(!failed);
    });
}

bool ProjectWindowController::windowShouldClose()
{
    if (closingAfterConfirmation_)
        return true;
    // What is being recorded, and takes on their way into the project,
    // belong to it before it is asked whether to save.
    controller_->finishRecordingsUnderWay();
    controller_->finishStoringTakes();
    // A line under way was asked of the service (and is billed): it is
    // waited for, when the user chooses so, and then saved or not as any
    // change.
    if (controller_->isGenerationUnderWay()) {
        if (closeConfirmationPresented_ || afterGeneration_)
            return false;
        closeConfirmationPresented_ = true;
        QPointer<ProjectWindowController> self(this);
        presentGenerationQuestion(false, [self](int answer) {
            if (!self)
                return;
            self->closeConfirmationPresented_ = false;
            if (answer != firstAlertButtonAnswer || !self->window_)
                return;
            self->finishGenerationThen(false, [self](bool finished) {
                // An alert that came meanwhile is read first; the user
                // closes again.
                if (finished && self && self->window_ && !DialogPresenter::shared().showsSheet(self->window_))
                    self->window_->close();
            });
        });
        return false;
    }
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
            tellSaveFailure(*this, saved.error());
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
            tellSaveFailure(*this, saved.error());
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
    // Recovered audio the project file lacks stays offered: "Don't Save" is
    // what a refused save advises. Where no note of it could be kept, the
    // controller gives up its recovery manager and leaves the snapshot
    // that holds it, so neither this window's close nor a quit removes it.
    (void)controller_->discardUnsavedChanges();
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

bool ProjectWindowController::saveFrontmostProject()
{
    ProjectWindowController *front = frontmost();
    if (!front)
        return false;
    const auto saved = front->controller_->save();
    if (!saved)
        tellSaveFailure(*front, saved.error());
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
    // Qt makes no stray windows of its own, and the menus need no hidden
    // window to live in; top-level windows are project windows, the welcome
    // window, dialogs and alerts, all of which stay.
}

} // namespace quillora
