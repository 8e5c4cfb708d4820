/*
 * Locates, reads, decodes, creates and saves project files, and decides whether media paths stay
 * inside a project folder. Loading finds the file (a given file, a folder search in fixed order,
 * or a path that is itself a project file), reads it under a size cap without following links, and
 * refuses a newer schema before decoding. Creating and saving encode under the same cap, stamp
 * modifiedAt in whole UTC seconds, and write through writeFileDurably with the caller's
 * FileOperations. Every failure becomes a ProjectStoreError whose kind selects the text shown to
 * the user.
 */
#include "model/ProjectStore.h"

#include "model/ProjectJson.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/JsonReader.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <functional>

#include <sys/stat.h>


namespace quillora {

// The main user-facing message. CorruptedFile prefers unusableFileText, which is set for links,
// special files and oversized files; FileSystem and Encoding have no fixed text and return detail.
QString ProjectStoreError::description() const
{
    switch (kind) {
    case Kind::NewerSchemaVersion:
        return QCoreApplication::translate("ProjectStoreError",
                                           "This project was created with a newer version of Quillora.");
    case Kind::CorruptedFile:
        if (!unusableFileText.isEmpty())
            return unusableFileText;
        return QCoreApplication::translate("ProjectStoreError",
                                           "Couldn't open this project. The file may be corrupted.");
    case Kind::ProjectFileNotFound:
        return QCoreApplication::translate("ProjectStoreError", "This doesn't appear to be a Quillora project.");
    case Kind::LocationNotFound:
        return QCoreApplication::translate("ProjectStoreError", "The project wasn't found.");
    case Kind::ProjectFileMissing:
        return QCoreApplication::translate("ProjectStoreError", "This project's file is missing.");
    case Kind::ProjectAlreadyExists:
        return QCoreApplication::translate("ProjectStoreError", "A Quillora project already exists in this folder.");
    case Kind::FileSystem:
    case Kind::Encoding:
        break;
    }
    return detail;
}

// The secondary line under description(); kinds without a further explanation, such as
// ProjectFileNotFound, ProjectAlreadyExists, FileSystem and Encoding, give nullopt.
std::optional<QString> ProjectStoreError::failureReason() const
{
    switch (kind) {
    case Kind::NewerSchemaVersion:
        return QCoreApplication::translate("ProjectStoreError",
                                           "Project schema version %1 is newer than this app supports.")
            .arg(schemaVersion);
    case Kind::CorruptedFile:
        return detail;
    case Kind::LocationNotFound:
        return QCoreApplication::translate("ProjectStoreError",
                                           "Nothing is there any more: it may have been moved, renamed or deleted.");
    case Kind::ProjectFileMissing:
        return QCoreApplication::translate("ProjectStoreError",
                                           "The project folder has no project file: it may have been moved, renamed "
                                           "or deleted.");
    default:
        return std::nullopt;
    }
}

namespace {

// Fixed names of the project layout: "Audio Files" holds Generated, Recordings, Imports and
// Exports; the hidden folder holds the working audio folder and cache-index.json.
const QString audioFilesName = QStringLiteral("Audio Files");
const QString hiddenFolderName = QStringLiteral(".quillora");
const QString workingAudioFolderName = QStringLiteral("working");
const QString projectJsonName = QStringLiteral("project.json");
const QString qlvJsonSuffix = QStringLiteral(".qlv.json");

QString child(const QString &folder, const QString &name)
{
    return FileSystem::childPath(folder, name);
}

// When the path has no '/', lastIndexOf gives -1, so mid(0) returns the whole name.
QString lastComponent(const QString &path)
{
    const QString clean = FileSystem::standardizedPath(path);
    return clean.mid(clean.lastIndexOf(u'/') + 1);
}

// Decides by the name alone, without touching the disk: "x.qlv", "project.json" and
// "Name.qlv.json" all match.
bool isProjectFileName(const QString &path)
{
    const QString name = lastComponent(path);
    return FileSystem::pathExtension(path) == u"qlv" || name == projectJsonName || name.endsWith(qlvJsonSuffix);
}

// A fixed name counts when something other than a folder holds it: a folder
// (say the project folder inside the folder of the same name) is no project
// file, while a link or special file is found and then refused on reading.
bool isCandidateFile(const QString &path)
{
    // Missing and Folder are the only types that fail; regular files, links and special files all
    // pass.
    const ItemType type = FileSystem::itemType(path);
    return type != ItemType::Missing && type != ItemType::Folder;
}

// The first entry of the folder, in listing order, whose name passes the
// test and which is a regular file. Folders never count, and neither do
// links or special files: a project file is read only as a file of its own
// folder.
std::optional<QString> scan(const QString &folder, const std::function<bool(const QString &)> &test)
{
    // A folder that cannot be listed counts as holding no match rather than as an error.
    const auto names = FileSystem::folderEntries(folder);
    if (!names)
        return std::nullopt;
    for (const QString &name : *names) {
        if (!test(name))
            continue;
        const QString path = child(folder, name);
        if (FileSystem::itemType(path) == ItemType::RegularFile)
            return path;
    }
    return std::nullopt;
}

// schemaVersion 0 and empty unusableFileText; description() and the caller then show the text as
// detail.
ProjectStoreError fileSystemError(const QString &text)
{
    return ProjectStoreError{ProjectStoreError::Kind::FileSystem, 0, text, {}};
}

// What a special file is, in words.
QString specialFileKind(const QString &path)
{
    // lstat reports the entry itself rather than a link's target; when it fails, or the type is
    // none of these, the generic wording is used.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        if (S_ISFIFO(status.st_mode))
            return QCoreApplication::translate("ProjectStoreError", "a named pipe (FIFO)");
        if (S_ISSOCK(status.st_mode))
            return QCoreApplication::translate("ProjectStoreError", "a socket");
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
            return QCoreApplication::translate("ProjectStoreError", "a device");
        if (S_ISDIR(status.st_mode))
            return QCoreApplication::translate("ProjectStoreError", "a folder");
    }
    return QCoreApplication::translate("ProjectStoreError", "a special file");
}

// The project file is read only as a regular file of its own (a link as
// its name is refused, so a project never makes us read elsewhere), and
// never beyond the size cap.
Result<QByteArray, ProjectStoreError> readProjectFile(const QString &path)
{
    // On success the bytes are returned as read; every error kind below becomes a
    // ProjectStoreError.
    auto bytes = FileSystem::readWholeFile(path, ProjectStore::maximumProjectFileSize, false);
    if (bytes)
        return std::move(*bytes);
    // Such a file is not damaged: the user is told what it is.
    const auto unusable = [&](const QString &detail, const QString &what) {
        return failure(ProjectStoreError::unusableFile(
            detail, QCoreApplication::translate("ProjectStoreError", "Couldn't open this project. %1").arg(what)));
    };
    switch (bytes.error().kind) {
    case ReadFileError::Kind::TooLarge:
        // The cap is shown in MB by integer division, so any part of a megabyte left over is
        // dropped.
        return unusable(QStringLiteral("project file is unreasonably large (%1 bytes)").arg(bytes.error().size),
                        QCoreApplication::translate("ProjectStoreError",
                                                    "Its project file is larger than the %1 MB a project file may "
                                                    "hold.")
                            .arg(ProjectStore::maximumProjectFileSize / (1024 * 1024)));
    case ReadFileError::Kind::SymbolicLink:
        return unusable(QStringLiteral("project file is a symbolic link"),
                        QCoreApplication::translate("ProjectStoreError",
                                                    "Its project file is a symbolic link, and Quillora opens only "
                                                    "a project file that lies in the project folder itself."));
    case ReadFileError::Kind::NotRegularFile:
        return unusable(QStringLiteral("project file is not a regular file"),
                        QCoreApplication::translate("ProjectStoreError",
                                                    "Its project file is %1, not a file Quillora can read.")
                            .arg(specialFileKind(path)));
    // Only an operating-system error reaches this line, and it is reported as a FileSystem error
    // with the system's description.
    case ReadFileError::Kind::System:
        break;
    }
    return failure(fileSystemError(bytes.error().system.description()));
}

Result<Project, ProjectStoreError> decodeProjectFile(const QByteArray &bytes)
{
    // Text that is not valid JSON is reported as a corrupted file, with the parser's description
    // as detail.
    const auto parsed = parseJson(bytes);
    if (!parsed)
        return failure(ProjectStoreError::corruptedFile(parsed.error().description()));
    // A newer file is refused before anything in it is interpreted.
    if (parsed->isObject()) {
        const QJsonValue version = parsed->toObject().value(QLatin1StringView("schema_version"));
        if (version.isDouble()) {
            const double number = version.toDouble();
            // Only a whole number from 2 up is refused as newer. The 9.2e18 bound keeps the qint64
            // conversion within range. For example, 2.0 is refused as version 2, while 1, 1.5, a
            // negative number or a missing key go on to decodeProject.
            if (number >= 2 && number < 9.2e18 && std::trunc(number) == number)
                return failure(ProjectStoreError::newerSchemaVersion(qint64(number)));
        }
    }
    // Structurally wrong JSON is also reported as a corrupted file.
    auto project = decodeProject(*parsed);
    if (!project)
        return failure(ProjectStoreError::corruptedFile(project.error().description()));
    return std::move(*project);
}

// Drops the sub-second part: a moment at 12:00:05.730 becomes 12:00:05 UTC.
QDateTime nowInWholeSeconds()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

// An encoding failure passes through with its Encoding kind; a failed write becomes a FileSystem
// error.
Outcome<ProjectStoreError> writeProject(const Project &project, const QString &file, FileOperations &ops)
{
    const auto bytes = ProjectStore::encodeForWriting(project);
    if (!bytes)
        return failure(bytes.error());
    if (auto written = writeFileDurably(file, *bytes, ops); !written)
        return failure(fileSystemError(written.error().description()));
    return {};
}

} // namespace

