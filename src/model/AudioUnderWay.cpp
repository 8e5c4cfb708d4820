#include "model/AudioUnderWay.h"

#include "model/Project.h"
#include "model/ProjectStore.h"
#include "model/RecoveryManager.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

#include <sys/stat.h>

namespace quillora::AudioUnderWay {

namespace {

const QString notePrefix = QStringLiteral("audio-under-way-");
const QString noteSuffix = QStringLiteral(".json");
const QString registryName = QStringLiteral("Audio Under Way");
// A registration is a note with two paths more.
constexpr qint64 maximumRegistrationSize = maximumNoteSize + 16 * 1024;
constexpr qsizetype maximumOwnerSize = 4096;
constexpr qsizetype maximumPathSize = 4096;
constexpr double maximumDurationSeconds = 24 * 3600;
constexpr qint64 maximumCharacterCount = 1'000'000'000;

// Whether the path is a registration: a UUID directly in the registry.
bool isRegistration(const QString &path)
{
    return FileSystem::lastComponent(FileSystem::parentFolder(path)) == registryName
        && parseUuidText(FileSystem::lastComponent(path));
}

// The UUID of a note's name, or of its registration's, which both share.
std::optional<QString> noteId(const QString &path)
{
    const QString name = FileSystem::lastComponent(path);
    if (isRegistration(path))
        return name;
    if (!name.startsWith(notePrefix) || !name.endsWith(noteSuffix))
        return std::nullopt;
    const QString id = name.sliced(notePrefix.size(), name.size() - notePrefix.size() - noteSuffix.size());
    if (!parseUuidText(id))
        return std::nullopt;
    return id;
}

QString notePathIn(const QString &projectFolder, const QString &id)
{
    return FileSystem::childPath(RecoveryManager::recoveryDirectory(projectFolder), notePrefix + id + noteSuffix);
}

// A bare name of a file directly in a folder: no path, nothing hidden.
bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name.startsWith(u'.') || name.contains(u'/'))
        return false;
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; }))
        return false;
    // Only what names a file the same way when written back.
    return QString::fromUtf8(name.toUtf8()) == name;
}

std::optional<QUuid> uuidField(const QJsonObject &object, const QString &key, bool &valid)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const std::optional<QUuid> id = value.isString() ? parseUuidText(value.toString()) : std::nullopt;
    if (!id || id->isNull())
        valid = false;
    return id;
}

// An optional plain file name; `valid` goes false for anything else.
QString nameField(const QJsonObject &object, const QString &key, bool &valid)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return {};
    if (!value.isString() || !isPlainFileName(value.toString())) {
        valid = false;
        return {};
    }
    return value.toString();
}

