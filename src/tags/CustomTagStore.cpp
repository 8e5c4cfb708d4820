#include "tags/CustomTagStore.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Clock.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"
#include "platform/files/StandardLocations.h"
#include "tags/TagItem.h"
#include "tags/TagText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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
    return tag;
}

} // namespace

CustomTagFileContents CustomTagStore::decode(const QByteArray &bytes)
{
    CustomTagFileContents contents;
    const auto add = [&](const QJsonValue &value, qsizetype index) {
        // Each record on its own: one that cannot be read costs only itself.
        if (std::optional<CustomTag> tag = decodeRecord(value, index))
            contents.tags.append(std::move(*tag));
        else
            ++contents.skippedRecords;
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

Result<CustomTagSaveReport, CustomTagStoreError> CustomTagStore::save(const QList<CustomTag> &tags,
                                                                      FileOperations &operations)
{
    JsonWriter writer;
    writer.beginArray();
    for (const CustomTag &tag : tags)
        tag.toJson(writer);
    writer.endArray();
    if (writer.failed())
        return failure(CustomTagStoreError{CustomTagStoreError::Kind::Encode, {}, writer.error()->description()});
    const QByteArray bytes = writer.take();
    if (bytes.size() > maximumFileSize) {
        AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: list too large bytes=%1").arg(bytes.size()));
        return failure(CustomTagStoreError{CustomTagStoreError::Kind::TooLarge, fileURL(), QString::number(bytes.size())});
    }

    const TagFileLocation location = locate(fileURL());
    if (location.linkLeftAlone) {
        AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: link left alone path=%1").arg(location.path));
        return failure(CustomTagStoreError{CustomTagStoreError::Kind::LinkLeftAlone, location.path, {}});
    }
    const QString &path = location.path;
    CustomTagSaveReport report;
    // Whatever the new list leaves out of a file that could not be read in
    // full would be lost for good; keep that file.
    if (readFile(location).isPartial()) {
        auto moved = setAside(path, operations);
        if (!moved) {
            AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: %1").arg(moved.error().description()));
            return failure(moved.error());
        }
        report.setAsidePath = *moved;
        AudioDebugLogger::log(QStringLiteral("CustomTagStore unreadable file set aside path=%1").arg(*moved));
    }
    if (auto written = writeFileDurably(path, bytes, operations); !written) {
        AudioDebugLogger::log(QStringLiteral("CustomTagStore ERROR: %1").arg(written.error().description()));
        return failure(CustomTagStoreError{CustomTagStoreError::Kind::Write, path, written.error().description()});
    }
    return report;
}

QList<CustomTag> CustomTagStore::merge(const QList<CustomTag> &tags, const std::optional<CustomTag> &removing)
{
    QList<CustomTag> result = load();
    QList<QString> keys;
    keys.reserve(result.size());
    for (const CustomTag &entry : result)
        keys.append(TagItem::canonicalKey(entry.label));

    if (removing) {
        const QString removedKey = TagItem::canonicalKey(removing->label);
        for (qsizetype i = result.size() - 1; i >= 0; --i) {
            if (result.at(i).id == removing->id || (!removedKey.isEmpty() && keys.at(i) == removedKey)) {
                result.removeAt(i);
                keys.removeAt(i);
            }
        }
    }

    QSet<QUuid> callerIds;
    for (const CustomTag &tag : tags)
        callerIds.insert(tag.id);

    for (const CustomTag &tag : tags) {
        const QString key = TagItem::canonicalKey(tag.label);
        qsizetype match = -1;
        for (qsizetype i = 0; i < result.size() && match < 0; ++i)
            if (result.at(i).id == tag.id)
                match = i;
        // A tag whose label reaches another tag's key (while it is being
        // typed, say) must not take that tag's place: only entries the
        // caller does not hold can be matched by key.
        if (match < 0 && !key.isEmpty()) {
            for (qsizetype i = 0; i < result.size() && match < 0; ++i)
                if (keys.at(i) == key && !callerIds.contains(result.at(i).id))
                    match = i;
        }
        if (match < 0) {
            result.append(tag);
            keys.append(key);
            continue;
        }
        result[match] = tag;
        keys[match] = key;
        for (qsizetype i = result.size() - 1; i > match; --i) {
            if (result.at(i).id == tag.id) {
                result.removeAt(i);
                keys.removeAt(i);
            }
        }
    }
    return result;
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
        return CustomTagSaveReport{};
    QList<CustomTag> tags = load();
    auto existing = std::find_if(tags.begin(), tags.end(), [&](const CustomTag &entry) {
        return TagItem::canonicalKey(entry.label) == key;
    });
    if (existing != tags.end()) {
        existing->category = rawValue(category);
        existing->wasClassifiedByLLM = wasClassifiedByLLM;
    } else {
        tags.append(CustomTag{QUuid::createUuid(), label, rawValue(category), true, wasClassifiedByLLM});
    }
    return save(tags, operations);
}

QString CustomTagStore::normalizedTagText(QStringView text)
{
    return tagTextWithoutBrackets(text);
}

} // namespace quillora