// Encodes and checks the size before anything is written, so a project too large to reopen never
// replaces the file on disk.
Result<QByteArray, ProjectStoreError> ProjectStore::encodeForWriting(const Project &project)
{
    auto bytes = encodeProject(project);
    if (!bytes)
        return failure(ProjectStoreError{ProjectStoreError::Kind::Encoding, 0, bytes.error().description(), {}});
    // The size is rounded up to whole MB: 70,000,000 bytes gives (70,000,000 + 1,048,575) >> 20 =
    // 67.
    if (bytes->size() > maximumProjectFileSize)
        return failure(ProjectStoreError{
            ProjectStoreError::Kind::Encoding, 0,
            QCoreApplication::translate("ProjectStoreError",
                                        "The project is too large to save: its file would take %1 MB, and Quillora "
                                        "opens project files of at most 64 MB. The file on disk was not changed.")
                .arg((bytes->size() + (1 << 20) - 1) >> 20),
            {}});
    return std::move(*bytes);
}

// A folder ending in ".qlv" keeps its data in "project.json" inside; any other folder gets
// "<name>.qlv" as chosen by preferredProjectFileURL.
QString ProjectStore::newProjectFileURL(const QString &folder, const QString &projectName)
{
    if (FileSystem::pathExtension(folder) == u"qlv")
        return child(folder, projectJsonName);
    return preferredProjectFileURL(folder, projectName);
}