QJsonObject noteObject(const AudioUnderWayNote &note)
{
    QJsonObject object;
    object.insert(QStringLiteral("kind"), note.kind == AudioUnderWayNote::Kind::Recording ? QStringLiteral("recording")
                                                                                          : QStringLiteral("generated"));
    object.insert(QStringLiteral("line_id"), uuidText(note.lineId));
    if (note.projectId)
        object.insert(QStringLiteral("project_id"), uuidText(*note.projectId));
    if (!note.file.isEmpty()) {
        object.insert(QStringLiteral("file"), FileSystem::lastComponent(note.file));
        if (note.fileInProject)
            object.insert(QStringLiteral("file_place"), QStringLiteral("project"));
    }
    if (!note.storedName.isEmpty())
        object.insert(QStringLiteral("stored"), note.storedName);
    if (note.durationSeconds > 0)
        object.insert(QStringLiteral("duration_seconds"), note.durationSeconds);
    if (note.voiceId)
        object.insert(QStringLiteral("voice_id"), uuidText(*note.voiceId));
    if (note.presetId)
        object.insert(QStringLiteral("preset_id"), uuidText(*note.presetId));
    if (note.characterCount > 0)
        object.insert(QStringLiteral("character_count"), note.characterCount);
    object.insert(QStringLiteral("owner"), QString::fromUtf8(note.owner));
    return object;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<AudioUnderWayNote> noteFrom(const QJsonObject &object, const QString &cachesFolder,
                                          const QString &projectFolder)
{
    AudioUnderWayNote note;
    const QString kind = object.value(QStringLiteral("kind")).toString();
    if (kind == u"recording")
        note.kind = AudioUnderWayNote::Kind::Recording;
    else if (kind == u"generated")
        note.kind = AudioUnderWayNote::Kind::Generated;
    else
        return std::nullopt;

    bool valid = true;
    const std::optional<QUuid> line = uuidField(object, QStringLiteral("line_id"), valid);
    if (!valid || !line)
        return std::nullopt;
    note.lineId = *line;
    note.projectId = uuidField(object, QStringLiteral("project_id"), valid);
    if (!valid)
        return std::nullopt;

    const QString file = nameField(object, QStringLiteral("file"), valid);
    note.storedName = nameField(object, QStringLiteral("stored"), valid);
    if (!valid || (file.isEmpty() && note.storedName.isEmpty()))
        return std::nullopt;
    // Where its working file lies: the caches folder, or the project's own
    // working folder when the caches folder had no room.
    const QJsonValue place = object.value(QStringLiteral("file_place"));
    if (!place.isUndefined()) {
        if (place.toString() != u"project" || file.isEmpty())
            return std::nullopt;
        note.fileInProject = true;
    }
    if (!file.isEmpty() && !note.fileInProject)
        note.file = FileSystem::childPath(cachesFolder, file);
    else if (!file.isEmpty() && !projectFolder.isEmpty())
        note.file = FileSystem::childPath(ProjectStore::workingAudioFolder(projectFolder), file);

    const QJsonValue duration = object.value(QStringLiteral("duration_seconds"));
    if (!duration.isUndefined()) {
        const double seconds = duration.toDouble(-1);
        if (!duration.isDouble() || !std::isfinite(seconds) || seconds < 0 || seconds > maximumDurationSeconds)
            return std::nullopt;
        note.durationSeconds = seconds;
    }
    note.voiceId = uuidField(object, QStringLiteral("voice_id"), valid);
    note.presetId = uuidField(object, QStringLiteral("preset_id"), valid);
    if (!valid)
        return std::nullopt;
    const QJsonValue characters = object.value(QStringLiteral("character_count"));
    if (!characters.isUndefined()) {
        const double count = characters.toDouble(-1);
        if (!characters.isDouble() || !(count >= 0 && count <= double(maximumCharacterCount)) || count != std::floor(count))
            return std::nullopt;
        note.characterCount = qint64(count);
    }
    const QJsonValue owner = object.value(QStringLiteral("owner"));
    if (!owner.isString() || owner.toString().size() > maximumOwnerSize)
        return std::nullopt;
    note.owner = owner.toString().toUtf8();
    return note;
}

std::optional<AudioUnderWayNote> readNote(const QString &path, const QString &cachesFolder,
                                          const QString &projectFolder)
{
    const auto bytes = FileSystem::readWholeFile(path, maximumNoteSize, false);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes, cachesFolder, projectFolder);
}

// The note with a working file of the project resolved in `projectFolder`'s
// working folder: the file travels with the folder.
AudioUnderWayNote resolvedIn(AudioUnderWayNote note, const QString &projectFolder)
{
    if (note.fileInProject && !note.file.isEmpty())
        note.file = FileSystem::childPath(ProjectStore::workingAudioFolder(projectFolder),
                                          FileSystem::lastComponent(note.file));
    return note;
}

// A registration: the note whole, where the note was written and its
// project folder.
struct Registration {
    AudioUnderWayNote note;
    QString notePath;
    QString projectFolder;
    // The folder's device and inode, in registrations from before the
    // project's identifier was kept (empty in the earliest ones).
    QString projectIdentity;
    // The project's disk had no room for the note: this is all there is of
    // it.
    bool alone = false;
};

