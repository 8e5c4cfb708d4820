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
    };
    Kind kind = Kind::ProjectNotBacked;
    QString path;
    QString destination;           // SaveAsMediaCopyFailed
    QString underlyingDescription; // SaveAsMediaCopyFailed: the failed copy's own text
    AudioKind audioKind = AudioKind::Generated; // AudioFolderUnavailable

    static ProjectControllerError audioSourceMissing(QString path) { return withPath(Kind::AudioSourceMissing, std::move(path)); }
    static ProjectControllerError audioFolderUnavailable(AudioKind kind);
    static ProjectControllerError saveAsMediaCopyFailed(QString source, QString destination, QString underlying);
    static ProjectControllerError saveAsReferencedAudioMissing(QString path) { return withPath(Kind::SaveAsReferencedAudioMissing, std::move(path)); }
    static ProjectControllerError saveAsLinkedFileRejected(QString path) { return withPath(Kind::SaveAsLinkedFileRejected, std::move(path)); }
    static ProjectControllerError saveAsNestedDestination(QString path) { return withPath(Kind::SaveAsNestedDestination, std::move(path)); }
    static ProjectControllerError mediaFolderLinked(QString path) { return withPath(Kind::MediaFolderLinked, std::move(path)); }
    static ProjectControllerError projectNotBacked() { return ProjectControllerError{}; }
    static ProjectControllerError pronunciationSelfImport() { return {Kind::PronunciationSelfImport, {}, {}, {}, AudioKind::Generated}; }

    // The user-facing text.
    QString description() const;
    // Only SaveAsMediaCopyFailed has one.
    std::optional<QString> failureReason() const;

private:
    static ProjectControllerError withPath(Kind kind, QString path) { return {kind, std::move(path), {}, {}, AudioKind::Generated}; }
};

} // namespace quillora