// Walks the pieces one level at a time under the standardized project folder. An existing folder
// is kept and a missing one is made. A link gives ELOOP and any other item gives ENOTDIR, so
// nothing is ever created through a link. The project folder itself is neither checked nor made
// here.
Outcome<ProjectStoreError> ProjectStore::createFoldersInside(const QString &projectFolder, const QStringList &pieces)
{
    QString path = FileSystem::standardizedPath(projectFolder);
    for (const QString &piece : pieces) {
        path = child(path, piece);
        switch (FileSystem::itemType(path)) {
        case ItemType::Folder:
            continue;
        case ItemType::Missing:
            if (auto made = FileSystem::createFolder(path, false); !made)
                return failure(fileSystemError(made.error().description()));
            continue;
        case ItemType::SymbolicLink:
            return failure(fileSystemError(FileSystemError{FileSystemError::Operation::CreateFolder, ELOOP, path}
                                               .description()));
        default:
            return failure(fileSystemError(FileSystemError{FileSystemError::Operation::CreateFolder, ENOTDIR, path}
                                               .description()));
        }
    }
    return {};
}


// This and the next three only join path pieces; none of them touches the disk.
QString ProjectStore::generatedAudioFolder(const QString &projectFolder)
{
    return child(child(projectFolder, audioFilesName), QStringLiteral("Generated"));
}

