/*
 * Opens project folders into windows in four ways: from the open panel, as a new empty project, as
 * a converted legacy single-file project, or from an existing location, and each success ends in
 * presentProject. An existing location is first normalised, so a second open of it either joins an
 * open still waiting in pendingOpens or focuses the controller that already holds it. Before a
 * controller exists, the recovery question may be asked on a window made for it, and the answer
 * decides whether the project file, a snapshot or nothing opens. Failures go through
 * presentOpenError, which an OpenFailureCollector alive on the stack can redirect.
 */
#include "windows/ProjectWindowController.h"

#include "document/ProjectController.h"
#include "model/AudioUnderWayClaim.h"
#include "model/LegacyProjectImporter.h"
#include "model/ProjectStore.h"
#include "model/RecentProjectsStore.h"
#include "model/RecoveryManager.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/logging/StandardOutput.h"
#include "ui/DialogPresenter.h"
#include "ui/WidgetSupport.h"
#include "windows/NewProjectLocation.h"
#include "windows/ProjectWindowControllerSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillora {

using windows_detail::describeAudio;
using windows_detail::errorAlert;
using windows_detail::offerAudioUnderWay;
using windows_detail::panelStartFolder;
using windows_detail::say;

namespace {

// Opens waiting for the user, by normalised folder, with the completions of
// later opens of the same folder that wait for them.
QHash<QString, QList<ProjectWindowController::Completion>> &pendingOpens()
{
    // Keyed by normalised folder. An entry exists from when openProject starts loading that folder
    // until its wrapped completion runs. Its list holds the completions of opens of the same
    // folder that arrived in the meantime.
    static QHash<QString, QList<ProjectWindowController::Completion>> opens;
    return opens;
}

// The open panel takes a project folder, its project file or a legacy
// single-file project. Choosing a folder that holds a project opens it;
// any other folder is entered, as in every file panel.
class ProjectOpenPanel final : public QFileDialog {
public:
    // Parented to the given widget; the caller hands it to DialogPresenter, which reports the
    // dialog result.
    explicit ProjectOpenPanel(QWidget *parent) : QFileDialog(parent, QStringLiteral("Open Quillora Project"))
    {
        setObjectName(QStringLiteral("openProjectPanel"));
        // The message below needs the panel's own widgets.
        setOption(QFileDialog::DontUseNativeDialog);
        // ExistingFile lets a project file or a legacy file be picked; a chosen folder is sorted
        // out in accept().
        setFileMode(QFileDialog::ExistingFile);
        setNameFilters({QStringLiteral("Quillora projects (*.qlv *.qlv.json project.json *.quillora)"),
                        QStringLiteral("All files (*)")});
        setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
        // Starts in the default new-project folder, as panelStartFolder turns it into a starting
        // place.
        setDirectory(panelStartFolder(NewProjectLocations::defaultFolder()));
        // Only the non-native panel lays out with a grid. The hint goes in a new last row spanning
        // every column; without a grid the panel simply has no hint.
        if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
            auto *message = new QLabel(QStringLiteral("Select a project folder or .qlv file"), this);
            message->setObjectName(QStringLiteral("openPanelMessage"));
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }

    // Empty until accept() takes a selection; presentOpenPanel treats empty as nothing chosen.
    QString chosen() const { return chosen_; }

    // Only the first selected path is used. A folder counts as a project only when ProjectStore
    // finds a project file in it, while any existing file counts and openProject sorts out its
    // kind. For example, a folder holding project.json is chosen, but a plain folder of documents
    // goes to QFileDialog::accept and is entered.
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
        // QDialog::accept closes the panel directly, skipping QFileDialog's own handling, which in
        // ExistingFile mode would enter a folder rather than return it.
        QDialog::accept();
    }

private:
    QString chosen_;
};



