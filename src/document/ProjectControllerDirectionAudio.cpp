// Direction audio: recordings and imported files as a line's source
// recordings, stored in "Audio Files/Recordings".

#include "document/ProjectController.h"

#include "audio/AudioImporter.h"
#include "model/ProjectStore.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/system/Background.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"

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
    attachRecording(lineId, *recording, durationSeconds, true);
}

void ProjectController::attachRecording(const QUuid &lineId, const QString &path, double durationSeconds,
                                        bool ownStep, bool directsLine)
{
    // A recording meets the importer's minimum too, measured on the file
    // (the duration handed over is the recorder's last reading, which may
    // lag what it wrote). Refused, it is told: the line keeps the direction
    // audio it had. A file that cannot be measured goes on, and is judged
    // again before it is ever sent.
    if (const auto measured = AudioImporter::durationSeconds(path);
        measured && *measured < AudioImporter::minimumDurationSeconds) {
        refuseShortRecording(path, *measured);
        return;
    }
    // Audio still waiting for room goes first, so recordings keep their
    // order; not inside another command's step, whose undo would take it
    // back as well.
    if (ownStep && line(lineId))
        storeUnstoredAudio(false);
    storeDirectionRecording(UnstoredAudio{lineId, AudioKind::SourceRecording, path, std::nullopt, 0, durationSeconds,
                                          nullptr, QString(), directsLine},
                            true, ownStep);
}

// A recording shorter than the importer takes: dropped (our own working
// file is removed) and told as "Recording Not Stored".
void ProjectController::refuseShortRecording(const QString &path, double measuredSeconds)
{
    AudioDebugLogger::log(QStringLiteral("ProjectController refused a recording of %1 s, shorter than %2 s: file=")
                              .arg(measuredSeconds)
                              .arg(AudioImporter::minimumDurationSeconds)
                          + FileSystem::lastComponent(path));
    // Our own working file holds nothing worth keeping; a file elsewhere is
    // the user's and stays.
    if (FileSystem::parentFolder(path) == FileSystem::standardizedPath(StandardLocations::cachesFolder()))
        (void)FileSystem::removeFile(path);
    forgetAudioNote(path);
    setAudioStoreFailure(AudioStoreFailure{tr("Recording Not Stored"), tr("Audio import failed: ")
                                               + tr("The recording is too short.") + u' '
                                               + AudioImporter::minimumDurationText()});
}

bool ProjectController::storeDirectionRecording(const UnstoredAudio &audio, bool report, bool ownStep)
{
    const QUuid &lineId = audio.lineId;
    QString name = FileSystem::lastComponent(audio.path);
    QString stored = audio.path;
    const std::optional<ProjectLine> found = line(lineId);
    // A step of its own: an undo right after takes back this recording and
    // nothing the user did before it.
    std::optional<StoreUndoSnapshot> snapshot;
    if (found && ownStep)
        snapshot = captureUndoSnapshot();
    if (isBackedByFolder() && found) {
        const auto storedAudio = storeLineAudio(audio.path, AudioKind::SourceRecording,
                                                directionFileName(*found, QStringLiteral("source")),
                                                noteWhileStoring(audio));
        if (!storedAudio) {
            keepUnstored(audio, storedAudio.error(), report);
            return false;
        }
        name = storedAudio->name;
        stored = storedAudio->path;
    }
    forgetUnstored(audio);

    LineRuntimeState state = runtimeState(lineId).value_or(LineRuntimeState{});
    state.directionAudioURL = stored;
    state.directionWaveformSamples.clear();
    setRuntimeState(state, lineId);
    failedWaveformExtractions_.remove(WaveformExtractionKey{lineId, WaveformKind::SourceRecording});
    startWaveformExtraction(lineId, WaveformKind::SourceRecording);
    const SourceRecording added{QUuid::createUuid(), name, clock_.now(), audio.durationSeconds};
    // The line's own settings, as an import gives them, only where it was
    // not directed by voice already.
    std::optional<ProjectLineSettings> directed;
    if (const std::optional<ProjectLine> current = line(lineId); current && audio.directsLine) {
        ProjectLineSettings settings = current->effectiveSettings(project_);
        if (settings.directionMode != DirectionMode::Voice) {
            settings.directionMode = DirectionMode::Voice;
            directed = settings;
        }
    }
    updateLine(lineId, [&](ProjectLine &line) {
        if (directed)
            line.setSettings(*directed);
        QList<SourceRecording> recordings = line.sourceRecordings();
        recordings.append(added);
        line.setSourceRecordings(recordings);
        line.setActiveSourceId(added.id);
    });
    if (snapshot)
        registerUndo(std::move(*snapshot), tr("Record Direction"));
    return true;
}

