#include "windows/ProjectWindowController.h"

#include "document/GenerationFailures.h"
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

using windows_detail::errorAlert;
using windows_detail::panelStartFolder;
using windows_detail::say;

namespace {

// Opens waiting for the user, by normalised folder, with the completions of
// later opens of the same folder that wait for them.
QHash<QString, QList<ProjectWindowController::Completion>> &pendingOpens()
{
    static QHash<QString, QList<ProjectWindowController::Completion>> opens;
    return opens;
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

// "1 recording and 2 generated takes".
QString describeAudio(const QList<AudioUnderWay::Found> &found)
{
    const qsizetype recordings = std::count_if(found.cbegin(), found.cend(), [](const AudioUnderWay::Found &item) {
        return item.note.kind == AudioUnderWayNote::Kind::Recording;
    });
    const qsizetype takes = found.size() - recordings;
    QStringList what;
    if (recordings > 0)
        what.append(recordings == 1 ? QStringLiteral("1 recording") : QStringLiteral("%1 recordings").arg(recordings));
    if (takes > 0)
        what.append(takes == 1 ? QStringLiteral("1 generated take")
                               : QStringLiteral("%1 generated takes").arg(takes));
    return what.join(QStringLiteral(" and "));
}

// Why the audio was left: a session that ended unexpectedly, or changes
// given up ("Discard", "Don't Save") whose audio was kept on purpose, which
// is no sign of a crash. `project` names the project, or is empty.
QString whyAudioWasLeft(const QList<AudioUnderWay::Found> &found, const QString &project)
{
    QList<AudioUnderWay::Found> crashed;
    QList<AudioUnderWay::Found> kept;
    for (const AudioUnderWay::Found &item : found)
        (item.note.owner.isEmpty() ? kept : crashed).append(item);
    const QString of = project.isEmpty() ? QStringLiteral("this project") : QStringLiteral("\u201C%1\u201D").arg(project);
    QStringList sentences;
    if (!crashed.isEmpty())
        sentences.append(QStringLiteral("Quillora didn't quit cleanly while audio for %1 wasn't stored in it yet (%2).")
                             .arg(of, describeAudio(crashed)));
    if (!kept.isEmpty())
        sentences.append(
            QStringLiteral("Unsaved changes to %1 were discarded, but the audio they held that the saved project "
                           "doesn't was kept (%2).")
                .arg(of, describeAudio(kept)));
    return sentences.join(u' ');
}

using LostReply = ProjectController::LostReply;

// What became of a take that was still on its way when a session ended
// and can't be offered, for a line or (`several`) for lines.
QString whatBecameOf(LostReply::Why why, bool several)
{
    switch (why) {
    case LostReply::Why::PartCame:
        return several ? QStringLiteral("Only part of their takes had come from ElevenLabs, so they can't be recovered.")
                       : QStringLiteral("Only part of its take had come from ElevenLabs, so it can't be recovered.");
    case LostReply::Why::PartKept:
        return several ? QStringLiteral("Only part of their takes was kept, so they can't be recovered.")
                       : QStringLiteral("Only part of its take was kept, so it can't be recovered.");
    case LostReply::Why::NothingCame:
        return several ? QStringLiteral("Nothing of their takes had come from ElevenLabs yet.")
                       : QStringLiteral("Nothing of its take had come from ElevenLabs yet.");
    case LostReply::Why::NotSent:
        return several ? QStringLiteral("Their requests hadn't been sent to ElevenLabs yet, so nothing was billed.")
                       : QStringLiteral("Its request hadn't been sent to ElevenLabs yet, so nothing was billed.");
    case LostReply::Why::NotAudio:
        return several ? QStringLiteral("What ElevenLabs sent for them wasn't audio.")
                       : QStringLiteral("What ElevenLabs sent for it wasn't audio.");
    case LostReply::Why::NothingKept:
        return several ? QStringLiteral("Nothing of their takes was kept on disk: any ElevenLabs made are lost.")
                       : QStringLiteral("Nothing of its take was kept on disk: if ElevenLabs made it, it is lost.");
    }
    return {};
}

// The alert's title: audio that came (or may have) and is gone, or lines
// whose generation never brought any.
QString lostRepliesTitle(const QList<LostReply> &lost)
{
    const bool anyAudio = std::any_of(lost.cbegin(), lost.cend(), [](const LostReply &reply) {
        return reply.why != LostReply::Why::NothingCame && reply.why != LostReply::Why::NotSent;
    });
    return anyAudio ? QStringLiteral("Generated Audio Couldn't Be Recovered")
                    : QStringLiteral("Generation Didn't Finish");
}

// What became of takes that were still on their way when a session ended
// and can't be offered, each line named by where it is and how it begins,
// grouped by what became of them. Empty when there are none.
QString lostRepliesText(const QList<LostReply> &lost, const ProjectController &store)
{
    if (lost.isEmpty())
        return {};
    const auto named = [&store](const LostReply &reply) {
        const GenerationFailures::Failure line =
            GenerationFailures::describe(store, reply.found.note.lineId, QString(), QString());
        return line.excerpt.isEmpty() ? line.place
                                      : QStringLiteral("%1: \u201C%2\u201D").arg(line.place, line.excerpt);
    };
    if (lost.size() == 1)
        return QStringLiteral("Quillora quit unexpectedly while this line was being generated:\n%1\n%2 Generate the "
                              "line again; its row is marked.")
            .arg(named(lost.constFirst()), whatBecameOf(lost.constFirst().why, false));
    QStringList paragraphs{QStringLiteral("Quillora quit unexpectedly while %1 lines were being generated. Generate "
                                          "them again; their rows are marked.")
                               .arg(lost.size())};
    qsizetype namedSoFar = 0;
    for (const LostReply::Why why : {LostReply::Why::PartCame, LostReply::Why::PartKept, LostReply::Why::NothingCame,
                                     LostReply::Why::NotSent, LostReply::Why::NotAudio, LostReply::Why::NothingKept}) {
        QStringList rows;
        qsizetype count = 0;
        qsizetype unnamed = 0;
        for (const LostReply &reply : lost) {
            if (reply.why != why)
                continue;
            ++count;
            if (namedSoFar == GenerationFailures::namedLines) {
                ++unnamed;
                continue;
            }
            ++namedSoFar;
            rows.append(named(reply));
        }
        if (count == 0)
            continue;
        if (unnamed > 0) {
            const QString more =
                unnamed == 1 ? QStringLiteral("1 more line") : QStringLiteral("%1 more lines").arg(unnamed);
            rows.append(rows.isEmpty() ? more : QStringLiteral("and ") + more);
        }
        rows.append(whatBecameOf(why, count > 1));
        paragraphs.append(rows.join(u'\n'));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

// The lines whose takes were lost show it on their rows until they
// generate.
void markLostReplies(const QList<LostReply> &lost, ProjectController &store)
{
    for (const LostReply &reply : lost) {
        const QUuid &line = reply.found.note.lineId;
        if (!store.line(line))
            continue;
        store.setGenerationFailure(
            LineGenerationFailure{lostRepliesTitle({reply}),
                                  QStringLiteral("Quillora quit unexpectedly while this line was being generated. %1 "
                                                 "Generate the line again.")
                                      .arg(whatBecameOf(reply.why, false))},
            line);
    }
}

// Where "Add to Project" puts audio whose line is not in what was opened,
// when there is such audio.
QString newLinesSentence(const QList<AudioUnderWay::Found> &found, const ProjectController &store)
{
    const qsizetype lineless = std::count_if(found.cbegin(), found.cend(), [&store](const AudioUnderWay::Found &item) {
        return !store.line(item.note.lineId);
    });
    const QList<ProjectTab> tabs = store.tabs();
    if (lineless == 0 || tabs.isEmpty())
        return {};
    const QString tab = tabs.constFirst().name;
    if (lineless == found.size())
        return found.size() == 1
            ? QStringLiteral("Its line isn't in the project as it opened: Add to Project puts it on a new line at the "
                             "end of \u201c%1\u201d.").arg(tab)
            : QStringLiteral("Their lines aren't in the project as it opened: Add to Project puts them on new lines "
                             "at the end of \u201c%1\u201d.").arg(tab);
    if (lineless == 1)
        return QStringLiteral("One of them belongs to a line that isn't in the project as it opened: Add to Project "
                              "puts it on a new line at the end of \u201c%1\u201d.").arg(tab);
    return QStringLiteral("%1 of them belong to lines that aren't in the project as it opened: Add to Project puts "
                          "those on new lines at the end of \u201c%2\u201d.")
        .arg(lineless)
        .arg(tab);
}

// Audio that a session of this project which ended unexpectedly was
// recording or holding for room: offered once the project is on screen.
// One Quillora at a time asks about a note (it claims the note until the
// answer is carried out); another one opening the project meanwhile is told
// that the audio is being asked about there. Closing the question without
// choosing keeps the audio for the next opening.
void offerAudioUnderWay(ProjectWindowController *window)
{
    ProjectController &store = window->controller();
    const std::optional<QString> folder = store.projectFolderURL();
    if (!folder)
        return;
    // Shared by the answer's every copy, so that the claims go as soon as
    // the answer is carried out.
    const auto offer = std::make_shared<AudioUnderWay::Offer>(AudioUnderWay::claimAbandoned(*folder));
    // A take that was still arriving is offered only when it came whole and
    // is audio, as it would have been taken had Quillora lived; any other
    // goes, and the user hears of it.
    const ProjectController::JudgedAudio judged = ProjectController::judgeAudioUnderWay(offer->claimed);
    AudioUnderWay::discard(judged.lostFound());
    offer->claimed = judged.offered;
    const QString lost = lostRepliesText(judged.lost, store);
    markLostReplies(judged.lost, store);
    const QString elsewhere = QStringLiteral(
        "Another Quillora that has this project open is asking what to do with it, so answer there; if it is "
        "closed without an answer, the audio is offered again the next time you open this project.");
    if (offer->claimed.isEmpty()) {
        if (offer->elsewhere.isEmpty()) {
            if (!lost.isEmpty()) {
                AlertRequest told = errorAlert(lostRepliesTitle(judged.lost), lost);
                told.comesByItself = true;
                DialogPresenter::shared().presentAlert(window->window(), told, [](int) {});
            }
            return;
        }
        AlertRequest notice =
            errorAlert(QStringLiteral("Unstored audio of this project is being recovered in another Quillora."),
                       whyAudioWasLeft(offer->elsewhere, QString()) + u' ' + elsewhere);
        notice.icon = QMessageBox::Information;
        DialogPresenter::shared().presentAlert(window->window(), notice, [](int) {});
        return;
    }
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = QStringLiteral("Recover Unstored Audio?");
    request.informativeText = whyAudioWasLeft(offer->claimed, store.project().projectName)
        + QStringLiteral(" Would you like to add it to its lines?");
    if (const QString lines = newLinesSentence(offer->claimed, store); !lines.isEmpty())
        request.informativeText += QStringLiteral("\n\n") + lines;
    if (!offer->elsewhere.isEmpty())
        request.informativeText += QStringLiteral("\n\nMore of it (%1) is being asked about elsewhere. ")
                                       .arg(describeAudio(offer->elsewhere))
            + elsewhere;
    if (!lost.isEmpty())
        request.informativeText += QStringLiteral("\n\n") + lost;
    request.buttons = {{QStringLiteral("Add to Project"), QMessageBox::AcceptRole},
                       {QStringLiteral("Discard"), QMessageBox::DestructiveRole}};
    request.comesByItself = true;
    // "Discard" deletes recorded and paid-for audio: only a click on it may.
    // The claims are held until the answer is carried out.
    QPointer<ProjectController> document(&store);
    QPointer<QWidget> shown(window->window());
    DialogPresenter::shared().presentAlert(window->window(), request, [document, shown, offer](int answer) {
        QList<AudioUnderWay::Found> gone;
        if (answer == firstAlertButtonAnswer + 1)
            AudioUnderWay::discard(offer->claimed);
        else if (answer == firstAlertButtonAnswer && document)
            gone = document->recoverAudioUnderWay(offer->claimed);
        offer->claims.reset();
        if (gone.isEmpty() || !shown)
            return;
        // Never skipped without a word: the user chose to keep it.
        const AlertRequest told = errorAlert(
            QStringLiteral("Some unstored audio couldn't be added."),
            QStringLiteral("%1 couldn't be added to the project: %2 deleted after Quillora offered %3.")
                .arg(describeAudio(gone),
                     gone.size() == 1 ? QStringLiteral("its file was") : QStringLiteral("their files were"),
                     gone.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
        DialogPresenter::shared().presentAlert(shown, told, [](int) {});
    });
}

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
    const std::optional<QString> folder = ProjectStore::projectFolderURL(location);
    if (!folder)
        return std::nullopt;
    return FileSystem::resolvingSymlinksInPath(*folder);
}

ProjectWindowController *ProjectWindowController::existingController(const QString &normalizedFolder)
{
    for (ProjectWindowController *controller : openControllers()) {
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
    if (const std::function<void()> &hook = projectPresentedHook())
        hook();
    RecentProjectsStore::shared().recordOpen(projectId, name, url);
}

std::function<void()> &ProjectWindowController::projectPresentedHook()
{
    static std::function<void()> hook;
    return hook;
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
                                                            QWidget *window, const QString &name,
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
                    done({false, std::nullopt});
                    return;
                }
                presentRecoveryQuestion(folder, projectFileUnreadable, noProjectLoaded, window, name, std::move(done));
            });
        return;
    }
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
    const std::optional<QString> snapshot = RecoveryManager::recoverableSnapshotURL(folder, projectFileUnreadable);
    if (!snapshot) {
        done({});
        return;
    }
    // Without a project file to open, the snapshot may be the only copy:
    // the question offers it or nothing, and never deletes it.
    const bool onlyTheSnapshot = noProjectLoaded || projectFileUnreadable;
    // Takes and recordings that only the snapshot holds are paid for or
    // recorded all the same: discarding the changes leaves them to be
    // offered as unstored audio.
    // The audio that session left noted is offered whichever the answer.
    const QList<AudioUnderWay::Found> noted =
        ProjectController::judgeAudioUnderWay(AudioUnderWay::abandoned(folder)).offered;
    QList<AudioUnderWay::Found> heldOnlyBySnapshot;
    if (!onlyTheSnapshot) {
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

    // What is asked about this project sits on its own window, shown now,
    // named as the project: with several projects opening at once, each
    // answer is plainly about the project it sits on.
    const QString name = project ? project->projectName : FileSystem::lastComponent(folder);
    QPointer<ProjectWindow> window;
    if (RecoveryManager::isOpenElsewhere(folder) || RecoveryManager::recoverableSnapshotURL(folder, unreadable)) {
        window = makeWindow(name, folder);
        bringWindowForward(*window);
    }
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
            if (!chosen) {
                dropWindow();
                presentOpenError(loadError->description(), loadError->failureReason());
                done(false);
                return;
            }
            say(QStringLiteral("Loaded project '%1' from folder: %2").arg(chosen->projectName, folder));
            auto *controller = new ProjectWindowController(*chosen, folder, snapshot.has_value(),
                                                           window && !window->hasOwner() ? window.data() : nullptr);
            // Opening it is the user's choice to carry that session on.
            if (snapshot)
                if (RecoveryManager *recovery = controller->controller().recoveryManager())
                    recovery->takeOverAbandonedSnapshot();
            say(QStringLiteral("Created ProjectController for project id: ") +
                chosen->projectId.toString(QUuid::WithoutBraces).toUpper());
            presentProject(controller, chosen->projectId, chosen->projectName, folder);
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