// Creates the project's own folder itself, failing when anything is there:
// the question "does it exist?" and the creation are one step, so nothing
// made meanwhile by someone else is ever taken over. Parent folders that
// had to be made are listed (innermost last) so a failure can remove
// exactly those.
struct MadeFolders {
    // Outermost first, in the order they were made.
    QStringList parents;
    // Set only once mkdir made the project folder, so removeMadeFolders never deletes a folder
    // that was already there.
    QString projectFolder;
};

// Returns nothing on success, or the message to show. Example: with parent /a/b/c where only /a
// exists, the walk collects /a/b and /a/b/c, makes them in that order, and then makes
// /a/b/c/<name>.
std::optional<QString> makeProjectFolder(const QString &parent, const QString &name, MadeFolders &made)
{
    QStringList missing;
    QString walk = QDir::cleanPath(parent);
    // Stops at the first existing ancestor, or at the root, whose parent path is itself.
    while (!walk.isEmpty() && !FileSystem::exists(walk)) {
        missing.prepend(walk);
        const QString up = QFileInfo(walk).path();
        if (up == walk)
            break;
        walk = up;
    }
    for (const QString &folder : missing) {
        // EEXIST here means the folder appeared meanwhile; it is used as it is.
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
        made.parents.append(folder);
    }
    const QString target = QDir(parent).filePath(name);
    // Nothing is tolerated here: an existing entry of that name, folder or file, is refused.
    if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0) {
        if (errno == EEXIST)
            return QStringLiteral("A project named \"%1\" already exists at this location.").arg(name);
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    made.projectFolder = target;
    return std::nullopt;
}

// Undoes makeProjectFolder after a later step has failed. The project folder goes first, along
// with whatever was written into it. Then each made parent goes from the innermost out, so an
// outer folder is already empty by the time its turn comes.
void removeMadeFolders(const MadeFolders &made)
{
    if (!made.projectFolder.isEmpty())
        (void)FileSystem::removeItem(made.projectFolder);
    for (auto it = made.parents.crbegin(); it != made.parents.crend(); ++it)
        ::rmdir(QFile::encodeName(*it).constData()); // only when still empty
}

} // namespace

// ---- Opening

std::optional<QString> ProjectWindowController::normalizedProjectFolderURL(const QString &location)
{
    // Nothing when the location names no project folder. Resolving symlinks makes two paths to one
    // folder compare equal.
    const std::optional<QString> folder = ProjectStore::projectFolderURL(location);
    if (!folder)
        return std::nullopt;
    return FileSystem::resolvingSymlinksInPath(*folder);
}

ProjectWindowController *ProjectWindowController::existingController(const QString &normalizedFolder)
{
    for (ProjectWindowController *controller : openControllers()) {
        // The project's current URL, falling back to the folder it was opened from, so a project
        // saved elsewhere is matched at its new place.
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
    // Also used for a project that is already open, so reopening it raises its window and records
    // it as opened again.
    controller->showProjectWindow();
    closeAuxiliaryWindows();
    if (const std::function<void()> &hook = projectPresentedHook())
        hook();
    RecentProjectsStore::shared().recordOpen(projectId, name, url);
}

std::function<void()> &ProjectWindowController::projectPresentedHook()
{
    // Empty until the welcome window sets it; presentProject skips an empty hook.
    static std::function<void()> hook;
    return hook;
}

namespace {
ProjectWindowController::OpenFailureCollector::Sink &openFailureSink()
{
    // The sink in force; when it is empty, presentOpenError raises its own alert.
    static ProjectWindowController::OpenFailureCollector::Sink sink;
    return sink;
}
} // namespace

// Installs the new sink and keeps the one it replaced, so collectors nest: the innermost receives
// the failures, and each destructor puts back its predecessor.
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
    // Every failure is printed, whether it is then collected or shown.
    StandardOutput::printLine(QStringLiteral("[ProjectStore] Open failed: ") + description +
                              (reason ? QStringLiteral(" (") + *reason + QStringLiteral(")") : QString()));
    if (const OpenFailureCollector::Sink &sink = openFailureSink()) {
        sink(description, reason);
        return;
    }
    // With no parent, the alert belongs to no project window.
    DialogPresenter::shared().presentAlert(nullptr, errorAlert(description, reason), [](int) {});
}

