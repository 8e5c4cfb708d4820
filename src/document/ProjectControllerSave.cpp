// Saving the project file, and Save As: the copy assembled beside the
// destination, put in place, and the controller moved over to it.

#include "document/ProjectController.h"

#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "model/RecentProjectsStore.h"
#include "model/RecoveryManager.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileCopier.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/files/TemporaryLeftovers.h"
#include "platform/formats/UuidText.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

ProjectControllerError fileSystemFailure(const FileSystemError &error)
{
    return ProjectControllerError::underlying(error.description());
}

// A failure inside the hidden folder Save As assembles the copy in is told
// at the destination the user chose: the copy's own name means nothing to
// them, and it is gone by the time they read the alert.
ProjectControllerError shownAtDestination(ProjectControllerError error, const QString &staging,
                                          const QString &destination)
{
    const QString stagingName = FileSystem::lastComponent(staging);
    const QString destinationName = FileSystem::lastComponent(destination);
    for (QString *text : {&error.path, &error.destination, &error.underlyingDescription}) {
        text->replace(staging, destination);
        text->replace(stagingName, destinationName); // texts that name the folder alone
    }
    return error;
}

// Whether one of the two paths lies inside the other.
bool nested(const QString &first, const QString &second)
{
    return FileSystem::isInside(first, second) || FileSystem::isInside(second, first);
}

} // namespace

// The project file as this controller last read or wrote it.
void ProjectController::rememberProjectFileState()
{
    projectFileState_.reset();
    const std::optional<QString> folder = projectFolderURL();
    if (!folder)
        return;
    const QString file = ProjectStore::projectFileURL(*folder, project_.projectName);
    if (auto identity = FileSystem::fileIdentity(file))
        projectFileState_ = ProjectFileState{file, *identity};
}

// "<project file>.tmp": what saves of earlier versions wrote through.
QString ProjectController::legacyTemporaryFile(const QString &projectFile)
{
    return projectFile + QStringLiteral(".tmp");
}

// Half-written audio files and Save As copies that a killed process left
// in and beside the project folder.
void ProjectController::removeLeftoversOfEarlierSessions()
{
    const std::optional<QString> folder = projectFolderURL();
    if (!folder)
        return;
    // The fixed temporary name earlier versions saved through: a kill
    // mid-save left it half-written.
    const QString legacy = legacyTemporaryFile(ProjectStore::projectFileURL(*folder, project_.projectName));
    if (FileSystem::itemType(legacy) == ItemType::RegularFile)
        (void)FileSystem::removeFile(legacy);
    const QString audio = FileSystem::childPath(*folder, QStringLiteral("Audio Files"));
    for (const QString &inside : {*folder, ProjectStore::hiddenFolder(*folder), audio,
                                  FileSystem::childPath(audio, QStringLiteral("Generated")),
                                  FileSystem::childPath(audio, QStringLiteral("Recordings")),
                                  FileSystem::childPath(audio, QStringLiteral("Imports")),
                                  FileSystem::childPath(audio, QStringLiteral("Exports"))}) {
        // Never through a link: what lies behind one is not the project's.
        if (FileSystem::itemType(inside) == ItemType::Folder)
            (void)TemporaryLeftovers::removeAbandonedTemporaryFiles(inside);
    }
    (void)TemporaryLeftovers::removeAbandonedSaveAsStagings(FileSystem::parentFolder(*folder),
                                                            FileSystem::lastComponent(*folder));
    // A kill between a save (or snapshot) and the removal of the notes it
    // made needless: what was opened holds that audio, so nothing is offered.
    for (const AudioUnderWay::Found &item : AudioUnderWay::abandoned(*folder)) {
        if (documentHoldsAudio(item.note))
            AudioUnderWay::remove(item.notePath);
    }
    removeUnnamedWorkingAudio(*folder);
}

void ProjectController::removeUnnamedWorkingAudio(const QString &folder)
{
    const QString working = ProjectStore::workingAudioFolder(folder);
    if (FileSystem::itemType(working) != ItemType::Folder || !ProjectStore::isContainedMediaFolder(working, folder))
        return;
    (void)TemporaryLeftovers::removeAbandonedTemporaryFiles(working);
    // Listed before the notes are read: a reply's file is made only once a
    // note names it, and a conversion is named as soon as it is made, so
    // what no note names by then is left over from a process that ended,
    // unless another Quillora working on the project is converting it this
    // moment: then only what is a week old goes.
    const auto names = FileSystem::folderEntries(working);
    if (!names)
        return;
    static const QRegularExpression workingFile(QRegularExpression::anchoredPattern(QStringLiteral(
        "(tts|sts)_(src_|reply_)?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
        "\\.(wav|mp3)(\\.head)?")));
    const QSet<QString> noted = AudioUnderWay::notedProjectFiles(folder);
    const bool shared = RecoveryManager::isOpenElsewhere(folder);
    const QDateTime weekAgo = clock_.now().addDays(-7);
    for (const QString &name : *names) {
        const QString owner = name.endsWith(QStringLiteral(".head")) ? name.chopped(5) : name;
        if (!workingFile.match(name).hasMatch() || noted.contains(owner))
            continue;
        const QString item = FileSystem::childPath(working, name);
        if (FileSystem::itemType(item) != ItemType::RegularFile)
            continue;
        if (shared) {
            const std::optional<timespec> modified = FileSystem::modificationTime(item);
            if (!modified || QDateTime::fromSecsSinceEpoch(modified->tv_sec, Qt::UTC) >= weekAgo)
                continue;
        }
        (void)FileSystem::removeFile(item);
    }
}

