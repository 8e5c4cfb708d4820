// Direction audio: recordings and imported files as a line's source
// recordings, stored in "Audio Files/Recordings".

#include "document/ProjectController.h"

#include "audio/AudioImporter.h"
#include "model/ProjectStore.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/StandardLocations.h"
#include "platform/UuidText.h"

namespace quillora {

namespace {

// A name that no entry of the folder has: the wanted name's last component
// ("audio.wav" when that is empty), with "-1", "-2", ... before its
// extension while the name is taken.
QString freeFileName(const QString &wanted, const QString &folder)
{
    QString name = FileSystem::lastComponent(wanted);
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("audio.wav");
    const QString extension = FileSystem::pathExtension(name);
    const QString stem = FileSystem::lastComponentWithoutExtension(name);
    QString candidate = name;
    for (int counter = 1; FileSystem::itemType(folder + u'/' + candidate) != ItemType::Missing; ++counter)
        candidate = stem + u'-' + QString::number(counter) + (extension.isEmpty() ? QString() : u'.' + extension);
    return candidate;
}

} // namespace

QString directionFileName(const ProjectLine &line, const QString &tag)
{
    return QStringLiteral("line-%1-%2-%3.wav")
        .arg(QString::number(line.order() + 1).rightJustified(3, u'0'), tag,
             uuidText(QUuid::createUuid()).left(8).toLower());
}

Result<QString, ProjectControllerError> ProjectController::prepareAudioFolder(AudioKind kind)
{
    const std::optional<QString> project = projectFolderURL();
    const std::optional<QString> folder = audioFolderURL(kind);
    if (!project || !folder)
        return failure(ProjectControllerError::audioFolderUnavailable(kind));
    // Checked before anything is created: a folder on the way that is a link
    // would have the new folders made wherever it leads.
    if (!ProjectStore::containedMediaURL(*folder + QStringLiteral("/audio.wav"), *folder, *project))
        return failure(ProjectControllerError::mediaFolderLinked(*folder));
    const QString kindFolder = kind == AudioKind::Generated ? QStringLiteral("Generated") : QStringLiteral("Recordings");
    if (auto made = ProjectStore::createFoldersInside(*project, {QStringLiteral("Audio Files"), kindFolder}); !made)
        return failure(ProjectControllerError::underlying(made.error().description()));
    return *folder;
}

Result<QString, ProjectControllerError> ProjectController::storeAudioFile(const QString &source, AudioKind kind,
                                                                          const QString &preferredName)
{
    if (!isBackedByFolder())
        return FileSystem::lastComponent(source);
    if (!FileSystem::exists(source))
        return failure(ProjectControllerError::audioSourceMissing(source));
    const auto folder = prepareAudioFolder(kind);
    if (!folder)
        return failure(folder.error());
    const std::optional<QString> project = projectFolderURL();
    const QString name = freeFileName(preferredName, *folder);
    const QString destination = *folder + u'/' + name;
    if (!project || !ProjectStore::containedMediaURL(destination, *folder, *project))
        return failure(ProjectControllerError::mediaFolderLinked(*folder));
    if (auto copied = copyFileDurably(source, destination, *fileOperations_); !copied)
        return failure(ProjectControllerError::underlying(copied.error().description()));
    // A working file of ours in the caches folder is moved, not copied.
    if (FileSystem::standardizedPath(FileSystem::parentFolder(source))
        == FileSystem::standardizedPath(StandardLocations::cachesFolder()))
        (void)FileSystem::removeFile(source);
    return name;
}

void ProjectController::attachDirectionRecording(const std::optional<QString> &recording, const QUuid &lineId,
                                                 double durationSeconds)
{
    const auto pointAt = [&](const std::optional<QString> &url) {
        LineRuntimeState state = runtimeState(lineId).value_or(LineRuntimeState{});
        state.directionAudioURL = url;
        state.directionWaveformSamples.clear();
        setRuntimeState(state, lineId);
    };
    if (!recording) {
        pointAt(std::nullopt);
        clearActiveSourceId(lineId);
        return;
    }

    QString name = FileSystem::lastComponent(*recording);
    QString stored = *recording;
    const std::optional<ProjectLine> found = line(lineId);
    if (isBackedByFolder() && found) {
        auto storedName = storeAudioFile(*recording, AudioKind::SourceRecording, directionFileName(*found, QStringLiteral("source")));
        const std::optional<QString> folder = projectFolderURL();
        if (storedName && !folder)
            storedName = failure(ProjectControllerError::audioFolderUnavailable(AudioKind::SourceRecording));
        if (!storedName) {
            setSpotError(tr("Audio import failed: ") + storedName.error().description());
            return;
        }
        name = *storedName;
        stored = ProjectStore::recordingsFolder(*folder) + u'/' + name;
    }

    pointAt(stored);
    failedWaveformExtractions_.remove(WaveformExtractionKey{lineId, WaveformKind::SourceRecording});
    startWaveformExtraction(lineId, WaveformKind::SourceRecording);
    const SourceRecording added{QUuid::createUuid(), name, clock_.now(), durationSeconds};
    updateLine(lineId, [&](ProjectLine &line) {
        QList<SourceRecording> recordings = line.sourceRecordings();
        recordings.append(added);
        line.setSourceRecordings(recordings);
        line.setActiveSourceId(added.id);
    });
}

Outcome<ProjectControllerError> ProjectController::importDirectionAudio(const QUuid &lineId, const QString &source)
{
    const std::optional<ProjectLine> found = line(lineId);
    if (!found)
        return {};
    if (!isBackedByFolder())
        return failure(ProjectControllerError::projectNotBacked());
    const std::optional<QString> project = projectFolderURL();
    if (!project)
        return failure(ProjectControllerError::audioFolderUnavailable(AudioKind::SourceRecording));

    StoreUndoSnapshot snapshot = captureUndoSnapshot();
    const auto folder = prepareAudioFolder(AudioKind::SourceRecording);
    if (!folder)
        return failure(folder.error());
    const QString name = freeFileName(directionFileName(*found, QStringLiteral("source")), *folder);
    const QString destination = *folder + u'/' + name;
    if (!ProjectStore::containedMediaURL(destination, *folder, *project))
        return failure(ProjectControllerError::mediaFolderLinked(*folder));
    const auto imported = AudioImporter::importDirectionAudio(source, destination);
    if (!imported)
        return failure(ProjectControllerError::underlying(imported.error().description()));

    LineRuntimeState state = runtimeState(lineId).value_or(LineRuntimeState{});
    state.directionAudioURL = imported->url;
    state.directionWaveformSamples.clear();
    setRuntimeState(state, lineId);
    failedWaveformExtractions_.remove(WaveformExtractionKey{lineId, WaveformKind::SourceRecording});
    startWaveformExtraction(lineId, WaveformKind::SourceRecording);

    const SourceRecording added{QUuid::createUuid(), name, clock_.now(), imported->durationSeconds};
    ProjectLineSettings settings = found->effectiveSettings(project_);
    settings.directionMode = DirectionMode::Voice;
    updateLine(lineId, [&](ProjectLine &line) {
        line.setSettings(settings);
        QList<SourceRecording> recordings = line.sourceRecordings();
        recordings.append(added);
        line.setSourceRecordings(recordings);
        line.setActiveSourceId(added.id);
    });
    registerUndo(std::move(snapshot), tr("Import Direction Audio"));
    return {};
}

void ProjectController::deleteDirectionAudio(const QUuid &lineId)
{
    const std::optional<ProjectLine> found = line(lineId);
    if (!found)
        return;
    const std::optional<LineRuntimeState> current = runtimeState(lineId);
    if (!found->activeSourceId() && (!current || !current->directionAudioURL))
        return;
    StoreUndoSnapshot snapshot = captureUndoSnapshot();
    LineRuntimeState state = current.value_or(LineRuntimeState{});
    state.directionAudioURL.reset();
    state.directionWaveformSamples.clear();
    setRuntimeState(state, lineId);
    clearActiveSourceId(lineId);
    registerUndo(std::move(snapshot), tr("Delete Direction Audio"));
}

} // namespace quillora
