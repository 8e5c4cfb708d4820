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
    if (!recording) {
        LineRuntimeState state = runtimeState(lineId).value_or(LineRuntimeState{});
        state.directionAudioURL.reset();
        state.directionWaveformSamples.clear();
        setRuntimeState(state, lineId);
        clearActiveSourceId(lineId);
        return;
    }
    // Audio still waiting for room goes first, so recordings keep their order.
    if (line(lineId))
        storeUnstoredAudio(false);
    storeDirectionRecording(
        UnstoredAudio{lineId, AudioKind::SourceRecording, *recording, std::nullopt, 0, durationSeconds}, true);
}

bool ProjectController::storeDirectionRecording(const UnstoredAudio &audio, bool report)
{
    const QUuid &lineId = audio.lineId;
    QString name = FileSystem::lastComponent(audio.path);
    QString stored = audio.path;
    const std::optional<ProjectLine> found = line(lineId);
    // A step of its own: an undo right after takes back this recording and
    // nothing the user did before it.
    std::optional<StoreUndoSnapshot> snapshot;
    if (found)
        snapshot = captureUndoSnapshot();
    if (isBackedByFolder() && found) {
        const auto storedAudio = storeLineAudio(audio.path, AudioKind::SourceRecording,
                                                directionFileName(*found, QStringLiteral("source")));
        if (!storedAudio) {
            keepUnstored(audio, storedAudio.error(), report);
            return false;
        }
        name = storedAudio->name;
        stored = storedAudio->path;
    }
    forgetUnstored(audio.path);

    LineRuntimeState state = runtimeState(lineId).value_or(LineRuntimeState{});
    state.directionAudioURL = stored;
    state.directionWaveformSamples.clear();
    setRuntimeState(state, lineId);
    failedWaveformExtractions_.remove(WaveformExtractionKey{lineId, WaveformKind::SourceRecording});
    startWaveformExtraction(lineId, WaveformKind::SourceRecording);
    const SourceRecording added{QUuid::createUuid(), name, clock_.now(), audio.durationSeconds};
    updateLine(lineId, [&](ProjectLine &line) {
        QList<SourceRecording> recordings = line.sourceRecordings();
        recordings.append(added);
        line.setSourceRecordings(recordings);
        line.setActiveSourceId(added.id);
    });
    if (snapshot)
        registerUndo(std::move(*snapshot), tr("Record Direction"));
    return true;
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
