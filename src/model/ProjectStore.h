#pragma once

#include "model/Project.h"
#include "model/SafeFileName.h"
#include "platform/files/FileOperations.h"
#include "platform/Result.h"

#include <QString>

#include <optional>

namespace quillora {

struct ProjectStoreError {
    enum class Kind {
        NewerSchemaVersion,
        CorruptedFile,
        ProjectFileNotFound,
        // Nothing is at the location at all.
        LocationNotFound,
        // A folder that is a project's (by its name, its audio or its
        // recovery files) holds no project file.
        ProjectFileMissing,
        // Creating a project where a project file already exists, without
        // the caller's confirmation.
        ProjectAlreadyExists,
        // A file-system failure: `detail` is the platform's description.
        FileSystem,
        // The project could not be encoded: `detail` says where.
        Encoding,
    };
    Kind kind = Kind::ProjectFileNotFound;
    qint64 schemaVersion = 0; // NewerSchemaVersion
    QString detail;           // CorruptedFile's reason; FileSystem's and Encoding's text
    // CorruptedFile of a project file that is no file we read (a link, a
    // special file, one beyond the size cap): what it is, told in place of
    // "may be corrupted".
    QString unusableFileText;

    static ProjectStoreError newerSchemaVersion(qint64 version) { return {Kind::NewerSchemaVersion, version, {}, {}}; }
    static ProjectStoreError corruptedFile(QString detail) { return {Kind::CorruptedFile, 0, std::move(detail), {}}; }
    static ProjectStoreError unusableFile(QString detail, QString text)
    {
        return {Kind::CorruptedFile, 0, std::move(detail), std::move(text)};
    }
    static ProjectStoreError projectFileNotFound() { return {Kind::ProjectFileNotFound, 0, {}, {}}; }
    static ProjectStoreError locationNotFound() { return {Kind::LocationNotFound, 0, {}, {}}; }
    static ProjectStoreError projectFileMissing() { return {Kind::ProjectFileMissing, 0, {}, {}}; }

    QString description() const;
    std::optional<QString> failureReason() const;
};

// What the store hands back for an opened or created project.
struct StoredProject {
    Project project;
    QString folder;
    // The folder's own project file: the one a save must write. Empty when
    // the folder has none yet (a project recovered from its snapshot after
    // the file was lost). Loading an explicit file (a recovery snapshot)
    // does not change it.
    std::optional<QString> projectFile;
};

// What createProject does where a project file already exists.
enum class ExistingProject { Refuse, Replace };

// Maps a Project to a project folder on disk and back. Stateless; every
// operation is synchronous. Paths handed in are absolute.
//
// Layout: "<name>.qlv" (in a folder whose own name ends in ".qlv":
// "project.json" or "<folder name>.qlv.json"), "Audio Files/Generated",
// "Audio Files/Recordings", "Audio Files/Imports", "Audio Files/Exports"
// (each with an empty ".gitkeep"), and ".quillora" holding
// "cache-index.json" and the recovery files.
//
// Every write goes through writeFileDurably: when a save reports success the
// new file is on disk and its folder entry flushed, so a caller may then drop
// its recovery snapshot; on failure the previous file is untouched.
class ProjectStore {
public:
    ProjectStore() = delete;

    static constexpr qint64 maximumProjectFileSize = 64 * 1024 * 1024;

    // The bytes every writer of a project file (save, Save As, recovery
    // snapshot) writes: the encoding, refused when opening would refuse a
    // file of that size, so no write replaces an openable file with one that
    // is not.
    static Result<QByteArray, ProjectStoreError> encodeForWriting(const Project &project);

    // Opens a project folder, or a project file named directly. An explicit
    // `projectFile` (a recovery snapshot) is read in place of the folder's
    // own file. Without a project file to read the failure tells nothing
    // there (LocationNotFound), a project folder without its file
    // (ProjectFileMissing) and anything else (ProjectFileNotFound) apart.
    static Result<StoredProject, ProjectStoreError>
    loadProject(const QString &location, const std::optional<QString> &projectFile = std::nullopt);

