#include "tags/CustomTagStore.h"

#include "platform/audio/AudioDebugLogger.h"
#include "tags/CustomTagFileWatcher.h"
#include "platform/system/Clock.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"
#include "platform/files/StandardLocations.h"
#include "tags/TagItem.h"
#include "tags/TagText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

QString CustomTagStoreError::description() const
{
    switch (kind) {
    case Kind::Encode:
        return QStringLiteral("The custom tags could not be encoded: %1").arg(detail);
    case Kind::SetAside:
        return QStringLiteral("The unreadable custom tag file \"%1\" could not be moved aside, so it was "
                              "left as it is: %2")
            .arg(path, detail);
    case Kind::TooLarge:
        return QStringLiteral("The custom tags could not be saved: the list would take %1 bytes, more than the %2 "
                              "a custom tag file may hold. Remove some custom tags and try again.")
            .arg(detail)
            .arg(CustomTagStore::maximumFileSize);
    case Kind::Busy:
        return QStringLiteral("The custom tags could not be saved: other programs kept changing \"%1\" at the same "
                              "time. Try again.")
            .arg(path);
    case Kind::LinkLeftAlone:
        return QStringLiteral("The custom tags could not be saved: \"%1\" is a link, and not to a file of yours, so "
                              "Quillora left it as it is.")
            .arg(path);
    case Kind::Write:
        break;
    }
    return QStringLiteral("The custom tags could not be saved: %1").arg(detail);
}

namespace {

// Where the file's bytes are: the name itself, or the regular file of the
// user's own that a link of that name leads to (a dotfile setup). A link to
// anything else is refused: it is neither read nor ever replaced or moved.
struct TagFileLocation {
    QString path;
    bool linkLeftAlone = false;
};

TagFileLocation locate(const QString &path)
{
    if (FileSystem::itemType(path) != ItemType::SymbolicLink)
        return {path};
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr)
        return {path, true};
    struct stat status {};
    if (::stat(resolved, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return {path, true};
    return {QFile::decodeName(resolved)};
}

// The file is read as the project file is: only a regular file of its own
// (a FIFO never blocks, a link there is taken only as above) and never
// beyond the size cap; anything else is there but unreadable.
CustomTagFileContents readFile(const TagFileLocation &location)
{
    CustomTagFileContents contents;
    if (location.linkLeftAlone) {
        contents.unreadable = true;
        contents.linkLeftAlone = true;
        return contents;
    }
    if (FileSystem::itemType(location.path) == ItemType::Missing)
        return {};
    const auto bytes = FileSystem::readWholeFile(location.path, CustomTagStore::maximumFileSize, false);
    if (!bytes) {
        const ReadFileError &error = bytes.error();
        // Gone since it was looked at: no file, nothing to keep aside.
        contents.unreadable = !(error.kind == ReadFileError::Kind::System && error.system.errorCode == ENOENT);
        return contents;
    }
    return CustomTagStore::decode(*bytes);
}

// Moves the file at `path` to a new name beside it that nothing else uses.
Result<QString, CustomTagStoreError> setAside(const QString &path, FileOperations &operations)
{
    const QString stamp = Clock::system().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    for (int attempt = 2; QFileInfo::exists(target) && attempt < 100; ++attempt)
        target = base + u'-' + QString::number(attempt);
    if (QFileInfo::exists(target))
        return failure(CustomTagStoreError{CustomTagStoreError::Kind::SetAside, path,
                                           QStringLiteral("no free name beside it")});
    if (operations.rename(QFile::encodeName(path), QFile::encodeName(target)) != 0)
        return failure(CustomTagStoreError{CustomTagStoreError::Kind::SetAside, path,
                                           QString::fromLocal8Bit(std::strerror(errno))});
    return target;
}

} // namespace

QString CustomTagStore::fileURL()
{
    const QString folder = StandardLocations::applicationDataFolder();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/customtags.json");
}

QList<CustomTag> CustomTagStore::load()
{
    return read().tags;
}

CustomTagFileContents CustomTagStore::read()
{
    return readFile(locate(fileURL()));
}

namespace {

// The text of each element of a top-level JSON array, found by its brackets
// and quotes alone (nothing in an element is decoded); none when the text is
// not one array from "[" to "]".
std::optional<QList<QByteArrayView>> arrayElements(QByteArrayView text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    qsizetype at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at == text.size() || text[at] != '[')
        return std::nullopt;
    QList<QByteArrayView> elements;
    int depth = 0;
    qsizetype start = ++at;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\')
                    ++at;
            if (at >= text.size())
                return std::nullopt;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if ((c == ',' || c == ']') && depth == 0) {
            const QByteArrayView element = text.sliced(start, at - start).trimmed();
            if (!element.isEmpty() || c == ',')
                elements.append(element);
            start = at + 1;
            if (c == ']')
                break;
        }
    }
    if (at >= text.size())
        return std::nullopt;
    for (++at; at < text.size(); ++at)
        if (!isSpace(text[at]))
            return std::nullopt;
    return elements;
}

