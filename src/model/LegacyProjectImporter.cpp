/*
 * Turns a legacy single-file project into a project in three steps. readLegacyDocument or
 * decodeLegacyDocument yields the tabs. convertTabs builds the project from them, with takes and
 * recordings still naming the legacy audio files. copyAudio expects such a project: it copies
 * those files into the project's audio folders and puts the copies' names in their place. Anything
 * that is not a readable legacy document becomes InvalidFile, while a refusal by the file system
 * becomes a FileSystem error carrying the system's description.
 */
#include "model/LegacyProjectImporter.h"

#include "model/ProjectStore.h"
#include "model/SafeFileName.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/Graphemes.h"
#include "platform/formats/JsonReader.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillora {

QString LegacyQuilloraImportError::description() const
{
    // Only InvalidFile has a fixed, translated message; a FileSystem error shows the system's text
    // it was built with.
    if (kind == Kind::InvalidFile)
        return QCoreApplication::translate("LegacyQuilloraImportError",
                                           "This doesn't appear to be a legacy Quillora project.");
    return detail;
}

namespace {

LegacyQuilloraImportError invalidFile()
{
    return LegacyQuilloraImportError{LegacyQuilloraImportError::Kind::InvalidFile, {}};
}

LegacyQuilloraImportError legacyFileSystemError(const QString &text)
{
    return LegacyQuilloraImportError{LegacyQuilloraImportError::Kind::FileSystem, text};
}

// voiceId and the two audio file names are read as optional; every other key goes through the
// plain accessors, and so do the three colour components of the nested "codableColor" object.
ScriptLine readLine(JsonValueReader &value)
{
    ScriptLine line;
    JsonObjectReader object = value.toObject();
    line.id = object.uuid(u"id");
    line.text = object.string(u"text");
    line.castName = object.string(u"castName");
    line.voiceId = object.optionalString(u"voiceId");
    line.presetName = object.string(u"presetName");
    const QString mode = object.string(u"directionMode");
    // The mode is checked only while the object has not failed yet, so a string left over from an
    // earlier failed read is not reported as a second error.
    if (!object.failed()) {
        // A mode such as "Voice" or "TEXT" does not parse and is recorded as DataCorrupted on
        // "directionMode", which fails the whole array.
        if (const auto parsed = parseDirectionMode(mode))
            line.directionMode = *parsed;
        else
            object.fail(u"directionMode", JsonDecodeError::Kind::DataCorrupted,
                        QStringLiteral("Cannot initialize DirectionMode from invalid String value %1").arg(mode));
    }
    line.model = object.string(u"model");
    line.mode = object.string(u"mode");
    line.stability = object.number(u"stability");
    line.similarityBoost = object.number(u"similarityBoost");
    line.style = object.number(u"style");
    line.speed = object.number(u"speed");
    JsonObjectReader color = object.object(u"codableColor");
    line.codableColor.red = color.number(u"red");
    line.codableColor.green = color.number(u"green");
    line.codableColor.blue = color.number(u"blue");
    line.directionAudioFilename = object.optionalString(u"directionAudioFilename");
    line.generatedAudioFilename = object.optionalString(u"generatedAudioFilename");
    return line;
}

ScriptTab readLegacyTab(JsonValueReader &value)
{
    ScriptTab tab;
    JsonObjectReader object = value.toObject();
    tab.id = object.uuid(u"id");
    tab.name = object.string(u"name");
    // Each element of "lines" goes through readLine, so one bad line fails its tab.
    tab.lines = object.array(u"lines", readLine);
    return tab;
}

// Decodes every element of the top-level array; nothing when one fails.
template <typename Decode>
auto decodeAll(const QJsonArray &items, Decode decode) -> std::optional<QList<std::invoke_result_t<Decode &, JsonValueReader &>>>
{
    using Element = std::invoke_result_t<Decode &, JsonValueReader &>;
    // One decoder serves all elements. The loop stops at the first failure, and the partly filled
    // list is then dropped.
    JsonDecoder decoder;
    QList<Element> out;
    out.reserve(items.size());
    for (qsizetype i = 0; i < items.size() && !decoder.failed(); ++i) {
        // The path "[i]" names the failing element in the decoder's error.
        JsonValueReader element = decoder.value(items.at(i), QStringLiteral("[%1]").arg(i));
        out.append(decode(element));
    }
    if (decoder.failed())
        return std::nullopt;
    return out;
}

// Examples: 0.5 gives 127.5, which rounds to 128 ("80"); 1.2 clamps to 255; NaN and negative
// infinity give 0; positive infinity gives 255.
int colorComponent(double value)
{
    if (!std::isfinite(value))
        return value > 0 ? 255 : 0;
    return int(std::round(std::clamp(value, 0.0, 1.0) * 255.0));
}

QString childPath(const QString &folder, const QString &name)
{
    // Only the folder is standardized; the name is appended as given.
    return FileSystem::standardizedPath(folder) + u'/' + name;
}

// Copies the file of each take or recording in turn and stores the copy's
// name; the first error ends the copy.
template <typename Item, typename CopyOne>
std::optional<LegacyQuilloraImportError> copyFiles(QList<Item> &items, const QString &folder, CopyOne &copyOne)
{
    // The items are renamed in place. After an error, the items before it already carry new names,
    // but the caller returns the error and drops the list.
    for (Item &item : items) {
        auto copied = copyOne(item.filename, folder);
        if (!copied)
            return copied.error();
        // An empty name from copyOne is stored too, so an item whose file was not copied names no
        // file.
        item.filename = *copied;
    }
    return std::nullopt;
}

} // namespace

