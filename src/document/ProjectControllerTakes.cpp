// Generated takes: storing a generation's audio in the project folder as a
// line's new active take, switching takes, and taking audio out of use.

#include "document/ProjectController.h"

#include "document/UnflushedFileOperations.h"
#include "model/ProjectStore.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/formats/UuidText.h"
#include "service/ElevenLabsService.h"

#include <algorithm>

namespace quillora {

namespace {

// The voice a take is made with: its request's, else its line's.
std::optional<QUuid> takeVoice(const std::optional<project_controller::GenerationRequestContext> &context,
                               const std::optional<ProjectLine> &line)
{
    return context ? std::optional<QUuid>(context->voiceId) : line ? line->voiceId() : std::nullopt;
}

} // namespace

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
    const std::optional<QUuid> voiceId = takeVoice(context, found);
    if (!audioURL || !found || !voiceId) {
        clearGeneratedAudio(lineId);
        return false;
    }
    // Audio still waiting for room goes first, so takes keep their order.
    storeUnstoredAudio(false);
    finishStoringTakes();
    return storeGeneratedTake(
        UnstoredAudio{lineId, AudioKind::Generated, *audioURL, context, characterCount, 0, nullptr, QString()}, true);
}

bool ProjectController::addGeneratedTakeInBackground(const QUuid &lineId, const QString &audioURL,
                                                     const std::optional<GenerationRequestContext> &context)
{
    // Only our working file goes into a project folder on the disk thread;
    // anything else is stored as ever.
    if (!isWorkingFile(audioURL) || !isBackedByFolder())
        return addGeneratedTake(lineId, audioURL, context);
    // Audio waiting for room goes first, in turn on the disk thread.
    storeUnstoredAudio(false);
    return storeTakeInBackground(UnstoredAudio{lineId, AudioKind::Generated, audioURL, context, 0, 0, nullptr, QString()},
                                 true, false);
}

namespace {

AudioFileImportError conversionFailure(const ServiceError &error)
{
    if (const AudioFileError *file = error.fileError())
        return AudioFileImportError::writing(*file);
    return AudioFileImportError{ProjectControllerError::underlying(error.description()), 0};
}

} // namespace

