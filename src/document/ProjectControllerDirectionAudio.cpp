// Direction audio: recordings and imported files as a line's source
// recordings, stored in "Audio Files/Recordings".

#include "document/ProjectController.h"

#include "audio/AudioImporter.h"
#include "model/ProjectStore.h"
#include "platform/FileSystem.h"
#include "platform/UuidText.h"

namespace quillora {

QString directionFileName(const ProjectLine &line, const QString &tag)
{
    return QStringLiteral("line-%1-%2-%3.wav")
        .arg(QString::number(line.order() + 1).rightJustified(3, u'0'), tag,
             uuidText(QUuid::createUuid()).left(8).toLower());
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
        const std::optional<StoredAudio> storedAudio = storeLineAudio(
            *recording, AudioKind::SourceRecording, directionFileName(*found, QStringLiteral("source")));
        if (!storedAudio)
            return;
        name = storedAudio->name;
        stored = storedAudio->path;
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
    const auto destination =
        newAudioFileDestination(AudioKind::SourceRecording, directionFileName(*found, QStringLiteral("source")));
    if (!destination)
        return failure(destination.error().controllerError());
    const QString name = FileSystem::lastComponent(*destination);
    const auto imported = AudioImporter::importDirectionAudio(source, *destination);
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