// One record as the file holds it.
QByteArray encodedRecord(const CustomTag &tag)
{
    JsonWriter writer;
    tag.toJson(writer);
    return writer.take();
}

// One record, or none when it names no tag. A record without a label is
// refused, so that a file of empty records never reads as a list of
// thousands of tags.
std::optional<CustomTag> decodeRecord(const QJsonValue &value, qsizetype index)
{
    if (!value.isObject() || !value.toObject().value(QLatin1String("label")).isString())
        return std::nullopt;
    JsonDecoder decoder;
    JsonValueReader record = decoder.value(value, QStringLiteral("[%1]").arg(index));
    CustomTag tag = CustomTag::fromJson(record);
    if (decoder.failed())
        return std::nullopt;
    // A record without an id (written by hand, say) gets the same one at
    // every read of the same file, so that a change made by id finds it;
    // the first save writes it down.
    if (value.toObject().value(QLatin1String("id")).isUndefined()
        || value.toObject().value(QLatin1String("id")).isNull()) {
        static const QUuid recordsWithoutId(QStringLiteral("{6c1b2f0e-5a43-4d6e-9b7a-3f2d8e91c4a5}"));
        tag.id = QUuid::createUuidV5(recordsWithoutId, QString::number(index) + u'\n' + tag.label);
    }
    return tag;
}

} // namespace

CustomTagFileContents CustomTagStore::decode(const QByteArray &bytes)
{
    CustomTagFileContents contents;
    // What the records read take as the store writes them ("[" and "]",
    // each record and the commas between): the reader stops where a save
    // of the list would pass the cap, since a short record ({"label":""})
    // is written some ten times as long.
    qint64 written = 2;
    const auto add = [&](const QJsonValue &value, qsizetype index) {
        // Each record on its own: one that cannot be read costs only itself.
        std::optional<CustomTag> tag = decodeRecord(value, index);
        if (!tag) {
            ++contents.skippedRecords;
            return;
        }
        const qint64 size = encodedRecord(*tag).size() + (contents.tags.isEmpty() ? 0 : 1);
        if (contents.recordsBeyondCapacity > 0 || written + size > maximumFileSize) {
            ++contents.recordsBeyondCapacity;
            return;
        }
        written += size;
        contents.tags.append(std::move(*tag));
    };
    const auto json = parseJson(bytes);
    if (json && json->isArray()) {
        const QJsonArray records = json->toArray();
        contents.tags.reserve(records.size());
        for (qsizetype i = 0; i < records.size(); ++i)
            add(records.at(i), i);
        return contents;
    }
    // A record that does not parse (a byte that is not UTF-8, say) spoils
    // the document for the parser, not its neighbours: read one by one.
    const std::optional<QList<QByteArrayView>> elements = json ? std::nullopt : arrayElements(bytes);
    if (!elements) {
        contents.unreadable = true;
        return contents;
    }
    for (qsizetype i = 0; i < elements->size(); ++i) {
        const auto record = parseJson(elements->at(i));
        add(record ? *record : QJsonValue(), i);
    }
    return contents;
}

QByteArray CustomTagStore::encode(const QList<CustomTag> &tags)
{
    // Record by record, as decode() measures them.
    QByteArray bytes("[");
    for (const CustomTag &tag : tags) {
        if (bytes.size() > 1)
            bytes += ',';
        bytes += encodedRecord(tag);
    }
    bytes += ']';
    return bytes;
}

