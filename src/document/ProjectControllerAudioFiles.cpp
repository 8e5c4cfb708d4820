// Where a project's audio lives, and stored audio names resolved to files.

#include "document/ProjectController.h"

#include "model/ProjectStore.h"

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
    return ProjectStore::containedMediaURL(*candidate, audioFolder, *folder);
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