QString LegacyProjectImporter::audioFolder(const QString &legacyFile)
{
    // Example: "/x/Show.quillora" gives "/x/Show Audio".
    return childPath(FileSystem::parentFolder(legacyFile),
                     FileSystem::lastComponentWithoutExtension(legacyFile) + QStringLiteral(" Audio"));
}

Result<QList<ScriptTab>, LegacyQuilloraImportError> LegacyProjectImporter::readLegacyDocument(const QString &legacyFile)
{
    const auto bytes = FileSystem::readWholeFile(legacyFile, maximumFileSize, true);
    if (!bytes) {
        // A file that is too large, not a regular file or a link is reported as not being a legacy
        // project; only a system error is passed on with its description.
        switch (bytes.error().kind) {
        case ReadFileError::Kind::TooLarge:
        case ReadFileError::Kind::NotRegularFile:
        case ReadFileError::Kind::SymbolicLink:
            return failure(invalidFile());
        case ReadFileError::Kind::System:
            break;
        }
        return failure(legacyFileSystemError(bytes.error().system.description()));
    }
    return decodeLegacyDocument(*bytes);
}

Result<QList<ScriptTab>, LegacyQuilloraImportError> LegacyProjectImporter::decodeLegacyDocument(const QByteArray &bytes)
{
    const auto parsed = parseJson(bytes);
    // JSON that does not parse, or whose top level is an object or a scalar, is not a legacy
    // document.
    if (!parsed || !parsed->isArray())
        return failure(invalidFile());
    const QJsonArray items = parsed->toArray();
    // The tab form is tried first. If any element fails as a tab, the whole array is decoded again
    // as lines. An empty array already succeeds as zero tabs.
    if (auto tabs = decodeAll(items, readLegacyTab))
        return *tabs;
    if (auto lines = decodeAll(items, readLine)) {
        ScriptTab tab;
        tab.id = QUuid::createUuid();
        tab.name = QStringLiteral("Script 1");
        tab.lines = *lines;
        return QList<ScriptTab>{tab};
    }
    return failure(invalidFile());
}