QString folderIdentity(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

QByteArray encodeRegistration(const AudioUnderWayNote &note, const QString &notePath, const QString &projectFolder,
                              bool alone)
{
    QJsonObject object = noteObject(note);
    object.insert(QStringLiteral("note"), notePath);
    object.insert(QStringLiteral("project"), projectFolder);
    if (alone)
        object.insert(QStringLiteral("alone"), true);
    return compact(object);
}

std::optional<QString> absolutePathField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || !value.toString().startsWith(u'/') || value.toString().size() > maximumPathSize)
        return std::nullopt;
    return value.toString();
}

std::optional<Registration> decodeRegistration(const QByteArray &bytes, const QString &cachesFolder)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<QString> notePath = absolutePathField(object, QStringLiteral("note"));
    const std::optional<QString> project = absolutePathField(object, QStringLiteral("project"));
    if (!notePath || !project)
        return std::nullopt;
    // A working file of the project's is found where the project is: at
    // its own path until the note is matched to a folder.
    std::optional<AudioUnderWayNote> note = noteFrom(object, cachesFolder, *project);
    if (!note)
        return std::nullopt;
    const QJsonValue identity = object.value(QStringLiteral("project_identity"));
    if (!identity.isUndefined() && (!identity.isString() || identity.toString().size() > 64))
        return std::nullopt;
    const QJsonValue alone = object.value(QStringLiteral("alone"));
    if (!alone.isUndefined() && !alone.isBool())
        return std::nullopt;
    return Registration{std::move(*note), *notePath, *project, identity.toString(), alone.toBool()};
}

// The identifier of the project in the folder, as its file holds it; none
// when no project file there can be read.
std::optional<QUuid> projectIdIn(const QString &folder)
{
    const auto loaded = ProjectStore::loadProject(folder);
    if (!loaded || loaded->project.projectId.isNull())
        return std::nullopt;
    return loaded->project.projectId;
}

// Whether the two paths name one folder: the same path, or the same
// through links.
bool isSameFolder(const QString &one, const QString &other)
{
    return FileSystem::standardizedPath(one) == FileSystem::standardizedPath(other)
        || FileSystem::resolvingSymlinksInPath(one) == FileSystem::resolvingSymlinksInPath(other);
}

enum class Belonging {
    Elsewhere, // another project's, or not to be told from one
    Here,      // the project in the folder it was noted in
    Moved,     // the project, come from the folder it was noted in
};

// Whose the registration is, for the project opened from `folder`
// (`openedId` reads that project's identifier once, when it is needed).
// Never the folder's device and inode alone: a folder made after a
// project's folder went often gets its inode, and a move to another disk
// changes it.
Belonging belonging(const Registration &registration, const QString &folder,
                    const std::function<std::optional<QUuid>()> &openedId)
{
    const QString &noted = registration.projectFolder;
    const bool samePath = isSameFolder(noted, folder);
    const std::optional<QUuid> &id = registration.note.projectId;
    if (!id || id->isNull()) {
        // From before the identifier was kept: its own folder only, and not
        // once another folder has taken its place there.
        const bool sameFolder = registration.projectIdentity.isEmpty()
            || registration.projectIdentity == folderIdentity(folder);
        return samePath && sameFolder ? Belonging::Here : Belonging::Elsewhere;
    }
    const std::optional<QUuid> opened = openedId();
    if (!opened)
        return samePath ? Belonging::Here : Belonging::Elsewhere;
    if (*opened != *id)
        return Belonging::Elsewhere; // the path names another project now
    if (samePath)
        return Belonging::Here;
    // A copy shares the identifier: while the folder it was noted in holds
    // the project still, the audio is that one's.
    return projectIdIn(noted) == id ? Belonging::Elsewhere : Belonging::Moved;
}