void ProjectController::importDirectionAudio(const QUuid &lineId, const QString &source,
                                             DirectionImportCompletion done)
{
    // Refusals are told on a later turn too, as the end of a conversion is:
    // a caller never has to expect both.
    const auto tell = [this, &done](Outcome<ProjectControllerError> outcome) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), outcome = std::move(outcome)] {
                if (done)
                    done(outcome);
            },
            Qt::QueuedConnection);
    };
    const std::optional<ProjectLine> found = line(lineId);
    if (!found)
        return tell({});
    // Whichever conversion ends first, the newest import onto the line wins;
    // a refused one still supersedes those before it.
    const quint64 generation = ++nextDirectionImport_;
    directionImports_.insert(lineId, generation);
    const auto refuse = [&](ProjectControllerError error) {
        directionImports_.remove(lineId);
        tell(failure(std::move(error)));
    };
    if (!isBackedByFolder())
        return refuse(ProjectControllerError::projectNotBacked());
    const std::optional<QString> project = projectFolderURL();
    if (!project)
        return refuse(ProjectControllerError::audioFolderUnavailable(AudioKind::SourceRecording));
    const auto destination =
        newAudioFileDestination(AudioKind::SourceRecording, directionFileName(*found, QStringLiteral("source")));
    if (!destination)
        return refuse(destination.error().controllerError());

    using Imported = Result<ImportedDirectionAudio, AudioImporterError>;
    // The source may lie anywhere the user can point, a hung mount included.
    runInBackground(
        this, BackgroundPriority::OutsideFiles,
        [source, target = *destination] { return AudioImporter::importDirectionAudio(source, target); },
        [this, lineId, generation, folder = *project, name = FileSystem::lastComponent(*destination),
         done = std::move(done)](const Imported &imported) {
            const Outcome<ProjectControllerError> outcome =
                finishDirectionImport(lineId, generation, folder, name, imported);
            if (done)
                done(outcome);
        },
        // Nobody is left to take the file.
        [](const Imported &imported) {
            if (imported)
                (void)FileSystem::removeFile(imported->url);
        });
}

Outcome<ProjectControllerError>
ProjectController::finishDirectionImport(const QUuid &lineId, quint64 generation, const QString &folder,
                                         const QString &name,
                                         const Result<ImportedDirectionAudio, AudioImporterError> &imported)
{
    const bool newest = directionImports_.value(lineId) == generation;
    if (newest)
        directionImports_.remove(lineId);
    const std::optional<ProjectLine> found = line(lineId);
    // The file lies in the folder the project had when the import began;
    // after a Save As the project is elsewhere and would not find it.
    const bool moved = projectFolderURL() != folder;
    if (!newest || !found || moved) {
        if (imported)
            (void)FileSystem::removeFile(imported->url);
        if (newest && found)
            return failure(ProjectControllerError::audioFolderUnavailable(AudioKind::SourceRecording));
        return {};
    }
    if (!imported)
        return failure(ProjectControllerError::underlying(imported.error().description()));

    // Taken now, not when the import began: undo takes back the import and
    // nothing the user did while it ran.
    StoreUndoSnapshot snapshot = captureUndoSnapshot();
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
