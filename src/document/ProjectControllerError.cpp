/*
 * Turns a ProjectControllerError into translated text for the user. description() picks one
 * sentence per Kind and fills %1 with either the full path or only its last component, while
 * failureReason() adds a second sentence for a few kinds and answers nullopt for the rest. The
 * factories defined here build the cases that carry more than a kind and a path. All text goes
 * through the "ProjectControllerError" translation context.
 */
#include "document/ProjectControllerError.h"

#include "platform/files/FileSystem.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quillora {

namespace {

// The source must be a string literal so translation tools can find it; when no translation is
// installed, Qt returns the source text itself.
QString errorText(const char *source)
{
    return QCoreApplication::translate("ProjectControllerError", source);
}

// Shows only the last component after standardizing, so "/Projects/Scene 1.qlv" becomes "Scene
// 1.qlv".
QString lastComponent(const QString &path)
{
    return QFileInfo(FileSystem::standardizedPath(path)).fileName();
}

} // namespace

// Only the kind and audioKind are set; path, destination and the description stay empty.
ProjectControllerError ProjectControllerError::audioFolderUnavailable(AudioKind kind)
{
    ProjectControllerError error;
    error.kind = Kind::AudioFolderUnavailable;
    error.audioKind = kind;
    return error;
}

ProjectControllerError ProjectControllerError::saveAsMediaCopyFailed(QString source, QString destination,
                                                                     QString underlying)
{
    // Aggregate order is kind, path, destination, underlyingDescription, audioKind, so the source
    // goes into path. failureReason then names path and destination.
    return {Kind::SaveAsMediaCopyFailed, std::move(source), std::move(destination), std::move(underlying),
            AudioKind::Generated};
}

ProjectControllerError ProjectControllerError::saveAsDestinationOpen(QString path, bool inThisProcess,
                                                                     bool unsavedChanges)
{
    // inThisProcess alone chooses between the two kinds. Both kinds share one failureReason, which
    // reads unsavedChanges.
    ProjectControllerError error =
        withPath(inThisProcess ? Kind::SaveAsDestinationOpenHere : Kind::SaveAsDestinationOpenElsewhere, std::move(path));
    error.unsavedChanges = unsavedChanges;
    return error;
}

QString ProjectControllerError::description() const
{
    // Every enumerator returns inside the switch; the empty return after it is reached only by a
    // Kind value outside the enumeration.
    switch (kind) {
    case Kind::AudioSourceMissing:
        return errorText("The audio file could not be found at %1.").arg(path);
    case Kind::AudioFolderUnavailable:
        return errorText("The project audio folder could not be resolved.");
    case Kind::SaveAsMediaCopyFailed:
        return errorText("Save Project As could not copy the project's audio files.");
    case Kind::SaveAsReferencedAudioMissing:
        return errorText("Save Project As could not find a referenced audio file at %1.").arg(path);
    // Kinds about one named item show only its last component; kinds about a location the user
    // must find again show the full path.
    case Kind::SaveAsLinkedFileRejected:
        return errorText("Save Project As stopped at \"%1\": it is a link to a file outside the project. Replace it "
                    "with a real audio file and try again.")
            .arg(lastComponent(path));
    case Kind::SaveAsNestedDestination:
        return errorText("Save Project As can't use that location: it is inside the project being copied (or contains "
                    "it). Choose a location outside the current project folder.");
    case Kind::MediaFolderLinked:
        return errorText("The project's \"%1\" folder is a link to a location outside the project, so audio can't be "
                    "stored there. Replace it with a real folder and try again.")
            .arg(lastComponent(path));
    case Kind::ProjectNotBacked:
        return errorText("This project has not been saved to a .qlv folder yet.");
    case Kind::PronunciationSelfImport:
        return errorText("Choose a different project. This is the project you are editing.");
    case Kind::SaveAsDestinationExists:
        return errorText("\"%1\" already exists. Save Project As replaces it only when you confirm it.")
            .arg(lastComponent(path));
    case Kind::SaveAsDestinationOccupied:
        return errorText("Save Project As can't replace \"%1\": only an empty folder or a Quillora project folder can be "
                    "replaced. Choose another name or location.")
            .arg(lastComponent(path));
    case Kind::SaveAsDestinationOpenHere:
        return errorText("Save Project As can't replace \"%1\": it is open in another window.").arg(lastComponent(path));
    case Kind::SaveAsDestinationOpenElsewhere:
        return errorText("Save Project As can't replace \"%1\": it is open in another Quillora.")
            .arg(lastComponent(path));
    case Kind::ProjectFileChangedOnDisk:
        return errorText("The project file was changed by another program after Quillora read it.");
    case Kind::ProjectFolderMissing:
        return errorText("The project folder can no longer be found at %1.").arg(path);
    case Kind::ProjectFileReadOnly:
        return errorText("The project file \"%1\" is read-only.").arg(lastComponent(path));
    case Kind::AudioNotStored:
        return errorText("The project was saved without audio that couldn't be stored in it yet.");
    // Passed through untranslated: the failing component wrote this text itself.
    case Kind::Underlying:
        return underlyingDescription;
    }
    return {};
}

std::optional<QString> ProjectControllerError::failureReason() const
{
    // A second sentence telling the user what happened to their data and what to do next.
    switch (kind) {
    case Kind::SaveAsMediaCopyFailed:
        // The three-argument arg fills %1, %2 and %3 in one pass, so a path that itself contains
        // "%2" is not substituted again.
        return errorText("Copying the audio in %1 to %2 failed: %3. Nothing was saved there, and this project is "
                    "unchanged. Make room at the new location or choose another one, then try again.")
            .arg(path, destination, underlyingDescription);
    case Kind::ProjectFileChangedOnDisk:
        return errorText("Saving now would overwrite those changes in %1. Use Save As to keep this version in a new "
                    "place, or close this window without saving and open the project again.")
            .arg(path);
    case Kind::SaveAsDestinationOpenHere:
    case Kind::SaveAsDestinationOpenElsewhere:
        // The same refusal is worded more strongly when the other window's project has unsaved
        // work that replacing it would lose.
        return unsavedChanges ? errorText("It has unsaved changes there, which replacing it would lose. Close it there "
                                          "first, or choose another name or location.")
                              : errorText("Close it there first, or choose another name or location.");
    case Kind::ProjectFolderMissing:
        return errorText("It may have been moved, renamed or deleted. Use Save As to save the project in a new place.");
    case Kind::ProjectFileReadOnly:
        return errorText("Quillora didn't replace it. Allow changes to the file, or use Save As to save the project in "
                    "a new place.");
    case Kind::AudioNotStored:
        return underlyingDescription;
    // For example Underlying, SaveAsDestinationExists or AudioSourceMissing: description() alone
    // says everything for these kinds.
    default:
        return std::nullopt;
    }
}

} // namespace quillora
