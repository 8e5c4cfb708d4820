// The audio that Save As copies along: the project's audio trees, the active
// take and recording of each line, and the check that the copy is complete.

#include "document/ProjectController.h"

#include "model/ProjectStore.h"
#include "platform/files/FileCopier.h"
#include "platform/files/FileSystem.h"

namespace quillora {

namespace {

// The file a stored name stands for inside `folder`, or, for a name that
// leads nowhere safe, where it would have been (for the error only).
std::pair<QString, bool> storedFile(const QString &storedName, const QString &folder)
{
    // When safeFileURL accepts the stored name, its URL comes back flagged safe. Otherwise the
    // plain child path comes back flagged unsafe: callers may name it in an error but never write
    // to it.
    if (const std::optional<QString> url = ProjectStore::safeFileURL(storedName, folder))
        return {*url, true};
    return {FileSystem::childPath(folder, storedName), false};
}

} // namespace

// Without a current folder only the lines' active audio is brought along, from the files their
// runtime state points at. With one, each of the two folders is checked first: a link fails the
// whole copy, a missing folder is skipped, and any other folder is copied whole.
Outcome<ProjectControllerError> ProjectController::copyProjectMedia(const std::optional<QString> &currentFolder,
                                                                    const QString &staging, FileCopier &copier)
{
    if (currentFolder) {
        for (const QString &entry : {QStringLiteral("Audio Files"), QStringLiteral("Imports")}) {
            const QString source = FileSystem::childPath(*currentFolder, entry);
            const ItemType type = FileSystem::itemType(source);
            // A link standing where the folder should be is refused before anything is copied,
            // rather than followed.
            if (type == ItemType::SymbolicLink)
                return failure(ProjectControllerError::saveAsLinkedFileRejected(source));
            if (type == ItemType::Missing)
                continue;
            // The first failing folder ends the copy with its error, and the next entry is not
            // tried.
            if (auto copied = copyItemRejectingLinks(source, FileSystem::childPath(staging, entry), copier); !copied)
                return copied;
        }
    }
    // This runs after the folder copies, so a file they already placed in staging is found as a
    // regular file and is not copied again.
    return copyReferencedMedia(staging, copier);
}

// A link met during the copy becomes the linked-file rejection naming that item. Every other
// copier error becomes a media-copy failure carrying both folders and the copier's description.
Outcome<ProjectControllerError> ProjectSaveAsFiles::copyItemRejectingLinks(const QString &source,
                                                                          const QString &destination,
                                                                          FileCopier &copier)
{
    const auto copied = copier.copyFolder(source, destination);
    if (copied)
        return {};
    const FileCopyError &error = copied.error();
    if (error.kind == FileCopyError::Kind::SymbolicLink)
        return failure(ProjectControllerError::saveAsLinkedFileRejected(error.item));
    return failure(ProjectControllerError::saveAsMediaCopyFailed(error.sourceFolder, error.destinationFolder,
                                                                 error.description()));
}

// For each line, the active take goes to the staging generated-audio folder and the active source
// recording to the recordings folder. Only active ones are copied here, while
// verifyReferencedMedia checks every take and recording.
Outcome<ProjectControllerError> ProjectController::copyReferencedMedia(const QString &staging, FileCopier &copier)
{
    const QString generated = ProjectStore::generatedAudioFolder(staging);
    const QString recordings = ProjectStore::recordingsFolder(staging);
    const QList<ProjectLine> lines = project_.lines;
    for (const ProjectLine &line : lines) {
        // `where` picks the runtime URL used as the source: generatedAudioURL for a take,
        // directionAudioURL for a recording. A target that already exists as a regular file is
        // kept. A line with no runtime state, or no URL in that member, is skipped rather than
        // failed.
        const auto bring = [&](const QString &storedName, const QString &folder,
                               std::optional<QString> LineRuntimeState::*where) -> Outcome<ProjectControllerError> {
            const auto [target, safe] = storedFile(storedName, folder);
            // An unsafe name is never written; verification reports it.
            if (!safe || FileSystem::itemType(target) == ItemType::RegularFile)
                return {};
            const std::optional<LineRuntimeState> state = runtimeState(line.lineId());
            if (!state || !((*state).*where))
                return {};
            return copyMediaFile(*((*state).*where), target, copier);
        };
        if (const std::optional<Take> take = line.activeTake()) {
            if (auto brought = bring(take->filename, generated, &LineRuntimeState::generatedAudioURL); !brought)
                return brought;
        }
        if (const std::optional<SourceRecording> source = line.activeSource()) {
            if (auto brought = bring(source->filename, recordings, &LineRuntimeState::directionAudioURL); !brought)
                return brought;
        }
    }
    return {};
}

// A source that no longer exists is skipped without error, leaving verifyReferencedMedia to report
// the absent file. A source whose standardized path equals the target's is the same file, so
// nothing is copied onto itself.
Outcome<ProjectControllerError> ProjectSaveAsFiles::copyMediaFile(const QString &source, const QString &target,
                                                                 FileCopier &copier)
{
    if (!FileSystem::exists(source))
        return {};
    if (FileSystem::standardizedPath(source) == FileSystem::standardizedPath(target))
        return {};
    // The target's folder may not exist yet when no folder copy made it, so it is created before
    // the file is copied.
    if (auto made = FileSystem::createFolder(FileSystem::parentFolder(target), true); !made)
        return failure(ProjectControllerError::saveAsMediaCopyFailed(source, target, made.error().description()));
    if (auto copied = copier.copyFile(source, target); !copied)
        return failure(ProjectControllerError::saveAsMediaCopyFailed(source, target, copied.error().description()));
    return {};
}

// Every take and every source recording of every line is checked, not only the active ones. The
// first stored name that is unsafe or not a regular file in `folder` is reported and ends the
// check.
Outcome<ProjectControllerError> ProjectSaveAsFiles::verifyReferencedMedia(const QString &folder, const Project &project,
                                                                        const QString &shownFolder)
{
    const QString generated = ProjectStore::generatedAudioFolder(folder);
    const QString recordings = ProjectStore::recordingsFolder(folder);
    const QString checked = FileSystem::standardizedPath(folder);
    // Rewrites a path under the checked folder so the error names the folder the user sees. With
    // folder /a/stage and shownFolder /b/Project, /a/stage/Audio/x.wav becomes
    // /b/Project/Audio/x.wav. With no shownFolder, or a path outside the folder, the path is
    // returned as is.
    const auto shown = [&](const QString &file) {
        if (shownFolder.isEmpty() || !file.startsWith(checked + u'/'))
            return file;
        return FileSystem::standardizedPath(shownFolder) + file.mid(checked.size());
    };
    const auto present = [&](const QString &storedName, const QString &audioFolder) -> Outcome<ProjectControllerError> {
        const auto [file, safe] = storedFile(storedName, audioFolder);
        // An unsafe name fails even when something exists at its child path. A folder or link
        // under a safe name fails too.
        if (!safe || FileSystem::itemType(file) != ItemType::RegularFile)
            return failure(ProjectControllerError::saveAsReferencedAudioMissing(shown(file)));
        return {};
    };
    for (const ProjectLine &line : project.lines) {
        for (const Take &take : line.takes()) {
            if (auto found = present(take.filename, generated); !found)
                return found;
        }
        for (const SourceRecording &recording : line.sourceRecordings()) {
            if (auto found = present(recording.filename, recordings); !found)
                return found;
        }
    }
    return {};
}

} // namespace quillora