QString LegacyProjectImporter::colorHexString(const CodableColor &color)
{
    // Each component is written as two hex digits, padded with 0 and upper-cased. Example: red 1,
    // green 0.5, blue 0 gives "#FF8000".
    return QStringLiteral("#%1%2%3")
        .arg(colorComponent(color.red), 2, 16, QLatin1Char('0'))
        .arg(colorComponent(color.green), 2, 16, QLatin1Char('0'))
        .arg(colorComponent(color.blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

ProjectLineSettings ScriptLine::settings() const
{
    ProjectLineSettings s;
    s.stability = stability;
    s.similarityBoost = similarityBoost;
    s.style = style;
    s.speed = speed;
    s.model = model;
    s.mode = mode;
    s.directionMode = directionMode;
    return s;
}

namespace {

// A new preset named and set as the line.
QUuid appendPreset(const ScriptLine &line, QList<ProjectPreset> &presets)
{
    // The preset takes the name and settings of the first line that names it; later lines with
    // that name share it whatever their own settings.
    ProjectPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = line.presetName;
    preset.setSettings(line.settings());
    presets.append(preset);
    return preset.id;
}

// The id the file gave, or a new one when an earlier item took it.
QUuid uniqueId(const QUuid &id, QSet<QUuid> &taken)
{
    // Example: two tabs with the same id keep the id for the first and give the second a fresh
    // one; the set then holds both.
    const QUuid unique = taken.contains(id) ? QUuid::createUuid() : id;
    taken.insert(unique);
    return unique;
}

} // namespace

Project LegacyProjectImporter::convertTabs(const QList<ScriptTab> &tabs, const QString &projectName,
                                           const QDateTime &now)
{
    Project project;
    // The default preset is registered under its name, so lines naming it use it rather than a
    // copy.
    project.presets = {ProjectPreset::defaultPreset()};
    // One project voice per service voice id. The first line with that id supplies the voice's
    // display name, cast name and colour; later lines only point at it.
    QHash<QString, QUuid> voiceByServiceId;
    // The first preset of each name, found without a search per line.
    QHash<QString, QUuid> presetByName;
    presetByName.insert(project.presets.constFirst().name, project.presets.constFirst().id);
    // Tabs name their lines by id: a line or tab id the file repeats would
    // put lines in the wrong tab on the next open, so repeats get new ids.
    QSet<QUuid> lineIds;
    QSet<QUuid> tabIds;

    for (const ScriptTab &legacyTab : tabs) {
        ProjectTab tab;
        tab.id = uniqueId(legacyTab.id, tabIds);
        tab.name = legacyTab.name;
        for (const ScriptLine &legacy : legacyTab.lines) {
            const ProjectLineSettings settings = legacy.settings();

            std::optional<QUuid> voiceId;
            if (legacy.voiceId) {
                const auto known = voiceByServiceId.constFind(*legacy.voiceId);
                if (known != voiceByServiceId.constEnd()) {
                    voiceId = *known;
                } else {
                    ProjectVoice voice;
                    voice.id = QUuid::createUuid();
                    voice.elevenLabsVoiceId = *legacy.voiceId;
                    voice.displayName = legacy.castName;
                    voice.castName = legacy.castName;
                    voice.colorStripeHex = colorHexString(legacy.codableColor);
                    project.voices.append(voice);
                    voiceByServiceId.insert(*legacy.voiceId, voice.id);
                    voiceId = voice.id;
                }
            }

            // value() gives a null id when the name is not known yet, and that starts a new
            // preset.
            QUuid presetId = presetByName.value(legacy.presetName);
            if (presetId.isNull()) {
                presetId = appendPreset(legacy, project.presets);
                presetByName.insert(legacy.presetName, presetId);
            }

            ProjectLine line;
            line.setLineId(uniqueId(legacy.id, lineIds));
            // The order counts lines across all tabs, from 0, in the order the tabs list them.
            line.setOrder(project.lines.size());
            line.setText(legacy.text);
            line.setVoiceId(voiceId);
            line.setPresetId(presetId);
            line.setSettings(settings);
            // A take needs a voice, so a generated file on a line without a voice id is left out.
            // The take still names the legacy file until copyAudio replaces it.
            if (legacy.generatedAudioFilename && voiceId) {
                Take take;
                take.id = QUuid::createUuid();
                take.filename = *legacy.generatedAudioFilename;
                take.generatedAt = now;
                take.voiceId = *voiceId;
                take.presetId = presetId;
                take.settingsSnapshot = settings;
                // The character count is the text's grapheme count, not its UTF-16 length.
                take.characterCount = graphemeCount(legacy.text);
                line.setTakes({take});
                line.setActiveTakeId(take.id);
            }
            if (legacy.directionAudioFilename) {
                SourceRecording recording;
                recording.id = QUuid::createUuid();
                recording.filename = *legacy.directionAudioFilename;
                recording.recordedAt = now;
                // No audio is read here, so the recording's duration is stored as 0.
                recording.durationSeconds = 0;
                line.setSourceRecordings({recording});
                line.setActiveSourceId(recording.id);
            }
            project.lines.append(line);
            tab.lineIds.append(line.lineId());
        }
        project.tabs.append(tab);
    }

    // When no tab has a line, any empty tabs are replaced by one tab "Script 1" with a blank line.
    // This keeps tabs.first() below from being called on an empty list.
    if (project.lines.isEmpty()) {
        ProjectLine blank;
        blank.setLineId(QUuid::createUuid());
        project.lines = {blank};
        ProjectTab tab;
        tab.id = QUuid::createUuid();
        tab.name = QStringLiteral("Script 1");
        tab.lineIds = {blank.lineId()};
        project.tabs = {tab};
    }

    project.schemaVersion = 1;
    project.projectId = QUuid::createUuid();
    project.projectName = projectName;
    project.createdAt = now;
    project.modifiedAt = now;
    // 48000 Hz, 24-bit, "wav".
    project.audioSettings = AudioSettings{48000, 24, QStringLiteral("wav")};
    project.activeTabId = project.tabs.first().id;
    return project;
}

QString LegacyProjectImporter::uniqueFileName(const QString &name, const QString &folder)
{
    // The split is at the last dot. Example: "a.b.wav" becomes base "a.b" and extension "wav";
    // "take" has no extension and yields "take-1", "take-2", and so on.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    QString candidate = name;
    // Any item of that name, whether a file, folder or link, makes the name taken; only a missing
    // path ends the search.
    for (qint64 n = 1; FileSystem::itemType(childPath(folder, candidate)) != ItemType::Missing; ++n)
        candidate = dot < 0 ? base + u'-' + QString::number(n) : base + u'-' + QString::number(n) + u'.' + extension;
    return candidate;
}

Result<Project, LegacyQuilloraImportError> LegacyProjectImporter::copyAudio(const Project &project,
                                                                            const QString &legacyFile,
                                                                            const QString &projectFolder,
                                                                            FileOperations &ops)
{
    const QString source = audioFolder(legacyFile);
    // The folder beside the legacy file must be a folder of its own: a link
    // there could lead the names into any folder of the user's.
    const bool sourceUsable = FileSystem::itemType(source) == ItemType::Folder;
    const QString generated = ProjectStore::generatedAudioFolder(projectFolder);
    const QString recordings = ProjectStore::recordingsFolder(projectFolder);

    // The copied name, or an empty one when nothing was copied.
    auto copyOne = [&](const QString &storedName, const QString &destinationFolder) -> Result<QString, LegacyQuilloraImportError> {
        // Without a usable source folder, every take and recording ends up naming no file, and no
        // error is returned.
        if (!sourceUsable)
            return QString();
        // An empty result from safeFileName leaves the item naming no file.
        const QString name = safeFileName(storedName);
        if (name.isEmpty())
            return QString();
        const QString from = childPath(source, name);
        // The name is joined to the source folder and checked to stay inside it; a missing file, a
        // folder or a link there is skipped without an error.
        if (!FileSystem::isInside(from, source) || FileSystem::itemType(from) != ItemType::RegularFile)
            return QString();
        // A fresh name per copy keeps two lines that named the same legacy file apart. Example:
        // the second "a.wav" is copied as "a-1.wav".
        const QString target = uniqueFileName(name, destinationFolder);
        const QString to = childPath(destinationFolder, target);
        // Checked before anything is created: a link in the project's audio
        // folders must not make us create folders or files elsewhere.
        if (!ProjectStore::containedMediaURL(to, destinationFolder, projectFolder))
            return failure(legacyFileSystemError(
                QStringLiteral("Couldn't copy \"%1\": the audio folder of the project is not a folder of its own.")
                    .arg(name)));
        // The destination folder is created just before each copy; a failure here ends the import
        // with the system's description.
        if (auto made = FileSystem::createFolder(destinationFolder, true); !made)
            return failure(legacyFileSystemError(made.error().description()));
        if (auto copied = copyFileDurably(from, to, ops); !copied)
            return failure(legacyFileSystemError(copied.error().description()));
        return target;
    };

    // The given project is left unchanged; only the returned copy carries the new names.
    Project result = project;
    for (ProjectLine &line : result.lines) {
        // Takes go into the generated folder and recordings into the recordings folder. Lines are
        // handled in order, and the first error stops them.
        if (!line.takes().isEmpty()) {
            QList<Take> takes = line.takes();
            if (auto error = copyFiles(takes, generated, copyOne))
                return failure(*error);
            line.setTakes(takes);
        }
        if (!line.sourceRecordings().isEmpty()) {
            QList<SourceRecording> recordingList = line.sourceRecordings();
            if (auto error = copyFiles(recordingList, recordings, copyOne))
                return failure(*error);
            line.setSourceRecordings(recordingList);
        }
    }
    return result;
}

} // namespace quillora