    // Lays out the folder (kept as given; intermediate folders are created)
    // and writes the project under `name`, with its modification time set
    // to now. A folder that already holds a project file is refused unless
    // the caller confirmed `ExistingProject::Replace`; the replaced file is
    // then the one a later open reads.
    static Result<StoredProject, ProjectStoreError>
    createProject(const QString &folder, const QString &name, const Project &project,
                  ExistingProject existing = ExistingProject::Refuse,
                  FileOperations &operations = FileOperations::system());

    // Writes the project (modification time set to now) to `projectFile`,
    // the file it was loaded from or created as; without one, to
    // projectFileURL(folder, project.projectName).
    static Outcome<ProjectStoreError> saveProject(const Project &project, const QString &folder,
                                                  const std::optional<QString> &projectFile = std::nullopt,
                                                  FileOperations &operations = FileOperations::system());

    // The project folder of a folder or project-file location, or nothing.
    static std::optional<QString> projectFolderURL(const QString &location);

    // The file a save writes: `loadedFile` when given; else the folder's
    // project file as loading would find it; else the name of a new one
    // ("project.json" in a ".qlv" folder, preferredProjectFileURL otherwise).
    static QString projectFileURL(const QString &folder, const QString &projectName,
                                  const std::optional<QString> &loadedFile = std::nullopt);
    // The folder plus safeFileName(projectName) + ".qlv" (the folder's own
    // name when the project name has no safe form).
    static QString preferredProjectFileURL(const QString &folder, const QString &projectName);
    // The project file a new project gets in a folder at `folder`, which need
    // not exist yet: "project.json" when the folder's name ends in ".qlv",
    // else preferredProjectFileURL.
    static QString newProjectFileURL(const QString &folder, const QString &projectName);
    // The project file that loading reads; ProjectFileNotFound when none.
    static Result<QString, ProjectStoreError> locateProjectFile(const QString &folder);
    // An existing folder whose name's extension is exactly "qlv".
    static bool isProjectFolder(const QString &location);

    // A stored media file name resolved directly inside `folder`, or nothing.
    static std::optional<QString> safeFileURL(const QString &storedName, const QString &folder);
    // The candidate unchanged when it is a regular file (or nothing yet)
    // inside the real audio folder, reached without any symbolic link below
    // the project folder; otherwise nothing.
    static std::optional<QString> containedMediaURL(const QString &candidate, const QString &audioFolder,
                                                    const QString &projectFolder);
    // What containedMediaURL checks beyond the item itself, for the names
    // directly in `audioFolder` (what safeFileURL gives): that folder lies in
    // the real audio folder and the project folder without a link below the
    // project folder. A caller resolving many names checks it once and then
    // only that each item is a regular file or missing.
    static bool isContainedMediaFolder(const QString &audioFolder, const QString &projectFolder);

    // Creates the folders `pieces` (one name each) below the project folder,
    // one by one, refusing any existing piece that is not a real folder, so
    // nothing is ever created through a link that leads out of the project.
    static Outcome<ProjectStoreError> createFoldersInside(const QString &projectFolder, const QStringList &pieces);

    // The folder names of the layout.
    static QString generatedAudioFolder(const QString &projectFolder);
    static QString recordingsFolder(const QString &projectFolder);
    static QString hiddenFolder(const QString &projectFolder);
    // Where a generation's reply and its conversion go in the project when
    // the caches folder has no room for them: "working" in the hidden
    // folder, made (never through a link) by the one that writes there
    // (createWorkingAudioFolder).
    static QString workingAudioFolder(const QString &projectFolder);
    static Outcome<ProjectStoreError> createWorkingAudioFolder(const QString &projectFolder);

    // The document types of the open panel.
    static constexpr auto projectTypeIdentifier = "com.quillora.project";
    static constexpr auto legacyProjectTypeIdentifier = "com.quillora.legacy-project";

private:
    // containedMediaURL's checks beyond the item itself.
    static std::optional<QString> containedPath(const QString &candidate, const QString &audioFolder,
                                                const QString &projectFolder);
};

} // namespace quillora
