// Where a project's audio lives, and stored audio names resolved to files.

#include "document/ProjectController.h"

#include "model/ProjectStore.h"
#include "platform/FileSystem.h"

namespace quillora {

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
            mediaFolderChecks_.clear();
        },
        Qt::QueuedConnection);
}

std::optional<QString> ProjectController::containedAudioFile(const QString &storedName, AudioKind kind) const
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
    const QString audioFolder = kind == AudioKind::Generated ? ProjectStore::generatedAudioFolder(*folder)
                                                             : ProjectStore::recordingsFolder(*folder);
    const std::optional<QString> candidate = ProjectStore::safeFileURL(storedName, audioFolder);
    if (!candidate)
        return std::nullopt;
    auto checked = mediaFolderChecks_.constFind(audioFolder);
    if (checked == mediaFolderChecks_.cend())
        checked = mediaFolderChecks_.insert(audioFolder, ProjectStore::isContainedMediaFolder(audioFolder, *folder));
    if (!checked.value())
        return std::nullopt;
    const ItemType type = FileSystem::itemType(*candidate);
    if (type != ItemType::Missing && type != ItemType::RegularFile)
        return std::nullopt; // a link or a folder under the file's name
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

} // namespace quillora