void ProjectWindowController::presentRecoveryPromptIfNeeded(const QString &folder, bool projectFileUnreadable,
                                                            QWidget *window, const QString &name,
                                                            std::function<void(RecoveryChoice)> done,
                                                            bool noProjectLoaded)
{
    // Looked up before anything is asked. The recovery question looks again, since the first alert
    // can stay open for a while.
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
        // With OK the only button, Escape and the close button answer OK too.
        request.cancelButton = 0;
        // With no snapshot, the caller gets the default choice at once (open the project file),
        // while this alert is still on screen.
        if (!snapshot) {
            DialogPresenter::shared().presentAlert(window, request, [](int) {});
            done({});
            return;
        }
        // A crashed session's snapshot is offered all the same, once this
        // is read.
        DialogPresenter::shared().presentAlert(
            window, request,
            [folder, projectFileUnreadable, noProjectLoaded, window = QPointer<QWidget>(window),
             hadWindow = window != nullptr, name, done = std::move(done)](int) mutable {
                // The window went meanwhile: nothing is asked on no window.
                if (hadWindow && !window) {
                    // A window that was given and has since been destroyed ends the open. A null
                    // window from the start does not.
                    done({false, std::nullopt});
                    return;
                }
                // Asked on the same window, or on no window when the caller gave none.
                presentRecoveryQuestion(folder, projectFileUnreadable, noProjectLoaded, window, name, std::move(done));
            });
        return;
    }
    // Not open elsewhere and no snapshot: nothing to ask, so the project file opens.
    if (!snapshot) {
        done({});
        return;
    }
    presentRecoveryQuestion(folder, projectFileUnreadable, noProjectLoaded, window, name, std::move(done));
}

