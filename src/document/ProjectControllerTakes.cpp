// Generated takes: storing a generation's audio in the project folder as a
// line's new active take, switching takes, and taking audio out of use.

#include "document/ProjectController.h"

#include "document/UnflushedFileOperations.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"
#include "service/ElevenLabsService.h"

#include <algorithm>

namespace quillora {

QString ProjectController::takeFileName(const ProjectLine &line, const std::optional<QString> &clip) const
{
    const QString base = clip ? *clip : clipName(line);
    const QString hex = uuidText(QUuid::createUuid()).first(4).toLower();
    const auto onTheirWay = std::count_if(takesBeingStored_.cbegin(), takesBeingStored_.cend(),
                                          [&line](const auto &store) { return store->audio.lineId == line.lineId(); });
    return base + QStringLiteral(" - take ") + QString::number(line.takes().size() + onTheirWay + 1)
        + QStringLiteral(" - ") + hex + QStringLiteral(".wav");
}

bool ProjectController::addGeneratedTake(const QUuid &lineId, const std::optional<QString> &audioURL,
                                         const std::optional<GenerationRequestContext> &context,
                                         qint64 characterCount)
{
    const std::optional<ProjectLine> found = audioURL ? line(lineId) : std::nullopt;
    const std::optional<QUuid> voiceId = context ? std::optional<QUuid>(context->voiceId)
                                        : found         ? found->voiceId()
                                                        : std::nullopt;
    if (!audioURL || !found || !voiceId) {
        clearGeneratedAudio(lineId);
        return false;
    }
    // Audio still waiting for room goes first, so takes keep their order.
    storeUnstoredAudio(false);
    return storeGeneratedTake(
        UnstoredAudio{lineId, AudioKind::Generated, *audioURL, context, characterCount, 0, nullptr, QString()}, true);
}

bool ProjectController::addGeneratedTakeInBackground(const QUuid &lineId, const QString &audioURL,
                                                     const std::optional<GenerationRequestContext> &context)
{
    const bool workingFile = !audioURL.isEmpty()
        && FileSystem::standardizedPath(FileSystem::parentFolder(audioURL))
            == FileSystem::standardizedPath(StandardLocations::cachesFolder());
    // Audio waiting for room goes first, and is stored as ever; so is
    // anything but our working file going into a project folder.
    if (!workingFile || !isBackedByFolder() || !unstoredAudio_.isEmpty())
        return addGeneratedTake(lineId, audioURL, context);
    const std::optional<ProjectLine> found = line(lineId);
    const std::optional<QUuid> voiceId = context ? std::optional<QUuid>(context->voiceId)
                                         : found   ? found->voiceId()
                                                   : std::nullopt;
    if (!found || !voiceId) {
        clearGeneratedAudio(lineId);
        return false;
    }
    const UnstoredAudio audio{lineId, AudioKind::Generated, audioURL, context, 0, 0, nullptr, QString()};
    const auto destination = newAudioFileDestination(
        AudioKind::Generated, takeFileName(*found, context ? std::optional<QString>(context->clipName) : std::nullopt));
    if (!destination) {
        keepUnstored(audio, destination.error(), true);
        return false;
    }
    // Noted under its new name before it moves there, both on the disk
    // thread in this order: whatever moment a kill comes, the note names
    // where the audio is.
    noteAudioUnderWayInTurn(audio, *destination);
    auto store = std::make_shared<project_controller::TakeBeingStored>();
    store->audio = audio;
    store->destination = *destination;
    if (const auto noted = findAudioNote(*destination); noted != audioNotes_.end())
        store->note = noted->disk;
    const bool first = takesBeingStored_.isEmpty();
    takesBeingStored_.append(store);
    diskLane_->post(
        this,
        [store, operations = fileOperations_] {
            // Renamed in (its bytes flushed with its note, its folder before
            // the note goes: until then the note names both places), else
            // copied and flushed.
            UnflushedFileOperations atOnce(*operations);
            Result<QString, AudioFileImportError> moved = FileSystem::lastComponent(store->destination);
            if (!moveFileDurablyWithoutReplacing(store->audio.path, store->destination, atOnce))
                moved = moveWorkingFile(store->audio.path, store->destination, *operations);
            std::lock_guard lock(store->mutex);
            store->stored = std::move(moved);
        },
        [this] { applyStoredTakes(); });
    if (first)
        emit generationUnderWayChanged();
    return true;
}

void ProjectController::finishStoringTakes()
{
    if (takesBeingStored_.isEmpty())
        return;
    diskLane_->drain();
    applyStoredTakes();
}

void ProjectController::applyStoredTakes()
{
    bool applied = false;
    while (!takesBeingStored_.isEmpty()) {
        const std::shared_ptr<project_controller::TakeBeingStored> store = takesBeingStored_.constFirst();
        std::optional<Result<QString, AudioFileImportError>> stored;
        {
            std::lock_guard lock(store->mutex);
            stored = store->stored;
        }
        if (!stored)
            break;
        takesBeingStored_.removeFirst();
        applied = true;
        const UnstoredAudio &audio = store->audio;
        if (!*stored) {
            // Still our working file: it waits for room as any take does.
            keepUnstored(audio, stored->error(), true);
            continue;
        }
        int unnoted = 0;
        if (store->note) {
            std::lock_guard lock(store->note->mutex);
            unnoted = store->note->errorCode;
        }
        if (unnoted != 0)
            unnotedStoredAudio_.append(UnnotedStoredAudio{store->destination, AudioKind::Generated, unnoted});
        snapshotStoredAudioSoon();
        const std::optional<ProjectLine> found = line(audio.lineId);
        const std::optional<QUuid> voiceId = audio.context ? std::optional<QUuid>(audio.context->voiceId)
                                             : found         ? found->voiceId()
                                                             : std::nullopt;
        if (!found || !voiceId) {
            // Its line went meanwhile: the take waits with it, as a deleted
            // line's audio does, for an undo to bring both back.
            UnstoredAudio waiting = audio;
            waiting.path = store->destination;
            unstoredAudio_.append(waiting);
            if (!hasUnsavedChanges_)
                markDirty();
            continue;
        }
        addStoredTake(*found, *voiceId, audio, **stored, store->destination);
    }
    if (applied && takesBeingStored_.isEmpty())
        emit generationUnderWayChanged();
}

bool ProjectController::addGeneratedAudio(const QUuid &lineId, std::shared_ptr<const UnwrittenAudio> audio,
                                          const std::optional<GenerationRequestContext> &context)
{
    if (!audio || !line(lineId))
        return false;
    // Audio still waiting for room goes first, so takes keep their order.
    storeUnstoredAudio(false);
    UnstoredAudio waiting{lineId, AudioKind::Generated, QString(), context, 0, 0, std::move(audio), QString()};
    return storeGeneratedTake(waiting, true);
}

bool ProjectController::storeGeneratedTake(const UnstoredAudio &waiting, bool report)
{
    const std::optional<ProjectLine> found = line(waiting.lineId);
    const std::optional<QUuid> voiceId = waiting.context ? std::optional<QUuid>(waiting.context->voiceId)
                                         : found           ? found->voiceId()
                                                           : std::nullopt;
    if (!found || !voiceId)
        return false;

    UnstoredAudio audio = waiting;
    std::optional<AudioFileImportError> unwrittenFailure;
    if (audio.unwritten) {
        // Where the client would have written it: from there it is moved in.
        auto written = ElevenLabsService::writeUnwrittenAudio(*audio.unwritten, *fileOperations_);
        if (written) {
            forgetUnstored(audio);
            audio.path = *written;
            audio.unwritten.reset();
        } else if (const AudioFileError *file = written.error().fileError()) {
            unwrittenFailure = AudioFileImportError::writing(*file);
        } else {
            unwrittenFailure =
                AudioFileImportError{ProjectControllerError::underlying(written.error().description()), 0};
        }
    }

    StoreUndoSnapshot before = captureUndoSnapshot();

    QString fileName;
    QString storedURL;
    if (!isBackedByFolder()) {
        if (audio.unwritten) {
            keepUnstored(audio, *unwrittenFailure, report);
            return false;
        }
        fileName = FileSystem::lastComponent(audio.path);
        storedURL = audio.path;
    } else {
        const QString wanted =
            takeFileName(*found, audio.context ? std::optional<QString>(audio.context->clipName) : std::nullopt);
        // Audio held in memory goes straight into the project when the
        // caches folder (another disk) has no room for it.
        const auto stored = audio.unwritten
            ? storeUnwrittenAudio(*audio.unwritten, wanted, noteWhileStoring(audio))
            : storeLineAudio(audio.path, AudioKind::Generated, wanted, noteWhileStoring(audio));
        if (!stored) {
            keepUnstored(audio, stored.error(), report);
            return false;
        }
        fileName = stored->name;
        storedURL = stored->path;
    }
    forgetUnstored(audio);
    addStoredTake(*found, *voiceId, audio, fileName, storedURL, std::move(before));
    return true;
}

void ProjectController::addStoredTake(const ProjectLine &line, const QUuid &voiceId, const UnstoredAudio &audio,
                                      const QString &fileName, const QString &storedURL,
                                      std::optional<StoreUndoSnapshot> before)
{
    if (!before)
        before = captureUndoSnapshot();
    const QString actionName = line.takes().isEmpty() ? QStringLiteral("Generate") : QStringLiteral("Regenerate");
    showGeneratedAudio(audio.lineId, storedURL);

    Take take;
    take.id = QUuid::createUuid();
    take.filename = fileName;
    take.generatedAt = clock_.now();
    take.voiceId = voiceId;
    take.presetId = audio.context && audio.context->presetId ? audio.context->presetId : line.presetId();
    take.settingsSnapshot = audio.context ? audio.context->settings : line.effectiveSettings(project_);
    take.characterCount = audio.context ? audio.context->characterCount : audio.characterCount;
    updateLine(audio.lineId, [&](ProjectLine &changed) {
        QList<Take> takes = changed.takes();
        takes.append(take);
        changed.setTakes(takes);
        changed.setActiveTakeId(take.id);
    });
    registerUndo(std::move(*before), actionName);
}

void ProjectController::showGeneratedAudio(const QUuid &lineId, const std::optional<QString> &url)
{
    LineRuntimeState state = runtimeState(lineId).value_or(LineRuntimeState{});
    state.generatedAudioURL = url;
    state.waveformSamples.clear();
    setRuntimeState(state, lineId);
    if (url) {
        failedWaveformExtractions_.remove(WaveformExtractionKey{lineId, WaveformKind::Generated});
        startWaveformExtraction(lineId, WaveformKind::Generated);
    }
}

void ProjectController::clearGeneratedAudio(const QUuid &lineId)
{
    showGeneratedAudio(lineId, std::nullopt);
    clearActiveTakeId(lineId);
}

void ProjectController::switchTake(const QUuid &lineId, const QUuid &takeId)
{
    const std::optional<ProjectLine> found = line(lineId);
    if (!found || found->activeTakeId() == takeId)
        return;
    const QList<Take> &takes = found->takes();
    if (std::none_of(takes.cbegin(), takes.cend(), [&](const Take &take) { return take.id == takeId; }))
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    updateLine(lineId, [&](ProjectLine &changed) { changed.setActiveTakeId(takeId); });
    if (const std::optional<ProjectLine> switched = line(lineId)) {
        if (const std::optional<Take> active = switched->activeTake()) {
            const std::optional<QString> url = takeFileURL(*active);
            showGeneratedAudio(lineId, url);
            if (!url) // nothing to extract, but an earlier failure of this line is forgotten
                failedWaveformExtractions_.remove(WaveformExtractionKey{lineId, WaveformKind::Generated});
        }
    }
    registerUndo(std::move(before), QStringLiteral("Switch Take"));
}

void ProjectController::deleteGeneratedAudio(const QUuid &lineId)
{
    const std::optional<ProjectLine> found = line(lineId);
    if (!found)
        return;
    const std::optional<LineRuntimeState> state = runtimeState(lineId);
    if (!found->activeTakeId() && (!state || !state->generatedAudioURL))
        return;
    StoreUndoSnapshot before = captureUndoSnapshot();
    showGeneratedAudio(lineId, std::nullopt);
    clearActiveTakeId(lineId);
    registerUndo(std::move(before), QStringLiteral("Delete Generated Audio"));
}

} // namespace quillora