QString ProjectStore::recordingsFolder(const QString &projectFolder)
{
    return child(child(projectFolder, audioFilesName), QStringLiteral("Recordings"));
}

QString ProjectStore::hiddenFolder(const QString &projectFolder)
{
    return child(projectFolder, hiddenFolderName);
}

QString ProjectStore::workingAudioFolder(const QString &projectFolder)
{
    return child(hiddenFolder(projectFolder), workingAudioFolderName);
}

// Without this check a vanished project folder would be reported as a failure on its hidden
// folder; here the error names the project folder with ENOENT.
Outcome<ProjectStoreError> ProjectStore::createWorkingAudioFolder(const QString &projectFolder)
{
    // A project folder that has gone is not made again for it.
    if (!FileSystem::isFolder(projectFolder))
        return failure(fileSystemError(
            FileSystemError{FileSystemError::Operation::CreateFolder, ENOENT, projectFolder}.description()));
    return createFoldersInside(projectFolder, {hiddenFolderName, workingAudioFolderName});
}

// Needs both the ".qlv" extension and an existing folder at that path.
bool ProjectStore::isProjectFolder(const QString &location)
{
    return FileSystem::pathExtension(location) == u"qlv" && FileSystem::isFolder(location);
}

// An existing folder is returned as it is. A path with a project-file name maps to its parent
// without checking that the file exists. Anything else gives nullopt.
std::optional<QString> ProjectStore::projectFolderURL(const QString &location)
{
    if (FileSystem::isFolder(location))
        return location;
    if (isProjectFileName(location))
        return FileSystem::parentFolder(location);
    return std::nullopt;
}

// When safeFileName leaves nothing, the folder's own name is used: an empty project name in folder
// "/x/Drama" gives "/x/Drama/Drama.qlv".
QString ProjectStore::preferredProjectFileURL(const QString &folder, const QString &projectName)
{
    QString base = safeFileName(projectName);
    if (base.isEmpty())
        base = FileSystem::lastComponentWithoutExtension(folder);
    return child(folder, base + QStringLiteral(".qlv"));
}

// Search order: in a folder not named ".qlv", first "<base>.qlv" and then any regular "*.qlv"
// entry; then, in every folder, "project.json", "<base>.qlv.json" and any regular "*.qlv.json"
// entry. The fixed names pass even as links, so reading them later can refuse them with a clear
// reason.
Result<QString, ProjectStoreError> ProjectStore::locateProjectFile(const QString &folder)
{
    const QString base = FileSystem::lastComponentWithoutExtension(folder);
    if (!isProjectFolder(folder)) {
        const QString preferred = preferredProjectFileURL(folder, base);
        if (isCandidateFile(preferred))
            return preferred;
        if (auto found = scan(folder, [](const QString &name) { return FileSystem::pathExtension(name) == u"qlv"; }))
            return *found;
    }
    if (const QString json = child(folder, projectJsonName); isCandidateFile(json))
        return json;
    if (const QString named = child(folder, base + qlvJsonSuffix); isCandidateFile(named))
        return named;
    if (auto found = scan(folder, [](const QString &name) { return name.endsWith(qlvJsonSuffix); }))
        return *found;
    return failure(ProjectStoreError::projectFileNotFound());
}

// Order: the loaded file, then a located one, then the name a new project would get.
QString ProjectStore::projectFileURL(const QString &folder, const QString &projectName,
                                     const std::optional<QString> &loadedFile)
{
    // The file that opening the folder reads, never a different one: a
    // stale copy beside it must not take the saves.
    if (loadedFile && !loadedFile->isEmpty())
        return *loadedFile;
    if (auto located = locateProjectFile(folder))
        return *located;
    return newProjectFileURL(folder, projectName);
}