// Whether the note of that UUID in `folder`'s hidden folder came there with
// a copy of the folder (the copy's note has the original's UUID and names
// the same working file) while the folder its registration was written from
// still holds the note's project. Such a note is that folder's alone, to be
// neither offered nor removed here: the copy's answer would take or delete
// the original's audio, and removing the note removes the registration
// both share. Once a copy has taken the note on, the registration names
// the copy, and the original's note is the copy's in turn. A note without
// the project's identifier cannot be told from the original's, nor can one
// whose registration is gone.
bool isCopyOfANoteHeldElsewhere(const QString &id, const QString &folder, const QString &cachesFolder)
{
    const auto bytes =
        FileSystem::readWholeFile(FileSystem::childPath(registryFolder(cachesFolder), id), maximumRegistrationSize, false);
    const std::optional<Registration> registration = bytes ? decodeRegistration(*bytes, cachesFolder) : std::nullopt;
    if (!registration || !registration->note.projectId || registration->note.projectId->isNull()
        || isSameFolder(registration->projectFolder, folder))
        return false;
    return projectIdIn(registration->projectFolder) == registration->note.projectId;
}

} // namespace

QString registryFolder(const QString &cachesFolder)
{
    return FileSystem::childPath(cachesFolder, registryName);
}

QString notePath(const QString &projectFolder, const QString &id)
{
    return notePathIn(projectFolder, id);
}

std::optional<QString> noteIdOf(const QString &path)
{
    return noteId(path);
}

bool namesReply(const AudioUnderWayNote &note)
{
    static const QRegularExpression reply(QRegularExpression::anchoredPattern(
        QStringLiteral("(tts|sts)_reply_[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
                       "\\.(mp3|wav)")));
    return note.kind == AudioUnderWayNote::Kind::Generated && !note.file.isEmpty()
        && reply.match(FileSystem::lastComponent(note.file)).hasMatch();
}

std::optional<QString> whereAudioIs(const AudioUnderWayNote &note, const QString &projectFolder)
{
    if (!note.storedName.isEmpty()) {
        const QString folder = note.kind == AudioUnderWayNote::Kind::Generated
            ? ProjectStore::generatedAudioFolder(projectFolder)
            : ProjectStore::recordingsFolder(projectFolder);
        const QString stored = FileSystem::childPath(folder, note.storedName);
        if (FileSystem::itemType(stored) == ItemType::RegularFile
            && ProjectStore::isContainedMediaFolder(folder, projectFolder))
            return stored;
    }
    if (note.file.isEmpty() || FileSystem::itemType(note.file) != ItemType::RegularFile)
        return std::nullopt;
    // A working file of the project's: only directly in its real working
    // folder, reached through no link.
    if (note.fileInProject) {
        const QString working = ProjectStore::workingAudioFolder(projectFolder);
        if (FileSystem::standardizedPath(FileSystem::parentFolder(note.file)) != FileSystem::standardizedPath(working)
            || !ProjectStore::isContainedMediaFolder(working, projectFolder))
            return std::nullopt;
    }
    return note.file;
}

QByteArray encode(const AudioUnderWayNote &note)
{
    return compact(noteObject(note));
}