Outcome<ProjectControllerError> ProjectController::checkProjectFileBeforeSaving(const QString &file) const
{
    struct stat status {};
    if (::stat(QFile::encodeName(file).constData(), &status) != 0)
        return {}; // nothing there to overwrite
    // A read-only file was locked by the user; the rename of a save would
    // replace it all the same, since only the folder's permissions count.
    const bool noWriteBit = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBit || (::geteuid() != 0 && ::access(QFile::encodeName(file).constData(), W_OK) != 0))
        return failure(ProjectControllerError::projectFileReadOnly(file));
    if (projectFileState_ && projectFileState_->path == file) {
        const auto now = FileSystem::fileIdentity(file);
        if (now && *now != projectFileState_->identity)
            return failure(ProjectControllerError::projectFileChangedOnDisk(file));
    }
    return {};
}

Outcome<ProjectControllerError> ProjectController::save()
{
    const std::optional<QString> folder = projectFolderURL();
    if (!folder) {
        if (projectURL_ && FileSystem::itemType(*projectURL_) == ItemType::Missing)
            return failure(ProjectControllerError::projectFolderMissing(*projectURL_));
        return failure(ProjectControllerError::projectNotBacked());
    }
    // The file that opening this folder reads; an existing file keeps its name.
    const QString file = ProjectStore::projectFileURL(*folder, project_.projectName);
    if (auto allowed = checkProjectFileBeforeSaving(file); !allowed)
        return allowed;
    // Audio that found no room earlier is stored first, so the saved
    // project has it (a generation on the disk lane, waited for here).
    storeUnstoredAudio(false);
    finishStoringTakes();
    touchModifiedAt();
    const auto bytes = ProjectStore::encodeForWriting(project_);
    if (!bytes)
        return failure(ProjectControllerError::underlying(bytes.error().description()));
    // What a save of an older version left behind. Saves now write through
    // a name of their own process, so this never is another's file mid-write.
    (void)FileSystem::removeFile(legacyTemporaryFile(file));
    // Replaced only while it is the file this controller read or wrote, in
    // one step against other Quillora processes saving the same project. A
    // file that was renamed or moved away since is no less changed: the
    // folder now opens another file (or none), which is never written over
    // or made anew in its place.
    if (projectFileState_ && projectFileState_->path != file)
        return failure(ProjectControllerError::projectFileChangedOnDisk(projectFileState_->path));
    const ReplaceCondition condition = projectFileState_ ? ReplaceCondition::unchanged(projectFileState_->identity)
                                                         : ReplaceCondition::absent();
    const auto written = writeFileDurablyIfUnchanged(file, *bytes, condition, *fileOperations_);
    if (!written) {
        if (written.error().targetChanged)
            return failure(ProjectControllerError::projectFileChangedOnDisk(file));
        return failure(ProjectControllerError::underlying(written.error().description()));
    }
    projectFileState_ = ProjectFileState{file, *written};
    dropAudioNotesHeldByDocument();
    releaseUnstoredAudioOfDeletedLines();
    // Audio that still finds no room is not in the project: the document
    // stays unsaved, so that closing asks rather than leaving it behind.
    setHasUnsavedChanges(!unstoredAudio_.isEmpty());
    if (recoveryManager_)
        recoveryManager_->finish();
    if (!unstoredAudio_.isEmpty())
        return failure(ProjectControllerError::audioNotStored(unstoredAudio_.constFirst().failure));
    return {};
}

QString ProjectSaveAsFiles::saveAsStagingRegistry()
{
    return FileSystem::childPath(StandardLocations::cachesFolder(), QStringLiteral("Save As Copies"));
}