namespace {

// Puts the file that could not be read in full aside, if it still is the
// one read. Looked at and moved under the file's lock, which every guarded
// writer takes before it replaces the file: a file another Quillora put
// there after the read stays where it is, and never leaves its name even
// for a moment (a third writer finding no file then would take the name,
// and the good file would end up aside). A file that cannot be opened (no
// permission to read it) is moved without the lock and looked at after.
Result<std::optional<QString>, CustomTagStoreError> setAsideIfUnchanged(const QString &path,
                                                                        const FileIdentity &read,
                                                                        FileOperations &operations)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        return std::optional<QString>(); // gone meanwhile: another writer moved or replaced it
    const auto release = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    if (fd >= 0) {
        // Where the file system keeps no locks, the look alone still helps.
        if (operations.lockExclusively(fd) != 0 && errno == EWOULDBLOCK)
            return failure(CustomTagStoreError{CustomTagStoreError::Kind::Busy, path, {}});
        struct stat held {};
        const auto now = FileSystem::fileIdentity(path);
        if (::fstat(fd, &held) != 0 || !now || now->device != quint64(held.st_dev)
            || now->inode != quint64(held.st_ino) || *now != read)
            return std::optional<QString>(); // replaced or rewritten since the read
    }
    auto moved = setAside(path, operations);
    if (!moved) {
        // Gone meanwhile: another writer moved or replaced it.
        if (FileSystem::itemType(path) == ItemType::Missing)
            return std::optional<QString>();
        return failure(moved.error());
    }
    const auto identity = FileSystem::fileIdentity(*moved);
    if (identity && *identity == read)
        return std::optional<QString>(*moved);
    // A program that writes without the lock put its file there between
    // the look and the move, and it went aside in place of the one read:
    // back it goes, unless yet another took the name meanwhile (then it
    // stays aside and is told).
    if (FileSystem::moveWithoutReplacing(*moved, path))
        return std::optional<QString>();
    return std::optional<QString>(*moved);
}

} // namespace

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::change(const CustomTagEdit &edit,
                                                                        FileOperations &operations)
{
    CustomTagSaveReport report;
    // Each round reads the file as it is now; a round ends early only when
    // another writer replaced the file between this one's read and write.
    constexpr int rounds = 64;
    for (int round = 0; round < rounds; ++round) {
        const TagFileLocation location = locate(fileURL());
        if (location.linkLeftAlone) {
            AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: link left alone path=%1").arg(location.path));
            return failure(CustomTagStoreError{CustomTagStoreError::Kind::LinkLeftAlone, location.path, {}});
        }
        const QString &path = location.path;
        // Taken before the read: a file replaced after it is refused below.
        const auto identity = FileSystem::fileIdentity(path);
        const CustomTagFileContents contents = readFile(location);
        QList<CustomTag> tags = contents.tags;
        if (!edit(tags)) {
            report.tags = std::move(tags);
            return report;
        }
        const QByteArray bytes = encode(tags);
        if (bytes.size() > maximumFileSize) {
            AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: list too large bytes=%1").arg(bytes.size()));
            return failure(CustomTagStoreError{CustomTagStoreError::Kind::TooLarge, path, QString::number(bytes.size())});
        }
        ReplaceCondition condition = identity ? ReplaceCondition::unchanged(*identity) : ReplaceCondition::absent();
        // Whatever the new list leaves out of a file that could not be read
        // in full would be lost for good; keep that file.
        if (identity && contents.isPartial()) {
            auto moved = setAsideIfUnchanged(path, *identity, operations);
            if (!moved) {
                AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: %1").arg(moved.error().description()));
                return failure(moved.error());
            }
            if (!*moved)
                continue; // another writer got there first
            report.setAsidePath = **moved;
            AudioDebugLogger::log(QStringLiteral("CustomTagStore unreadable file set aside path=%1").arg(**moved));
            condition = ReplaceCondition::absent();
        }
        const auto written = writeFileDurablyIfUnchanged(path, bytes, condition, operations);
        if (!written) {
            if (written.error().targetChanged)
                continue;
            AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: %1").arg(written.error().description()));
            return failure(CustomTagStoreError{CustomTagStoreError::Kind::Write, path, written.error().description()});
        }
        report.tags = std::move(tags);
        if (QCoreApplication::instance())
            CustomTagFileWatcher::shared().noteWritten();
        return report;
    }
    AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: the file kept changing"));
    return failure(CustomTagStoreError{CustomTagStoreError::Kind::Busy, fileURL(), {}});
}

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::save(const QList<CustomTag> &tags,
                                                                      FileOperations &operations)
{
    return change(
        [&tags](QList<CustomTag> &list) {
            list = tags;
            return true;
        },
        operations);
}

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::add(const CustomTag &tag, FileOperations &operations)
{
    return change(
        [&tag](QList<CustomTag> &list) {
            if (std::any_of(list.cbegin(), list.cend(), [&](const CustomTag &entry) { return entry.id == tag.id; }))
                return false;
            list.append(tag);
            return true;
        },
        operations);
}

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::update(const CustomTag &tag,
                                                                        FileOperations &operations)
{
    return change(
        [&tag](QList<CustomTag> &list) {
            const auto found =
                std::find_if(list.begin(), list.end(), [&](const CustomTag &entry) { return entry.id == tag.id; });
            if (found == list.end() || *found == tag)
                return false;
            *found = tag;
            return true;
        },
        operations);
}

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::remove(const QUuid &id, const QString &label,
                                                                        FileOperations &operations)
{
    return change(
        [&](QList<CustomTag> &list) {
            const auto found =
                std::find_if(list.cbegin(), list.cend(), [&](const CustomTag &entry) { return entry.id == id; });
            const QString key = TagItem::canonicalKey(found != list.cend() ? found->label : label);
            return list.removeIf([&](const CustomTag &entry) {
                return entry.id == id || (!key.isEmpty() && TagItem::canonicalKey(entry.label) == key);
            }) > 0;
        },
        operations);
}

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::removeTag(QStringView tagText,
                                                                           FileOperations &operations)
{
    const QString key = TagItem::canonicalKey(tagText);
    if (key.isEmpty())
        return CustomTagSaveReport{{}, load()};
    return change(
        [&key](QList<CustomTag> &list) {
            return list.removeIf([&](const CustomTag &entry) { return TagItem::canonicalKey(entry.label) == key; })
                > 0;
        },
        operations);
}