// The location may be a folder, which is searched, or a path with a project-file name, whose
// parent becomes the folder; anything else fails at once.
Result<StoredProject, ProjectStoreError> ProjectStore::loadProject(const QString &location,
                                                                    const std::optional<QString> &projectFile)
{
    QString folder;
    std::optional<QString> located;
    if (FileSystem::isFolder(location)) {
        folder = location;
        if (auto found = locateProjectFile(folder))
            located = *found;
    } else if (isProjectFileName(location)) {
        located = location;
        folder = FileSystem::parentFolder(location);
    } else {
        // Something that exists but is neither is no project; nothing at all there means the
        // location was lost.
        return failure(FileSystem::exists(location) ? ProjectStoreError::projectFileNotFound()
                                                    : ProjectStoreError::locationNotFound());
    }

    // An explicit projectFile overrides the search, but the returned StoredProject still records
    // the located file.
    const std::optional<QString> file = projectFile ? projectFile : located;
    // An explicit file that is missing is always reported as not found. Otherwise, leftover hidden
    // or audio folders, or a ".qlv" folder name, show that a project was here.
    if (!file || !FileSystem::exists(*file)) {
        if (projectFile)
            return failure(ProjectStoreError::projectFileNotFound());
        if (!FileSystem::exists(location))
            return failure(ProjectStoreError::locationNotFound());
        // What is left of a project whose file went: said so, not that the
        // folder is none.
        if (isProjectFolder(folder) || FileSystem::isFolder(child(folder, hiddenFolderName))
            || FileSystem::isFolder(child(folder, audioFilesName)))
            return failure(ProjectStoreError::projectFileMissing());
        return failure(ProjectStoreError::projectFileNotFound());
    }

    const auto bytes = readProjectFile(*file);
    if (!bytes)
        return failure(bytes.error());
    auto project = decodeProjectFile(*bytes);
    if (!project)
        return failure(project.error());
    return StoredProject{std::move(*project), folder, located};
}

// An existing project file is refused under Refuse; otherwise it is remembered and overwritten in
// place, so the folder does not end up holding two project files.
Result<StoredProject, ProjectStoreError> ProjectStore::createProject(const QString &folder, const QString &name,
                                                                      const Project &project,
                                                                      ExistingProject existing,
                                                                      FileOperations &ops)
{
    std::optional<QString> replaced;
    if (FileSystem::isFolder(folder)) {
        if (auto located = locateProjectFile(folder)) {
            if (existing == ExistingProject::Refuse)
                return failure(ProjectStoreError{ProjectStoreError::Kind::ProjectAlreadyExists, 0, {}, {}});
            replaced = *located;
        }
    }

    // The true argument to createFolder is passed for the project folder itself; the subfolders
    // come from createFoldersInside below.
    if (auto made = FileSystem::createFolder(folder, true); !made)
        return failure(fileSystemError(made.error().description()));

    // Each subfolder is made under "Audio Files" with a ".gitkeep" placeholder, whose creation
    // result is ignored.
    for (const char *kind : {"Generated", "Recordings", "Imports", "Exports"}) {
        const QString sub = QString::fromLatin1(kind);
        if (auto made = createFoldersInside(folder, {audioFilesName, sub}); !made)
            return failure(made.error());
        // Best effort: a missing placeholder is no failure.
        (void)FileSystem::createEmptyFile(child(child(child(folder, audioFilesName), sub), QStringLiteral(".gitkeep")),
                                          true);
    }

    // A link in place of the hidden folder is dropped, never followed.
    const QString hidden = hiddenFolder(folder);
    if (FileSystem::itemType(hidden) == ItemType::SymbolicLink)
        (void)FileSystem::removeFile(hidden);
    if (auto made = createFoldersInside(folder, {hiddenFolderName}); !made)
        return failure(made.error());
    // A fresh cache index is written durably on every create, replacing any index left from an
    // earlier project in the folder.
    if (auto written = writeFileDurably(child(hidden, QStringLiteral("cache-index.json")),
                                        QByteArrayView("{\"schema_version\":1,\"entries\":[]}"), ops);
        !written)
        return failure(fileSystemError(written.error().description()));

    // The caller's project is left unchanged; the returned copy carries the given name and the
    // save time.
    Project stored = project;
    stored.projectName = name;
    stored.modifiedAt = nowInWholeSeconds();
    const QString file = replaced ? *replaced : newProjectFileURL(folder, name);
    if (auto written = writeProject(stored, file, ops); !written)
        return failure(written.error());
    return StoredProject{std::move(stored), folder, file};
}