ProjectSaveAsFiles::SaveAsDestination ProjectSaveAsFiles::saveAsDestinationState(const QString &destination)
{
    switch (FileSystem::itemType(destination)) {
    case ItemType::Missing:
        return SaveAsDestination::Free;
    case ItemType::Folder: {
        const auto entries = FileSystem::folderEntries(destination);
        if (entries && entries->isEmpty())
            return SaveAsDestination::Replaceable;
        if (entries && ProjectStore::locateProjectFile(destination))
            return SaveAsDestination::Replaceable;
        return SaveAsDestination::Occupied;
    }
    case ItemType::RegularFile:
    case ItemType::SymbolicLink:
    case ItemType::Other:
        break;
    }
    return SaveAsDestination::Occupied;
}

std::optional<ProjectControllerError> ProjectSaveAsFiles::saveAsDestinationInUse(const QString &destination)
{
    if (FileSystem::itemType(destination) != ItemType::Folder)
        return std::nullopt;
    const RecoveryManager::OpenSessions sessions = RecoveryManager::openSessions(destination);
    if (!sessions.inThisProcess && !sessions.elsewhere)
        return std::nullopt;
    return ProjectControllerError::saveAsDestinationOpen(destination, !sessions.elsewhere, sessions.unsavedChanges);
}

Result<QString, ProjectControllerError> ProjectController::performSaveAs(const QString &destination,
                                                                          bool replaceConfirmed)
{
    // The copy holds every take this folder is about to hold.
    finishStoringTakes();
    const std::optional<QString> current = projectFolderURL();
    const QString name = FileSystem::lastComponent(destination);
    const QString dest = FileSystem::standardizedPath(destination);

    if (current) {
        const QString currentPath = FileSystem::standardizedPath(*current);
        const QString realCurrent = FileSystem::resolvingSymlinksInPath(currentPath);
        const QString realDestination = FileSystem::resolvingSymlinksInPath(dest);
        if (realCurrent == realDestination) {
            if (auto saved = save(); !saved)
                return failure(saved.error());
            return *current;
        }
        // Compared as written, and with the links on the way resolved: a
        // destination reached through a linked parent folder is no less
        // inside the project.
        const QString resolvedParent =
            FileSystem::childPath(FileSystem::resolvingSymlinksInPath(FileSystem::parentFolder(dest)), name);
        if (nested(dest, currentPath) || nested(resolvedParent, realCurrent) || nested(realDestination, realCurrent))
            return failure(ProjectControllerError::saveAsNestedDestination(dest));
    }

    switch (saveAsDestinationState(dest)) {
    case SaveAsDestination::Free:
        break;
    case SaveAsDestination::Replaceable:
        // Another window's work and its recovery files would go with it.
        if (auto inUse = saveAsDestinationInUse(dest))
            return failure(*inUse);
        if (!replaceConfirmed)
            return failure(ProjectControllerError::saveAsDestinationExists(dest));
        break;
    case SaveAsDestination::Occupied:
        return failure(ProjectControllerError::saveAsDestinationOccupied(dest));
    }

    // What a Save As to this name left behind when its process was killed.
    (void)TemporaryLeftovers::removeAbandonedSaveAsStagings(FileSystem::parentFolder(dest), name);
    const QString staging = FileSystem::childPath(FileSystem::parentFolder(dest),
                                                  u'.' + name + TemporaryLeftovers::saveAsStagingSuffix());
    // Noted while it exists, so a process killed meanwhile does not leave it
    // beside the destination for good: the next launch removes it.
    const std::optional<QString> note = TemporaryLeftovers::noteSaveAsStaging(saveAsStagingRegistry(), staging);
    const QUuid copiedProject = project_.projectId;
    Project copy = project_;
    copy.projectId = QUuid::createUuid();

    const auto assemble = [&]() -> Result<StoredProject, ProjectControllerError> {
        auto written = ProjectStore::createProject(staging, name, copy, ExistingProject::Refuse, *fileOperations_);
        if (!written)
            return failure(ProjectControllerError::underlying(written.error().description()));
        // The file the destination's own reader looks for (a folder named
        // "*.qlv" reads "project.json"), not the one the staging name called for.
        const QString wanted = FileSystem::childPath(staging, FileSystem::lastComponent(ProjectStore::newProjectFileURL(dest, name)));
        if (written->projectFile && *written->projectFile != wanted) {
            if (fileOperations_->rename(QFile::encodeName(*written->projectFile), QFile::encodeName(wanted)) != 0)
                return failure(fileSystemFailure({FileSystemError::Operation::Rename, errno, wanted}));
        }
        FileCopier copier(*fileOperations_);
        // Half-written files of a crash are nobody's media.
        copier.setSkippedNames(TemporaryLeftovers::isTemporaryFileName);
        if (auto copied = copyProjectMedia(current, staging, copier); !copied)
            return failure(copied.error());
        if (auto verified = verifyReferencedMedia(staging, written->project, current.value_or(dest)); !verified)
            return failure(verified.error());
        // Nothing is put in place before all of it is on disk, the staging
        // folder's own folders included.
        if (auto flushed = copier.flush({staging}); !flushed)
            return failure(ProjectControllerError::underlying(flushed.error().description()));
        // Asked again at the last moment: the copy may have taken a while.
        if (auto inUse = saveAsDestinationInUse(dest))
            return failure(*inUse);
        if (auto placed = replaceOrMoveItem(destination, staging); !placed)
            return failure(placed.error());
        return std::move(*written);
    };
    auto written = assemble();
    if (!written) {
        if (auto removed = FileSystem::removeItem(staging); !removed)
            AudioDebugLogger::log(QStringLiteral("ProjectController ERROR: staging folder not removed: ")
                                  + removed.error().description());
        TemporaryLeftovers::forgetSaveAsStaging(note, staging);
        return failure(shownAtDestination(written.error(), staging, dest));
    }
    TemporaryLeftovers::forgetSaveAsStaging(note, staging);

    // The old folder keeps its last save; its recovery files go, since the
    // edits they cover now live in the copy, as does the audio noted there.
    dropAudioNotesHeldByDocument();
    if (recoveryManager_)
        recoveryManager_->finish();
    setProject(written->project);
    setProjectURL(destination);
    rememberProjectFileState();
    configureRecovery();
    setHasUnsavedChanges(!unstoredAudio_.isEmpty());
    if (recoveryManager_)
        recoveryManager_->finish();
    rebindAfterSaveAs();
    // Whatever an entry of the recent projects named at the destination is
    // gone from there: listed still, it would open the copy under its own
    // name. The project copied keeps its entry, where it still is (the entry
    // named the destination when that held a copy of it); any other goes.
    RecentProjectsStore &recents = RecentProjectsStore::shared();
    for (const QUuid &listed : recents.projectsListedAt(destination)) {
        if (listed == copiedProject && current)
            recents.updateLocation(listed, *current);
        else
            recents.remove(listed);
    }
    recents.recordOpen(written->project.projectId, written->project.projectName, destination);
    return destination;
}