std::optional<TagCategory> CustomTagStore::category(QStringView tag, const std::optional<QUuid> &excludingID)
{
    const QString key = TagItem::canonicalKey(tag);
    if (key.isEmpty())
        return std::nullopt;
    for (const CustomTag &entry : load()) {
        if ((excludingID && entry.id == *excludingID) || !entry.isEnabled)
            continue;
        if (TagItem::canonicalKey(entry.label) == key)
            return parseTagCategory(entry.category);
    }
    return std::nullopt;
}

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::upsert(QStringView tagText, TagCategory category,
                                                                        bool wasClassifiedByLLM,
                                                                        FileOperations &operations)
{
    const QString label = normalizedTagText(tagText);
    const QString key = TagItem::canonicalKey(label);
    if (key.isEmpty())
        return CustomTagSaveReport{{}, load()};
    return change(
        [&](QList<CustomTag> &tags) {
            auto existing = std::find_if(tags.begin(), tags.end(), [&](const CustomTag &entry) {
                return TagItem::canonicalKey(entry.label) == key;
            });
            if (existing != tags.end()) {
                if (existing->category == rawValue(category) && existing->wasClassifiedByLLM == wasClassifiedByLLM)
                    return false;
                existing->category = rawValue(category);
                existing->wasClassifiedByLLM = wasClassifiedByLLM;
            } else {
                tags.append(CustomTag{QUuid::createUuid(), label, rawValue(category), true, wasClassifiedByLLM});
            }
            return true;
        },
        operations);
}

QString CustomTagStore::normalizedTagText(QStringView text)
{
    return tagTextWithoutBrackets(text);
}

} // namespace quillora
