#pragma once

#include "document/AudioKind.h"

#include <QString>

#include <optional>

namespace quillora {

// What the project controller's operations fail with. `path` is the file the
// case is about (the source, for SaveAsMediaCopyFailed).
struct ProjectControllerError {
    enum class Kind {
        AudioSourceMissing,
        AudioFolderUnavailable,
        SaveAsMediaCopyFailed,
        SaveAsReferencedAudioMissing,
        SaveAsLinkedFileRejected,
        SaveAsNestedDestination,
        MediaFolderLinked,
        ProjectNotBacked,
        PronunciationSelfImport,
        // Save As found something at the destination that it may replace (an
        // empty folder or a project folder), and the user has not confirmed.
        SaveAsDestinationExists,
        // Save As found something at the destination that it never replaces
        // (a file, a link, a folder that holds anything but a project).
        SaveAsDestinationOccupied,
        // Save As would replace a project that is open in another window of
        // this Quillora, or in another Quillora (or on another computer):
        // never done, since that window's work and recovery files would go.
        SaveAsDestinationOpenHere,
        SaveAsDestinationOpenElsewhere,
        // Saving found the project file changed on disk since it was read or
        // last written here (another process, another computer).
        ProjectFileChangedOnDisk,
        // The project folder is gone from where it was opened (moved,
        // renamed, deleted).
        ProjectFolderMissing,
        // The project file is read-only: the user locked it on purpose.
        ProjectFileReadOnly,
        // Saving wrote the project file, but audio waiting for room is still
        // not in the project (`underlyingDescription` says why).
        AudioNotStored,
        // A failure of another component passed through unchanged (the file
        // system, the project store, the audio importer): its own text is
        // `underlyingDescription`.
        Underlying,
    };
    Kind kind = Kind::ProjectNotBacked;
    QString path;
    QString destination;           // SaveAsMediaCopyFailed
    QString underlyingDescription; // SaveAsMediaCopyFailed, Underlying: the failure's own text
    AudioKind audioKind = AudioKind::Generated; // AudioFolderUnavailable
    bool unsavedChanges = false;                 // SaveAsDestinationOpen...: that project has them

    static ProjectControllerError audioSourceMissing(QString path) { return withPath(Kind::AudioSourceMissing, std::move(path)); }
    static ProjectControllerError audioFolderUnavailable(AudioKind kind);
    static ProjectControllerError saveAsMediaCopyFailed(QString source, QString destination, QString underlying);
    static ProjectControllerError saveAsReferencedAudioMissing(QString path) { return withPath(Kind::SaveAsReferencedAudioMissing, std::move(path)); }
    static ProjectControllerError saveAsLinkedFileRejected(QString path) { return withPath(Kind::SaveAsLinkedFileRejected, std::move(path)); }
    static ProjectControllerError saveAsNestedDestination(QString path) { return withPath(Kind::SaveAsNestedDestination, std::move(path)); }
    static ProjectControllerError mediaFolderLinked(QString path) { return withPath(Kind::MediaFolderLinked, std::move(path)); }
    static ProjectControllerError projectNotBacked() { return ProjectControllerError{}; }
    static ProjectControllerError pronunciationSelfImport() { return {Kind::PronunciationSelfImport, {}, {}, {}, AudioKind::Generated}; }
    static ProjectControllerError saveAsDestinationExists(QString path) { return withPath(Kind::SaveAsDestinationExists, std::move(path)); }
    static ProjectControllerError saveAsDestinationOccupied(QString path) { return withPath(Kind::SaveAsDestinationOccupied, std::move(path)); }
    static ProjectControllerError saveAsDestinationOpen(QString path, bool inThisProcess, bool unsavedChanges);
    static ProjectControllerError projectFileChangedOnDisk(QString path) { return withPath(Kind::ProjectFileChangedOnDisk, std::move(path)); }
    static ProjectControllerError projectFolderMissing(QString path) { return withPath(Kind::ProjectFolderMissing, std::move(path)); }
    static ProjectControllerError projectFileReadOnly(QString path) { return withPath(Kind::ProjectFileReadOnly, std::move(path)); }
    static ProjectControllerError underlying(QString description) { return {Kind::Underlying, {}, {}, std::move(description), AudioKind::Generated}; }
    static ProjectControllerError audioNotStored(QString why) { return {Kind::AudioNotStored, {}, {}, std::move(why), AudioKind::Generated}; }

    // The user-facing text.
    QString description() const;
    // SaveAsMediaCopyFailed, AudioNotStored and the three save refusals have one.
    std::optional<QString> failureReason() const;

private:
    static ProjectControllerError withPath(Kind kind, QString path) { return {kind, std::move(path), {}, {}, AudioKind::Generated}; }
};

} // namespace quillora