Outcome<ProjectControllerError> ProjectSaveAsFiles::replaceOrMoveItem(const QString &destination, const QString &item)
{
    const QString parent = FileSystem::parentFolder(destination);
    QString replaced;
    if (FileSystem::itemType(destination) == ItemType::Missing) {
        // Never over something that appeared meanwhile.
        if (auto moved = FileSystem::moveWithoutReplacing(item, destination); !moved)
            return failure(fileSystemFailure(moved.error()));
    } else if (auto swapped = FileSystem::exchangeItems(item, destination); swapped) {
        replaced = item;
    } else if (swapped.error().errorCode == EINVAL || swapped.error().errorCode == ENOSYS) {
        // A file system that cannot swap: the old item steps aside first and
        // comes back should the new one fail to move in.
        const QString aside = FileSystem::childPath(parent, u'.' + FileSystem::lastComponent(destination) + QStringLiteral(".replaced-")
                                                  + uuidText(QUuid::createUuid()).left(8));
        if (auto movedAside = FileSystem::moveWithoutReplacing(destination, aside); !movedAside)
            return failure(fileSystemFailure(movedAside.error()));
        if (auto moved = FileSystem::moveWithoutReplacing(item, destination); !moved) {
            (void)FileSystem::moveWithoutReplacing(aside, destination);
            return failure(fileSystemFailure(moved.error()));
        }
        replaced = aside;
    } else {
        return failure(fileSystemFailure(swapped.error()));
    }
    (void)FileOperations::system().fsyncFolder(QFile::encodeName(parent));
    if (!replaced.isEmpty()) {
        if (auto removed = FileSystem::removeItem(replaced); !removed)
            AudioDebugLogger::log(QStringLiteral("ProjectController ERROR: replaced item not removed: ")
                                  + removed.error().description());
    }
    return {};
}

void ProjectController::rebindAfterSaveAs()
{
    LineRuntimeMap runtime;
    const QList<ProjectLine> lines = project_.lines;
    for (const ProjectLine &line : lines) {
        LineRuntimeState state = runtimeState(line.lineId()).value_or(LineRuntimeState{});
        state.generatedAudioURL = activeAudioFile(line, WaveformKind::Generated);
        state.waveformSamples.clear();
        state.directionAudioURL = activeAudioFile(line, WaveformKind::SourceRecording);
        state.directionWaveformSamples.clear();
        runtime.insert(line.lineId(), state);
    }
    setLineRuntime(runtime);
    waveformQueue_->clear();
    waveformExtractionTasks_.clear();
    refreshRuntimeStates();
}

} // namespace quillora
