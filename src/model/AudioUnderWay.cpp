#include "model/AudioUnderWay.h"

#include "model/RecoveryManager.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace quillora::AudioUnderWay {

namespace {

const QString notePrefix = QStringLiteral("audio-under-way-");
const QString noteSuffix = QStringLiteral(".json");
const QString registryName = QStringLiteral("Audio Under Way");
constexpr qint64 maximumRegistrationSize = 4096;
constexpr qsizetype maximumOwnerSize = 4096;
constexpr double maximumDurationSeconds = 24 * 3600;
constexpr qint64 maximumCharacterCount = 1'000'000'000;

QString registry(const QString &cachesFolder)
{
    return FileSystem::childPath(cachesFolder, registryName);
}

// The UUID of a note's name, which its registration is named by.
std::optional<QString> noteId(const QString &notePath)
{
    const QString name = FileSystem::lastComponent(notePath);
    if (!name.startsWith(notePrefix) || !name.endsWith(noteSuffix))
        return std::nullopt;
    const QString id = name.sliced(notePrefix.size(), name.size() - notePrefix.size() - noteSuffix.size());
    if (!parseUuidText(id))
        return std::nullopt;
    return id;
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

std::optional<AudioUnderWayNote> readNote(const QString &path, const QString &cachesFolder)
{
    const auto bytes = FileSystem::readWholeFile(path, maximumNoteSize, false);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes, cachesFolder);
}

} // namespace

QByteArray encode(const AudioUnderWayNote &note)
{
    QJsonObject object;
    object.insert(QStringLiteral("kind"), note.kind == AudioUnderWayNote::Kind::Recording ? QStringLiteral("recording")
                                                                                          : QStringLiteral("generated"));
    object.insert(QStringLiteral("line_id"), uuidText(note.lineId));
    object.insert(QStringLiteral("file"), FileSystem::lastComponent(note.file));
    if (note.durationSeconds > 0)
        object.insert(QStringLiteral("duration_seconds"), note.durationSeconds);
    if (note.voiceId)
        object.insert(QStringLiteral("voice_id"), uuidText(*note.voiceId));
    if (note.presetId)
        object.insert(QStringLiteral("preset_id"), uuidText(*note.presetId));
    if (note.characterCount > 0)
        object.insert(QStringLiteral("character_count"), note.characterCount);
    object.insert(QStringLiteral("owner"), QString::fromUtf8(note.owner));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<AudioUnderWayNote> decode(const QByteArray &bytes, const QString &cachesFolder)
{
    if (bytes.size() > maximumNoteSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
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

    const QJsonValue file = object.value(QStringLiteral("file"));
    if (!file.isString() || !isPlainFileName(file.toString()))
        return std::nullopt;
    note.file = FileSystem::childPath(cachesFolder, file.toString());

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

std::optional<QString> write(const QString &projectFolder, const AudioUnderWayNote &note,
                             const std::optional<QString> &existing)
{
    // A project folder that has gone is not made again for a note.
    if (!FileSystem::isFolder(projectFolder))
        return std::nullopt;
    const QString directory = RecoveryManager::recoveryDirectory(projectFolder);
    if (!FileSystem::createFolder(directory, false) && !FileSystem::isFolder(directory))
        return std::nullopt;
    const QString id = existing ? noteId(*existing).value_or(QString()) : uuidText(QUuid::createUuid());
    if (id.isEmpty())
        return std::nullopt;
    const QString path = FileSystem::childPath(directory, notePrefix + id + noteSuffix);
    if (!writeFileDurably(path, encode(note)))
        return std::nullopt;
    if (!existing) {
        // Registered after the note is in place, and removed after it goes:
        // a registration never outlives a note unnoticed for long, and a
        // note is never unregistered while it exists.
        const QString folder = registry(StandardLocations::cachesFolder());
        if (FileSystem::createFolder(folder, true) || FileSystem::isFolder(folder))
            (void)writeFileDurably(FileSystem::childPath(folder, id), path.toUtf8());
    }
    return path;
}

void remove(const QString &notePath)
{
    (void)FileSystem::removeFile(notePath);
    if (const std::optional<QString> id = noteId(notePath))
        (void)FileSystem::removeFile(FileSystem::childPath(registry(StandardLocations::cachesFolder()), *id));
}

QList<Found> abandoned(const QString &projectFolder)
{
    QList<Found> found;
    const QString directory = RecoveryManager::recoveryDirectory(projectFolder);
    const auto names = FileSystem::folderEntries(directory);
    if (!names)
        return found;
    const QString caches = StandardLocations::cachesFolder();
    for (const QString &name : *names) {
        const QString path = FileSystem::childPath(directory, name);
        if (!noteId(path))
            continue;
        const std::optional<AudioUnderWayNote> note = readNote(path, caches);
        if (note && RecoveryManager::isRecordOfLiveProcess(note->owner))
            continue; // that process still has it
        if (!note || FileSystem::itemType(note->file) != ItemType::RegularFile) {
            if (FileSystem::itemType(path) != ItemType::Folder)
                remove(path);
            continue;
        }
        found.append(Found{path, *note});
    }
    return found;
}

QSet<QString> notedFiles(const QString &cachesFolder)
{
    QSet<QString> files;
    const QString folder = registry(cachesFolder);
    const auto names = FileSystem::folderEntries(folder);
    if (!names)
        return files;
    for (const QString &name : *names) {
        if (!parseUuidText(name))
            continue;
        const QString registration = FileSystem::childPath(folder, name);
        const auto bytes = FileSystem::readWholeFile(registration, maximumRegistrationSize, false);
        if (!bytes)
            continue;
        const QString notePath = QString::fromUtf8(*bytes);
        // Only a note of that very name, in a project's hidden folder.
        if (!notePath.startsWith(u'/') || noteId(notePath) != name
            || FileSystem::lastComponent(FileSystem::parentFolder(notePath)) != u".quillora")
            continue;
        if (FileSystem::itemType(notePath) == ItemType::Missing) {
            (void)FileSystem::removeFile(registration);
            continue;
        }
        if (const std::optional<AudioUnderWayNote> note = readNote(notePath, cachesFolder))
            files.insert(note->file);
    }
    return files;
}

} // namespace quillora::AudioUnderWay