std::optional<AudioUnderWayNote> decode(const QByteArray &bytes, const QString &cachesFolder,
                                        const QString &projectFolder)
{
    if (bytes.size() > maximumNoteSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return noteFrom(document.object(), cachesFolder, projectFolder);
}

Result<QString, int> write(const QString &projectFolder, const AudioUnderWayNote &note,
                           const std::optional<QString> &existing, FileOperations &operations)
{
    // A project folder that has gone is not made again for a note.
    if (!FileSystem::isFolder(projectFolder))
        return failure(ENOENT);
    const QString caches = StandardLocations::cachesFolder();
    const QString id = existing ? noteId(*existing).value_or(QString()) : uuidText(QUuid::createUuid());
    AudioUnderWayNote written = note;
    // Only a working file directly in the caches folder, or directly in the
    // project's working folder, is named as one.
    if (!written.file.isEmpty()) {
        const QString parent = FileSystem::standardizedPath(FileSystem::parentFolder(written.file));
        written.fileInProject =
            parent == FileSystem::standardizedPath(ProjectStore::workingAudioFolder(projectFolder));
        if (!written.fileInProject && parent != FileSystem::standardizedPath(caches))
            written.file.clear();
    }
    if (id.isEmpty() || (written.file.isEmpty() && written.storedName.isEmpty()))
        return failure(EINVAL);

    const QString path = notePathIn(projectFolder, id);
    int projectError = 0;
    if (auto made = FileSystem::createFolder(FileSystem::parentFolder(path), false); !made)
        projectError = made.error().errorCode != 0 ? made.error().errorCode : EIO;
    else if (auto done = writeFileDurably(path, encode(written), operations); !done)
        projectError = done.error().errorCode != 0 ? done.error().errorCode : EIO;

    // The registration follows the note: a note is never unregistered while
    // it exists. It stands on its own where the project's disk has no room.
    const QString registry = registryFolder(caches);
    const QString registration = FileSystem::childPath(registry, id);
    const bool registered =
        FileSystem::createFolder(registry, true)
        && writeFileDurably(registration, encodeRegistration(written, path, projectFolder, projectError != 0),
                            operations);
    if (projectError == 0)
        return path;
    if (!registered)
        return failure(projectError);
    // What an earlier write left in the hidden folder says less than the
    // registration now, and would be read first.
    if (existing)
        (void)FileSystem::removeFile(path);
    return registration;
}

void remove(const QString &notePath)
{
    const std::optional<QString> id = noteId(notePath);
    if (!id)
        return;
    if (isRegistration(notePath)) {
        // The note it stood in for, should the hidden folder hold it after all.
        const auto bytes = FileSystem::readWholeFile(notePath, maximumRegistrationSize, false);
        const std::optional<Registration> registration =
            bytes ? decodeRegistration(*bytes, StandardLocations::cachesFolder()) : std::nullopt;
        if (registration && noteId(registration->notePath) == id && !isRegistration(registration->notePath))
            (void)FileSystem::removeFile(registration->notePath);
    } else {
        (void)FileSystem::removeFile(notePath);
    }
    (void)FileSystem::removeFile(FileSystem::childPath(registryFolder(StandardLocations::cachesFolder()), *id));
}

QList<Found> abandoned(const QString &projectFolder)
{
    QList<Found> found;
    QSet<QString> seen;
    const QString caches = StandardLocations::cachesFolder();
    const QString directory = RecoveryManager::recoveryDirectory(projectFolder);
    if (const auto names = FileSystem::folderEntries(directory)) {
        for (const QString &name : *names) {
            const QString path = FileSystem::childPath(directory, name);
            const std::optional<QString> id = noteId(path);
            if (!id)
                continue;
            seen.insert(*id);
            if (isCopyOfANoteHeldElsewhere(*id, projectFolder, caches))
                continue;
            std::optional<AudioUnderWayNote> note = readNote(path, caches, projectFolder);
            if (note && RecoveryManager::isRecordOfLiveProcess(note->owner))
                continue; // that process still has it
            const std::optional<QString> audio = note ? whereAudioIs(*note, projectFolder) : std::nullopt;
            if (!audio) {
                // A paid take may have gone with it: said, not passed over.
                if (note && namesReply(*note)) {
                    found.append(Found{path, *note, true});
                    continue;
                }
                if (FileSystem::itemType(path) != ItemType::Folder)
                    remove(path);
                continue;
            }
            note->file = *audio;
            found.append(Found{path, *note});
        }
    }

    // Notes the project's disk had no room for stand only in their
    // registrations.
    const QString registry = registryFolder(caches);
    const auto registrations = FileSystem::folderEntries(registry);
    if (!registrations)
        return found;
    std::optional<std::optional<QUuid>> openedId;
    const auto readOpenedId = [&openedId, &projectFolder] {
        if (!openedId)
            openedId = projectIdIn(projectFolder);
        return *openedId;
    };
    for (const QString &name : *registrations) {
        if (!parseUuidText(name) || seen.contains(name))
            continue;
        const QString path = FileSystem::childPath(registry, name);
        const auto bytes = FileSystem::readWholeFile(path, maximumRegistrationSize, false);
        if (!bytes)
            continue;
        std::optional<Registration> registration = decodeRegistration(*bytes, caches);
        // A note that stands where it was written is offered there.
        if (!registration || RecoveryManager::isRecordOfLiveProcess(registration->note.owner)
            || FileSystem::itemType(registration->notePath) != ItemType::Missing
            || FileSystem::itemType(notePathIn(projectFolder, name)) != ItemType::Missing)
            continue;
        const Belonging whose = belonging(*registration, projectFolder, readOpenedId);
        if (whose == Belonging::Elsewhere)
            continue;
        registration->note = resolvedIn(registration->note, projectFolder);
        const std::optional<QString> audio = whereAudioIs(registration->note, projectFolder);
        if (!audio) {
            // A copy without it says nothing of where the project went.
            if (whose == Belonging::Here && namesReply(registration->note))
                found.append(Found{path, registration->note, true});
            else if (whose == Belonging::Here)
                remove(path);
            continue;
        }
        registration->note.file = *audio;
        found.append(Found{path, registration->note});
    }
    return found;
}

QList<AudioUnderWayNote> audioOnlyIn(const Project &record, const std::optional<Project> &saved,
                                     const QString &projectFolder)
{
    QSet<QString> savedTakes;
    QSet<QString> savedRecordings;
    if (saved) {
        for (const ProjectLine &line : saved->lines) {
            for (const Take &take : line.takes())
                savedTakes.insert(take.filename);
            for (const SourceRecording &recording : line.sourceRecordings())
                savedRecordings.insert(recording.filename);
        }
    }
    QList<AudioUnderWayNote> only;
    const std::optional<QUuid> project =
        record.projectId.isNull() ? std::nullopt : std::optional<QUuid>(record.projectId);
    const auto keep = [&](AudioUnderWayNote note) {
        if (std::any_of(only.cbegin(), only.cend(), [&note](const AudioUnderWayNote &kept) {
                return kept.kind == note.kind && kept.storedName == note.storedName;
            }))
            return;
        // Only a file of the project's own audio folders is the project's.
        if (!isPlainFileName(note.storedName))
            return;
        if (const std::optional<QString> stored = whereAudioIs(note, projectFolder)) {
            note.file = *stored;
            only.append(note);
        }
    };
    for (const ProjectLine &line : record.lines) {
        for (const Take &take : line.takes()) {
            if (savedTakes.contains(take.filename))
                continue;
            AudioUnderWayNote note;
            note.kind = AudioUnderWayNote::Kind::Generated;
            note.lineId = line.lineId();
            note.projectId = project;
            note.storedName = take.filename;
            if (!take.voiceId.isNull())
                note.voiceId = take.voiceId;
            note.presetId = take.presetId;
            note.characterCount = std::max<qint64>(0, take.characterCount);
            keep(note);
        }
        for (const SourceRecording &recording : line.sourceRecordings()) {
            if (savedRecordings.contains(recording.filename))
                continue;
            AudioUnderWayNote note;
            note.lineId = line.lineId();
            note.projectId = project;
            note.storedName = recording.filename;
            if (std::isfinite(recording.durationSeconds) && recording.durationSeconds > 0
                && recording.durationSeconds <= maximumDurationSeconds)
                note.durationSeconds = recording.durationSeconds;
            keep(note);
        }
    }
    return only;
}

qsizetype keepForNextOpening(const QString &projectFolder, const QList<AudioUnderWayNote> &audio,
                             FileOperations &operations)
{
    const QList<Found> noted = abandoned(projectFolder);
    qsizetype failed = 0;
    for (AudioUnderWayNote note : audio) {
        if (std::any_of(noted.cbegin(), noted.cend(), [&note](const Found &found) {
                return found.note.kind == note.kind && found.note.storedName == note.storedName;
            }))
            continue;
        // Nobody's: offered to whoever opens the project next.
        note.owner.clear();
        note.file.clear();
        if (!write(projectFolder, note, std::nullopt, operations))
            ++failed;
    }
    return failed;
}

QSet<QString> notedFiles(const QString &cachesFolder, const QDateTime &noteGoneCutoff)
{
    QSet<QString> files;
    const QString folder = registryFolder(cachesFolder);
    const auto names = FileSystem::folderEntries(folder);
    if (!names)
        return files;
    for (const QString &name : *names) {
        if (!parseUuidText(name))
            continue;
        const QString path = FileSystem::childPath(folder, name);
        const auto bytes = FileSystem::readWholeFile(path, maximumRegistrationSize, false);
        if (!bytes)
            continue;
        if (bytes->startsWith('/')) {
            // An earlier form: the note's path alone.
            const QString notePath = QString::fromUtf8(*bytes);
            if (noteId(notePath) != name || isRegistration(notePath)
                || FileSystem::lastComponent(FileSystem::parentFolder(notePath)) != u".quillora")
                continue;
            if (const std::optional<AudioUnderWayNote> note = readNote(notePath, cachesFolder, {});
                note && !note->file.isEmpty() && !note->fileInProject)
                files.insert(note->file);
            continue;
        }
        const std::optional<Registration> registration = decodeRegistration(*bytes, cachesFolder);
        if (!registration || registration->note.file.isEmpty() || registration->note.fileInProject)
            continue;
        const bool noteGone = FileSystem::itemType(registration->notePath) == ItemType::Missing;
        // Nothing it names is left.
        if (registration->note.storedName.isEmpty()
            && FileSystem::itemType(registration->note.file) == ItemType::Missing && noteGone) {
            (void)FileSystem::removeFile(path);
            continue;
        }
        // Its note is gone from where it was written: the project was
        // deleted, or moved, or lies on a disk not mounted now. Its audio
        // is kept a while, as any working file is, then no longer: a
        // project deleted must not keep its replies for good.
        if (noteGone && !registration->alone && noteGoneCutoff.isValid()) {
            const std::optional<timespec> written = FileSystem::modificationTime(path);
            const bool young = !written
                || QDateTime::fromMSecsSinceEpoch(qint64(written->tv_sec) * 1000 + written->tv_nsec / 1000000,
                                                  Qt::UTC)
                    >= noteGoneCutoff;
            if (!young) {
                (void)FileSystem::removeFile(path);
                continue;
            }
        }
        files.insert(registration->note.file);
    }
    return files;
}

QSet<QString> notedProjectFiles(const QString &projectFolder)
{
    QSet<QString> names;
    const QString caches = StandardLocations::cachesFolder();
    const auto keep = [&names](const std::optional<AudioUnderWayNote> &note) {
        if (note && note->fileInProject && !note->file.isEmpty())
            names.insert(FileSystem::lastComponent(note->file));
    };
    const QString directory = RecoveryManager::recoveryDirectory(projectFolder);
    if (const auto entries = FileSystem::folderEntries(directory)) {
        for (const QString &name : *entries) {
            const QString path = FileSystem::childPath(directory, name);
            if (noteId(path))
                keep(readNote(path, caches, projectFolder));
        }
    }
    // A note the project's disk had no room for, or one of a copy of the
    // folder: names carry a UUID each, so a name is one file's wherever
    // the project is.
    const QString registry = registryFolder(caches);
    if (const auto entries = FileSystem::folderEntries(registry)) {
        for (const QString &name : *entries) {
            if (!parseUuidText(name))
                continue;
            const auto bytes = FileSystem::readWholeFile(FileSystem::childPath(registry, name),
                                                         maximumRegistrationSize, false);
            if (const std::optional<Registration> registration = bytes ? decodeRegistration(*bytes, caches)
                                                                        : std::nullopt)
                keep(registration->note);
        }
    }
    return names;
}

} // namespace quillora::AudioUnderWay