// Uses project.projectName only when no file is loaded or found, to name a new one.
Outcome<ProjectStoreError> ProjectStore::saveProject(const Project &project, const QString &folder,
                                                     const std::optional<QString> &projectFile,
                                                     FileOperations &ops)
{
    Project stored = project;
    stored.modifiedAt = nowInWholeSeconds();
    return writeProject(stored, projectFileURL(folder, project.projectName, projectFile), ops);
}

// An empty safe name gives nullopt. An absolute folder takes the fast path; a relative folder is
// standardized together with the name and must still lie inside the folder.
std::optional<QString> ProjectStore::safeFileURL(const QString &storedName, const QString &folder)
{
    const QString name = safeFileName(storedName);
    if (name.isEmpty())
        return std::nullopt;
    // A bare name (never "." or "..") joined to a clean absolute folder is
    // clean itself and inside it; opening a project resolves a name per line.
    const QString cleanFolder = FileSystem::standardizedPath(folder);
    if (cleanFolder.startsWith(u'/'))
        return FileSystem::childPath(cleanFolder, name);
    const QString candidate = FileSystem::standardizedPath(child(folder, name));
    if (!FileSystem::isInside(candidate, folder))
        return std::nullopt;
    return candidate;
}

// A missing file passes, so the path of a file not yet written can be checked too.
std::optional<QString> ProjectStore::containedMediaURL(const QString &candidate, const QString &audioFolder,
                                                       const QString &projectFolder)
{
    // 1. Whatever exists there must be a plain file (a link is refused).
    const ItemType type = FileSystem::itemType(candidate);
    if (type != ItemType::Missing && type != ItemType::RegularFile)
        return std::nullopt;
    return containedPath(candidate, audioFolder, projectFolder);
}

// "name" is a placeholder: steps 2 to 5 depend only on the folders for a bare name directly inside
// the audio folder.
bool ProjectStore::isContainedMediaFolder(const QString &audioFolder, const QString &projectFolder)
{
    // What is checked of a candidate beyond the item itself depends, for a
    // bare name directly in the audio folder, only on the folder: any such
    // name stands for all of them.
    return containedPath(child(audioFolder, QStringLiteral("name")), audioFolder, projectFolder).has_value();
}

// Resolving the parent rather than the candidate lets a missing file be checked, and it keeps a
// final link from being resolved away.
std::optional<QString> ProjectStore::containedPath(const QString &candidate, const QString &audioFolder,
                                                   const QString &projectFolder)
{
    // 2. The real location lies inside the real audio folder.
    const QString realAudio = FileSystem::resolvingSymlinksInPath(audioFolder);
    const QString realFile = child(FileSystem::resolvingSymlinksInPath(FileSystem::parentFolder(candidate)),
                                   lastComponent(candidate));
    if (!FileSystem::isInside(realFile, realAudio))
        return std::nullopt;

    // 3. The path as written lies inside the project folder.
    const QString project = FileSystem::standardizedPath(projectFolder);
    const QString standardized = FileSystem::standardizedPath(candidate);
    if (!FileSystem::isInside(standardized, project))
        return std::nullopt;

    // 4. No piece between the project folder and the file is a link.
    const QStringList pieces = standardized.mid(project.size() + (project.endsWith(u'/') ? 0 : 1))
                                   .split(u'/', Qt::SkipEmptyParts);
    QString walk = project;
    // The last piece is the file itself, already checked by the caller, so only the folders
    // between are walked; a missing folder passes, since nothing can be linked there.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        walk = child(walk, pieces[i]);
        const ItemType piece = FileSystem::itemType(walk);
        if (piece == ItemType::Missing)
            continue;
        if (piece != ItemType::Folder)
            return std::nullopt;
    }

    // 5. And the real location lies inside the real project folder.
    if (!FileSystem::isInside(realFile, FileSystem::resolvingSymlinksInPath(projectFolder)))
        return std::nullopt;
    return candidate;
}

} // namespace quillora