void ProjectWindowController::presentRecoveryQuestion(const QString &folder, bool projectFileUnreadable,
                                                      bool noProjectLoaded, QWidget *window, const QString &name,
                                                      std::function<void(RecoveryChoice)> done)
{
    // Gone now means the project file opens as if nothing were asked.
    const std::optional<QString> snapshot = RecoveryManager::recoverableSnapshotURL(folder, projectFileUnreadable);
    if (!snapshot) {
        done({});
        return;
    }
    // Without a project file to open, the snapshot may be the only copy:
    // the question offers it or nothing, and never deletes it.
    const bool onlyTheSnapshot = noProjectLoaded || projectFileUnreadable;
    // The audio that session left noted is offered whichever the answer.
    QList<AudioUnderWay::Found> noted;
    // Takes and recordings that only the snapshot holds are paid for or
    // recorded all the same: discarding the changes leaves them to be
    // offered as unstored audio.
    QList<AudioUnderWay::Found> heldOnlyBySnapshot;
    // Audio is compared only when a project file exists to compare against.
    if (!onlyTheSnapshot) {
        // Notes the abandoned session left, kept to those ProjectController would offer.
        noted = ProjectController::judgeAudioUnderWay(AudioUnderWay::abandoned(folder)).offered;
        // Both the snapshot and the saved project are loaded. A saved file that fails to load is
        // compared as no project.
        if (const auto recorded = ProjectStore::loadProject(folder, *snapshot)) {
            const auto saved = ProjectStore::loadProject(folder);
            for (const AudioUnderWayNote &note : AudioUnderWay::audioOnlyIn(
                     recorded->project, saved ? std::optional<Project>(saved->project) : std::nullopt, folder)) {
                // A take the snapshot holds that a note offers too is told
                // once, as noted.
                if (std::any_of(noted.cbegin(), noted.cend(), [&note](const AudioUnderWay::Found &item) {
                        return item.note.kind == note.kind && item.note.storedName == note.storedName;
                    }))
                    continue;
                heldOnlyBySnapshot.append(AudioUnderWay::Found{QString(), note});
            }
        }
    }
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    if (onlyTheSnapshot) {
        request.text = QStringLiteral("Open the Last Snapshot?");
        request.informativeText = QStringLiteral(
            "The project file of \u201C%1\u201D can't be read, but Quillora saved a snapshot of it during your "
            "last session. Would you like to open that snapshot?")
                                      .arg(name);
        request.buttons = {{QStringLiteral("Open Snapshot"), QMessageBox::AcceptRole},
                           {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    } else {
        request.text = QStringLiteral("Recover Unsaved Changes?");
        // Changes kept on purpose at a close without saving are no crash.
        request.informativeText =
            (RecoveryManager::changesKeptOnClosing(folder)
                 ? QStringLiteral("When \u201C%1\u201D was last closed without saving, Quillora kept its unsaved "
                                  "changes, as it couldn't keep a note of the audio they hold. Would you like to "
                                  "recover unsaved changes from your last session?")
                 : QStringLiteral("Quillora didn't quit cleanly the last time you had \u201C%1\u201D open. Would you "
                                  "like to recover unsaved changes from your last session?"))
                .arg(name);
        request.buttons = {{QStringLiteral("Recover"), QMessageBox::AcceptRole},
                           {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
        if (RecoveryManager::snapshotBaseChanged(folder))
            request.informativeText += QStringLiteral(
                "\n\nThe project was saved again since then, by another Quillora or another program. "
                "Recovering opens your unsaved changes without the changes saved since; saving them replaces "
                "that version. To keep both, recover and use Save As.");
        // Discarding the changes does not discard the audio: the user
        // hears so before choosing.
        if (!noted.isEmpty())
            request.informativeText +=
                QStringLiteral("\n\nThat session also left audio that wasn't stored in the project yet (%1). It is "
                               "offered once the project is open, whichever you choose; audio of a line that isn't "
                               "in the version that opens goes on a new line.")
                    .arg(describeAudio(noted));
        if (!heldOnlyBySnapshot.isEmpty())
            request.informativeText +=
                QStringLiteral("\n\nThe unsaved changes hold audio that the saved project doesn't (%1). Discarding "
                               "them doesn't discard it: it is offered once the project is open.")
                    .arg(describeAudio(heldOnlyBySnapshot));
    }
    // "Cancel" is harmless; "Discard" deletes the user's unsaved work, so
    // only a click on it may: Escape and the close button choose nothing.
    if (onlyTheSnapshot)
        request.cancelButton = 1;
    DialogPresenter::shared().presentAlert(
        window, request, [folder, snapshot, onlyTheSnapshot, heldOnlyBySnapshot, done = std::move(done)](int answer) {
            // First button: "Open Snapshot" or "Recover", and both load the snapshot.
            if (answer == firstAlertButtonAnswer) {
                done({true, snapshot});
                return;
            }
            // Anything but the second button, such as Escape or closing the alert, opens nothing
            // and leaves the snapshot in place.
            if (answer != firstAlertButtonAnswer + 1) {
                done({false, std::nullopt});
                return;
            }
            // Here the second button is Cancel, so the snapshot is kept.
            if (onlyTheSnapshot) {
                done({false, std::nullopt});
                return;
            }
            // Discard: the snapshot-only audio is noted for the next opening before the recovery
            // files may go. Then done({}) opens the project file.
            QList<AudioUnderWayNote> kept;
            for (const AudioUnderWay::Found &item : heldOnlyBySnapshot)
                kept.append(item.note);
            // Its files stay where they lie; if no note of them could be
            // written, neither does the snapshot go that holds them.
            if (AudioUnderWay::keepForNextOpening(folder, kept) == 0)
                RecoveryManager::removeRecoveryArtifacts(folder);
            done({});
        });
}

// The steps run in order: a legacy file by its suffix, then joining an open of the same folder
// still asking the user, then focusing a project already open, then loading. The completion runs
// once, after any question is answered.
void ProjectWindowController::openProject(const QString &location, Completion done)
{
    // An empty completion is replaced so every later step can call it unconditionally.
    if (!done)
        done = [](bool) {};
    say(QStringLiteral("Opening project at: ") + location);
    AudioDebugLogger::log(QStringLiteral("Project window opening from ProjectWindowController.openProject"));

    // Compared in lower case, so Story.QUILLORA goes to the import too.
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
            // Brings the waiting question forward, so the user sees why no new window appeared.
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
        // Registered before loading, so an open of the same folder that arrives while this one
        // waits on a question joins it instead of starting again.
        pendingOpens().insert(*normalized, {});
        // The wrapped completion removes the entry before calling anyone. It then passes the same
        // answer to the first caller and to each waiter in arrival order. An open started from
        // inside a completion therefore begins afresh.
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
        // A failed load goes on only when a snapshot can stand in; otherwise the error is shown
        // and the open ends. For example, a corrupted project file with no snapshot in its folder
        // stops here.
        if (!knownFolder || !RecoveryManager::recoverableSnapshotURL(*knownFolder, unparseable)) {
            presentOpenError(loadError->description(), loadError->failureReason());
            done(false);
            return;
        }
        folder = *knownFolder;
    }
    // The same parse test as above, kept for the question and the window check.
    const bool unreadable = !loaded && loadError->kind == ProjectStoreError::Kind::CorruptedFile;
    std::optional<Project> project;
    if (loaded)
        project = loaded->project;

    // What is asked about this project sits on its own window, shown now,
    // named as the project: with several projects opening at once, each
    // answer is plainly about the project it sits on.
    const QString name = project ? project->projectName : FileSystem::lastComponent(folder);
    QPointer<ProjectWindow> window;
    // A window is made only when a question will sit on it; otherwise the controller makes its own
    // later.
    if (RecoveryManager::isOpenElsewhere(folder) || RecoveryManager::recoverableSnapshotURL(folder, unreadable)) {
        window = makeWindow(name, folder);
        bringWindowForward(*window);
    }
    // The last argument, !loaded, tells the question that no project file was loaded, so the
    // snapshot is offered as the only thing to open.
    presentRecoveryPromptIfNeeded(
        folder, unreadable, window, name,
        [folder, project, loadError, window, done = std::move(done)](RecoveryChoice choice) {
            // Taken over by the project's controller once it opens; else it
            // goes, having held nothing.
            const auto dropWindow = [&window] {
                // Later: the answer comes from an alert on it.
                if (window && !window->hasOwner()) {
                    window->hide();
                    window->deleteLater();
                }
            };
            if (!choice.open) {
                dropWindow();
                // Nothing opens; the snapshot stays for the next time. With
                // no project file there is nothing else to show for it.
                if (!project && loadError)
                    presentOpenError(loadError->description(), loadError->failureReason());
                done(false);
                return;
            }
            const std::optional<QString> &snapshot = choice.snapshot;
            // Starts as the project file's contents and is replaced by the snapshot when one was
            // chosen.
            std::optional<Project> chosen = project;
            if (snapshot) {
                auto fromSnapshot = ProjectStore::loadProject(folder, *snapshot);
                if (!fromSnapshot) {
                    dropWindow();
                    presentOpenError(fromSnapshot.error().description(), fromSnapshot.error().failureReason());
                    done(false);
                    return;
                }
                chosen = fromSnapshot->project;
            }
            // Reached when the user opens without a snapshot but the project file failed to load.
            // loadError is then set, since project is empty only after a failed load.
            if (!chosen) {
                dropWindow();
                presentOpenError(loadError->description(), loadError->failureReason());
                done(false);
                return;
            }
            say(QStringLiteral("Loaded project '%1' from folder: %2").arg(chosen->projectName, folder));
            // markDirty is true for a snapshot, so its unsaved changes show as edited. The
            // question's window is handed over only if no controller owns it yet; otherwise the
            // controller makes its own.
            auto *controller = new ProjectWindowController(*chosen, folder, snapshot.has_value(),
                                                           window && !window->hasOwner() ? window.data() : nullptr);
            // Opening it is the user's choice to carry that session on.
            if (snapshot)
                if (RecoveryManager *recovery = controller->controller().recoveryManager())
                    recovery->takeOverAbandonedSnapshot();
            say(QStringLiteral("Created ProjectController for project id: ") +
                chosen->projectId.toString(QUuid::WithoutBraces).toUpper());
            // Recorded at the folder the project was loaded from.
            presentProject(controller, chosen->projectId, chosen->projectName, folder);
            // Offered after the window is on screen, with the window's own controller.
            offerAudioUnderWay(controller);
            done(true);
        },
        !loaded);
}

void ProjectWindowController::createAndOpenProject(const QString &parentFolder, const QString &name, Completion done)
{
    if (!done)
        done = [](bool) {};
    AudioDebugLogger::log(QStringLiteral("Project window opening from ProjectWindowController.createAndOpenProject"));
    // Any folder this call makes is removed again when a later step fails.
    MadeFolders made;
    if (const std::optional<QString> failure = makeProjectFolder(parentFolder, name, made)) {
        removeMadeFolders(made);
        presentOpenError(*failure, std::nullopt);
        done(false);
        return;
    }
    // A fresh Project named after the folder; the window opens it unedited.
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

// A question, then a save panel for the new folder, then the conversion; Cancel at either step
// answers false.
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
    // Escape and the close button pick Cancel.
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
        // Example: for /x/Story.quillora, the panel opens in /x with Story filled in; choosing
        // /x/Story then makes the folder Story in /x.
        panel->setDirectory(QFileInfo(legacyFile).absolutePath());
        panel->selectFile(QFileInfo(legacyFile).completeBaseName());
        DialogPresenter::shared().presentDialog(panel, [panel = QPointer<QFileDialog>(panel), legacyFile,
                                                        done](int result) {
            // A destroyed panel counts as cancelled, as its selection can no longer be read.
            if (result != QDialog::Accepted || !panel || panel->selectedFiles().isEmpty()) {
                done(false);
                return;
            }
            const QString chosen = panel->selectedFiles().constFirst();
            const QString name = QFileInfo(chosen).fileName();
            const QString parent = QFileInfo(chosen).absolutePath();
            AudioDebugLogger::log(QStringLiteral("Project window opening from ProjectWindowController.presentLegacyImportFlow"));
            // Read before any folder is made, so an unreadable legacy file leaves nothing on disk.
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
            // Copies the legacy audio into the new folder; from here on the project it returns is
            // what is saved and opened.
            auto copied = LegacyProjectImporter::copyAudio(created->project, legacyFile, created->folder);
            if (!copied) {
                // Removes the project folder along with everything created and copied into it.
                removeMadeFolders(made);
                presentOpenError(copied.error().description(), std::nullopt);
                done(false);
                return;
            }
            // Saved again so that the project file holds what copyAudio returned.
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
    // Held through a QPointer in the callback, so a panel destroyed before its result arrives is
    // noticed.
    auto *panel = new ProjectOpenPanel(parent);
    DialogPresenter::shared().presentDialog(panel, [panel = QPointer<ProjectOpenPanel>(panel), done](int result) {
        // A panel that is gone or was not accepted counts as nothing chosen.
        const QString chosen = panel ? panel->chosen() : QString();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            if (done)
                done(false);
            return;
        }
        say(QStringLiteral("Open panel selected: ") + chosen);
        // Deferred to a later turn of the event loop, so the open starts after this panel callback
        // has returned; the same completion carries on to openProject.
        QTimer::singleShot(0, qApp, [chosen, done] { openProject(chosen, done); });
    });
}
} // namespace quillora
