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

std::optional<QString> ProjectController::containedAudioFile(const QString &storedName, AudioKind kind) const
{
    const std::optional<QString> folder = projectFolderURL();
    if (!folder)
        return std::nullopt;
    const QString audioFolder = kind == AudioKind::Generated ? ProjectStore::generatedAudioFolder(*folder)
                                                             : ProjectStore::recordingsFolder(*folder);
    const std::optional<QString> candidate = ProjectStore::safeFileURL(storedName, audioFolder);
    if (!candidate)
        return std::nullopt;
    // The folder's own checks (links, containment) are made once per
    // event-loop turn: opening a project resolves a file per line.
    auto checked = mediaFolderChecks_.constFind(audioFolder);
    if (checked == mediaFolderChecks_.cend()) {
        checked = mediaFolderChecks_.insert(audioFolder, ProjectStore::isContainedMediaFolder(audioFolder, *folder));
        if (!mediaFolderChecksClearPending_) {
            mediaFolderChecksClearPending_ = true;
            QMetaObject::invokeMethod(
                const_cast<ProjectController *>(this),
                [this] {
                    mediaFolderChecks_.clear();
                    mediaFolderChecksClearPending_ = false;
                },
                Qt::QueuedConnection);
        }
    }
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
