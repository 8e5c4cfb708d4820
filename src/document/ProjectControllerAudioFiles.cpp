// Where a project's audio lives, stored audio names resolved to files, and
// files stored in the audio folders.

#include "document/ProjectController.h"

#include "document/UniqueFileName.h"
#include "model/ProjectStore.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"

#include <cerrno>

namespace quillora {

bool ProjectController::isWorkingFile(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QString parent = FileSystem::standardizedPath(FileSystem::parentFolder(path));
    if (parent == FileSystem::standardizedPath(StandardLocations::cachesFolder()))
        return true;
    const std::optional<QString> folder = projectFolderURL();
    return folder && parent == FileSystem::standardizedPath(ProjectStore::workingAudioFolder(*folder));
}

std::optional<QString> ProjectController::audioFolderURL(AudioKind kind) const
{
    const std::optional<QString> folder = projectFolderURL();
    if (!folder)
        return std::nullopt;
    return kind == AudioKind::Generated ? ProjectStore::generatedAudioFolder(*folder)
                                        : ProjectStore::recordingsFolder(*folder);
}

void ProjectController::forgetFolderChecksLater() const
{
    if (folderChecksClearPending_)
        return;
    folderChecksClearPending_ = true;
    QMetaObject::invokeMethod(
        const_cast<ProjectController *>(this),
        [this] {
            folderChecksClearPending_ = false;
            projectFolderOfTurn_.reset();
            mediaFolderChecks_[0].reset();
            mediaFolderChecks_[1].reset();
        },
        Qt::QueuedConnection);
}

// The file a stored name resolves to (see containedAudioFile), without
// looking at the file itself.
std::optional<QString> ProjectController::containedAudioPath(const QString &storedName, AudioKind kind) const
{
    // The folders' own checks (the project folder exists; links,
    // containment) are made once per event-loop turn: opening a project
    // resolves a file per line.
    if (!projectFolderOfTurn_) {
        projectFolderOfTurn_ = projectFolderURL();
        forgetFolderChecksLater();
    }
    const std::optional<QString> &folder = *projectFolderOfTurn_;
    if (!folder)
        return std::nullopt;
    std::optional<MediaFolderCheck> &checked = mediaFolderChecks_[kind == AudioKind::Generated ? 0 : 1];
    if (!checked) {
        QString audioFolder = kind == AudioKind::Generated ? ProjectStore::generatedAudioFolder(*folder)
                                                           : ProjectStore::recordingsFolder(*folder);
        const bool contained = ProjectStore::isContainedMediaFolder(audioFolder, *folder);
        checked = MediaFolderCheck{std::move(audioFolder), contained};
    }
    if (!checked->contained)
        return std::nullopt;
    return ProjectStore::safeFileURL(storedName, checked->folder);
}

// The file a stored name resolves to (see takeFileURL); `exists` tells
// whether a regular file is there.
std::optional<QString> ProjectController::containedAudioFile(const QString &storedName, AudioKind kind,
                                                             bool *exists) const
{
    if (exists)
        *exists = false;
    const std::optional<QString> candidate = containedAudioPath(storedName, kind);
    if (!candidate)
        return std::nullopt;
    const ItemType type = FileSystem::itemType(*candidate);
    if (type != ItemType::Missing && type != ItemType::RegularFile)
        return std::nullopt; // a link or a folder under the file's name
    if (exists)
        *exists = type == ItemType::RegularFile;
    return candidate;
}

std::optional<QString> ProjectController::takeFileURL(const Take &take) const
{
    return containedAudioFile(take.filename, AudioKind::Generated);
}

std::optional<QString> ProjectController::sourceRecordingFileURL(const SourceRecording &recording) const
{
    return containedAudioFile(recording.filename, AudioKind::SourceRecording);
}

// The audio folder of the kind, created inside the project folder one
// folder at a time without following any link (containment is checked
// before anything is created).
Result<QString, AudioFileImportError> ProjectController::prepareAudioFolder(AudioKind kind)
{
    const auto fail = [](ProjectControllerError error) { return failure(AudioFileImportError{std::move(error)}); };
    const std::optional<QString> project = projectFolderURL();
    const std::optional<QString> folder = audioFolderURL(kind);
    if (!project || !folder)
        return fail(ProjectControllerError::audioFolderUnavailable(kind));
    // Checked before anything is created: a folder on the way that is a link
    // would have the new folders made wherever it leads.
    if (!ProjectStore::containedMediaURL(FileSystem::childPath(*folder, QStringLiteral("audio.wav")), *folder, *project))
        return fail(ProjectControllerError::mediaFolderLinked(*folder));
    const QString kindFolder = FileSystem::lastComponent(*folder);
    const QString audioFiles = FileSystem::lastComponent(FileSystem::parentFolder(*folder));
    if (auto made = ProjectStore::createFoldersInside(*project, {audioFiles, kindFolder}); !made)
        return fail(ProjectControllerError::underlying(made.error().description()));
    return *folder;
}

// Where a new file of the kind goes: its folder prepared, a free name
// near `preferredName` (uniqueFileName), checked to lie inside the project.
Result<QString, AudioFileImportError> ProjectController::newAudioFileDestination(AudioKind kind,
                                                                                 const QString &preferredName)
{
    const auto folder = prepareAudioFolder(kind);
    if (!folder)
        return failure(folder.error());
    const QString destination = FileSystem::childPath(*folder, uniqueFileName(preferredName, *folder));
    const std::optional<QString> project = projectFolderURL();
    if (!project || !ProjectStore::containedMediaURL(destination, *folder, *project))
        return failure(AudioFileImportError{ProjectControllerError::mediaFolderLinked(*folder)});
    return destination;
}

Result<QString, AudioFileImportError> ProjectController::importAudioFile(const QString &source, AudioKind kind,
                                                                         const QString &preferredName,
                                                                         const BeforeStoring &beforeStoring)
{
    if (!isBackedByFolder())
        return FileSystem::lastComponent(source);
    if (!FileSystem::exists(source))
        return failure(AudioFileImportError{ProjectControllerError::audioSourceMissing(source)});
    const auto destination = newAudioFileDestination(kind, preferredName);
    if (!destination)
        return failure(destination.error());
    const QString name = FileSystem::lastComponent(*destination);
    if (beforeStoring)
        beforeStoring(*destination);

    // The speech client's and the recorder's working files lie directly in
    // our caches folder (or the project's working folder) and are ours to
    // move: renamed into the project when
    // the two share a file system, else copied and removed. Files the user
    // keeps elsewhere are only copied.
    if (isWorkingFile(source))
        return moveWorkingFile(source, *destination, *fileOperations_);
    if (auto copied = copyFileDurably(source, *destination, *fileOperations_); !copied)
        return failure(AudioFileImportError{copied.error()});
    return name;
}

// Moves our working file to `destination` in the project (renamed where
// the two share a file system, else copied and removed), durably; safe on
// any thread. Answers the stored name.
Result<QString, AudioFileImportError> ProjectController::moveWorkingFile(const QString &source,
                                                                         const QString &destination,
                                                                         FileOperations &operations)
{
    const QString name = FileSystem::lastComponent(destination);
    const auto moved = moveFileDurablyWithoutReplacing(source, destination, operations);
    if (moved)
        return name;
    // Only a failed flush of the folder comes after the file moved; a name
    // taken meanwhile is not copied over either.
    const DurableWriteError &error = moved.error();
    if (error.step == DurableWriteError::Step::SyncFolder
        || (error.step == DurableWriteError::Step::Rename && error.errorCode == EEXIST))
        return failure(AudioFileImportError{error});
    if (auto copied = copyFileDurably(source, destination, operations); !copied)
        return failure(AudioFileImportError{copied.error()});
    (void)FileSystem::removeFile(source);
    return name;
}

// importAudioFile for a line's new take or recording; a file already
// directly in the kind's audio folder is taken where it lies.
Result<ProjectController::StoredAudio, AudioFileImportError>
ProjectController::storeLineAudio(const QString &source, AudioKind kind, const QString &preferredName,
                                  const BeforeStoring &beforeStoring)
{
    // Already stored (a killed process's audio, offered again): taken where
    // it lies.
    const QString name = FileSystem::lastComponent(source);
    bool exists = false;
    if (const std::optional<QString> inPlace = containedAudioFile(name, kind, &exists);
        inPlace && exists && FileSystem::standardizedPath(source) == FileSystem::standardizedPath(*inPlace)) {
        if (beforeStoring)
            beforeStoring(*inPlace);
        return StoredAudio{name, *inPlace};
    }
    auto imported = importAudioFile(source, kind, preferredName, beforeStoring);
    if (!imported)
        return failure(imported.error());
    const std::optional<QString> folder = audioFolderURL(kind);
    if (!folder)
        return failure(AudioFileImportError{ProjectControllerError::audioFolderUnavailable(kind)});
    return StoredAudio{*imported, FileSystem::childPath(*folder, *imported)};
}

} // namespace quillora
