// Generated takes: storing a generation's audio in the project folder as a
// line's new active take, switching takes, and taking audio out of use.

#include "document/ProjectController.h"

#include "platform/files/FileSystem.h"
#include "platform/formats/UuidText.h"
#include "service/ElevenLabsService.h"

#include <algorithm>

namespace quillora {

QString ProjectController::takeFileName(const ProjectLine &line, const std::optional<QString> &clip) const
{
    const QString base = clip ? *clip : clipName(line);
    const QString hex = uuidText(QUuid::createUuid()).first(4).toLower();
    return base + QStringLiteral(" - take ") + QString::number(line.takes().size() + 1) + QStringLiteral(" - ") + hex
        + QStringLiteral(".wav");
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
    const QString actionName = found->takes().isEmpty() ? QStringLiteral("Generate") : QStringLiteral("Regenerate");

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

    showGeneratedAudio(audio.lineId, storedURL);

    Take take;
    take.id = QUuid::createUuid();
    take.filename = fileName;
    take.generatedAt = clock_.now();
    take.voiceId = *voiceId;
    take.presetId = audio.context && audio.context->presetId ? audio.context->presetId : found->presetId();
    take.settingsSnapshot = audio.context ? audio.context->settings : found->effectiveSettings(project_);
    take.characterCount = audio.context ? audio.context->characterCount : audio.characterCount;
    updateLine(audio.lineId, [&](ProjectLine &changed) {
        QList<Take> takes = changed.takes();
        takes.append(take);
        changed.setTakes(takes);
        changed.setActiveTakeId(take.id);
    });
    registerUndo(std::move(before), actionName);
    return true;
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