bool ProjectController::storeTakeInBackground(const UnstoredAudio &audio, bool report, bool waited)
{
    const std::optional<ProjectLine> found = line(audio.lineId);
    const std::optional<QUuid> voiceId = takeVoice(audio.context, found);
    if (!found || !voiceId) {
        if (!waited)
            clearGeneratedAudio(audio.lineId);
        return false;
    }
    const std::optional<QString> folder = projectFolderURL();
    auto store = std::make_shared<project_controller::TakeBeingStored>();
    store->audio = audio;
    store->report = report;
    store->waited = waited;
    if (folder) {
        const auto destination = newAudioFileDestination(
            AudioKind::Generated,
            takeFileName(*found, audio.context ? std::optional<QString>(audio.context->clipName) : std::nullopt));
        if (!destination) {
            keepUnstored(audio, destination.error(), report);
            return false;
        }
        // Noted under its new name before it moves there, both on the disk
        // thread in this order: whatever moment a kill comes, the note names
        // where the audio is (its reply until it is converted).
        noteAudioUnderWayInTurn(audio, *destination);
        store->destination = *destination;
        store->projectFolder = *folder;
        if (const auto noted = findAudioNote(*destination); noted != audioNotes_.end()) {
            store->note = noted->disk;
            store->noted = noted->note;
        }
    }
    const bool first = takesBeingStored_.isEmpty();
    takesBeingStored_.append(store);
    diskLane_->post(
        this,
        [store, operations = fileOperations_] {
            QString source = store->audio.path;
            // Where it waits, should it not go in: its note says so, no
            // longer naming the stored file it did not become.
            const auto failed = [&](const AudioFileImportError &error) {
                std::optional<int> noted;
                std::optional<AudioUnderWayNote> words;
                if (store->note && store->noted && FileSystem::itemType(source) == ItemType::RegularFile) {
                    words = *store->noted;
                    words->file = source;
                    words->storedName.clear();
                    noted = rewriteTakeNote(store->note, store->projectFolder, *words, *operations);
                }
                std::lock_guard lock(store->mutex);
                store->stored = failure(error);
                store->notedWaiting = noted;
                store->waitingNote = words;
            };
            if (const std::shared_ptr<const UnwrittenAudio> &unwritten = store->audio.unwritten) {
                // Converted where there is room: the caches folder, else the
                // project's own working folder.
                const QString working =
                    store->projectFolder.isEmpty() ? QString() : ProjectStore::workingAudioFolder(store->projectFolder);
                if (!working.isEmpty())
                    (void)ProjectStore::createWorkingAudioFolder(store->projectFolder);
                const auto converted = ElevenLabsService::writeUnwrittenAudio(*unwritten, *operations, working);
                if (!converted)
                    return failed(conversionFailure(converted.error()));
                source = *converted;
                {
                    std::lock_guard lock(store->mutex);
                    store->converted = source;
                }
                // The note names the WAV from now on, and the reply's files go.
                if (store->note && store->noted) {
                    AudioUnderWayNote words = *store->noted;
                    words.file = source;
                    (void)rewriteTakeNote(store->note, store->projectFolder, words, *operations);
                }
            }
            if (store->destination.isEmpty()) {
                std::lock_guard lock(store->mutex);
                store->stored = FileSystem::lastComponent(source);
                return;
            }
            // Renamed in (its bytes flushed with its note, its folder before
            // the note goes: until then the note names both places), else
            // copied and flushed.
            Result<QString, AudioFileImportError> moved = FileSystem::lastComponent(store->destination);
            UnflushedFileOperations atOnce(*operations);
            if (!moveFileDurablyWithoutReplacing(source, store->destination, atOnce))
                moved = moveWorkingFile(source, store->destination, *operations);
            if (!moved)
                return failed(moved.error());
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
        QString converted;
        std::optional<int> notedWaiting;
        std::optional<AudioUnderWayNote> waitingNote;
        {
            std::lock_guard lock(store->mutex);
            stored = store->stored;
            converted = store->converted;
            notedWaiting = store->notedWaiting;
            waitingNote = store->waitingNote;
        }
        if (!stored)
            break;
        takesBeingStored_.removeFirst();
        applied = true;
        UnstoredAudio audio = store->audio;
        if (!converted.isEmpty()) {
            // Converted on the way: that file is the audio's from now on,
            // and its note names it.
            audio.path = converted;
            audio.unwritten.reset();
            if (const auto noted = audioNotes_.find(store->destination); noted != audioNotes_.end())
                noted->note.file = converted;
        }
        if (!*stored) {
            // Still our working file, or its reply: it waits for room as any
            // take does, its note naming it (rewritten on the disk thread).
            if (const auto noted = audioNotes_.find(store->destination);
                notedWaiting && waitingNote && noted != audioNotes_.end()) {
                AudioNote moved = *noted;
                moved.note = *waitingNote;
                audioNotes_.erase(noted);
                audioNotes_.insert(audio.path, moved);
            } else {
                notedWaiting.reset();
            }
            keepUnstored(audio, stored->error(), store->report, notedWaiting);
            continue;
        }
        // Without a project folder the take is the file where it lies.
        const QString storedPath = store->destination.isEmpty() ? audio.path : store->destination;
        if (!store->destination.isEmpty()) {
            int unnoted = 0;
            if (store->note) {
                std::lock_guard lock(store->note->mutex);
                unnoted = store->note->errorCode;
            }
            if (unnoted != 0)
                unnotedStoredAudio_.append(UnnotedStoredAudio{store->destination, AudioKind::Generated, unnoted});
            snapshotStoredAudioSoon();
        }
        const std::optional<ProjectLine> found = line(audio.lineId);
        const std::optional<QUuid> voiceId = takeVoice(audio.context, found);
        if (!found || !voiceId) {
            // Its line went meanwhile: the take waits with it, as a deleted
            // line's audio does, for an undo to bring both back.
            UnstoredAudio waiting = audio;
            waiting.path = storedPath;
            unstoredAudio_.append(waiting);
            if (!hasUnsavedChanges_)
                markDirty();
            continue;
        }
        addStoredTake(*found, *voiceId, audio, **stored, storedPath);
    }
    if (applied && takesBeingStored_.isEmpty())
        emit generationUnderWayChanged();
}

QString ProjectController::replyFileOf(const QString &key) const
{
    const auto noted = audioNotes_.constFind(key);
    if (noted == audioNotes_.cend() || !noted->disk)
        return {};
    std::lock_guard lock(noted->disk->mutex);
    return noted->disk->replyFile;
}

bool ProjectController::addGeneratedAudio(const QUuid &lineId, std::shared_ptr<const UnwrittenAudio> audio,
                                          const std::optional<GenerationRequestContext> &context,
                                          const QString &replyKey)
{
    if (!audio || !line(lineId))
        return false;
    // Its note goes on naming the reply, now under the reply's own file.
    const QString reply = audio->isInFile() ? audio->file : replyFileOf(replyKey);
    if (!replyKey.isEmpty() && !reply.isEmpty())
        generationReplyConverted(replyKey, reply);
    // Audio still waiting for room goes first, so takes keep their order.
    storeUnstoredAudio(false);
    const UnstoredAudio waiting{lineId, AudioKind::Generated, reply, context, 0, 0, std::move(audio), QString()};
    if (storeTakeInBackground(waiting, true, false))
        return true;
    // Not taken (no voice to take it with), nor kept waiting: its note goes,
    // and the reply's files with it.
    if (std::none_of(unstoredAudio_.cbegin(), unstoredAudio_.cend(),
                     [&](const UnstoredAudio &kept) { return kept.unwritten == waiting.unwritten; }))
        forgetAudioNote(reply);
    return false;
}

bool ProjectController::storeGeneratedTake(const UnstoredAudio &waiting, bool report)
{
    // Audio not converted yet is converted and stored on the disk thread.
    if (waiting.unwritten)
        return storeTakeInBackground(waiting, report, true);
    const std::optional<ProjectLine> found = line(waiting.lineId);
    const std::optional<QUuid> voiceId = takeVoice(waiting.context, found);
    if (!found || !voiceId)
        return false;

    const UnstoredAudio &audio = waiting;
    StoreUndoSnapshot before = captureUndoSnapshot();

    QString fileName;
    QString storedURL;
    if (!isBackedByFolder()) {
        fileName = FileSystem::lastComponent(audio.path);
        storedURL = audio.path;
    } else {
        const QString wanted =
            takeFileName(*found, audio.context ? std::optional<QString>(audio.context->clipName) : std::nullopt);
        const auto stored = storeLineAudio(audio.path, AudioKind::Generated, wanted, noteWhileStoring(audio));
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
