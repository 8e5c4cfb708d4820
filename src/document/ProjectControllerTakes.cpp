// Generated takes: storing a generation's audio in the project folder as a
// line's new active take, switching takes, and taking audio out of use.

#include "document/ProjectController.h"

#include "document/UniqueFileName.h"
#include "model/ProjectStore.h"
#include "model/SafeFileName.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/StandardLocations.h"
#include "platform/UuidText.h"

#include <algorithm>

namespace quillora {

namespace {

QString lastPathComponent(const QString &path)
{
    const QString clean = FileSystem::standardizedPath(path);
    return clean.sliced(clean.lastIndexOf(u'/') + 1);
}

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

QString ProjectController::takeFileName(const ProjectLine &line, const std::optional<QString> &clip) const
{
    const QString base = clip ? *clip : clipName(line);
    const QString hex = uuidText(QUuid::createUuid()).first(4).toLower();
    return base + QStringLiteral(" - take ") + QString::number(line.takes().size() + 1) + QStringLiteral(" - ") + hex
        + QStringLiteral(".wav");
}

Result<QString, AudioFileImportError> ProjectController::importAudioFile(const QString &source, AudioKind kind,
                                                                         const QString &preferredName)
{
    const auto fail = [](auto error) { return failure(AudioFileImportError{std::move(error)}); };
    if (!isBackedByFolder())
        return lastPathComponent(source);
    if (!FileSystem::exists(source))
        return fail(ProjectControllerError::audioSourceMissing(source));
    const std::optional<QString> folder = audioFolderURL(kind);
    const std::optional<QString> projectFolder = projectFolderURL();
    if (!folder || !projectFolder)
        return fail(ProjectControllerError::audioFolderUnavailable(kind));

    // Whether a file there would stay inside the project is known before any
    // folder is made: a linked "Audio Files" must not get a folder made
    // through it either.
    const auto contained = [&](const QString &name) {
        const std::optional<QString> candidate = ProjectStore::safeFileURL(name, *folder);
        return candidate && ProjectStore::containedMediaURL(*candidate, *folder, *projectFolder);
    };
    const QString wanted = safeFileName(preferredName).isEmpty() ? QStringLiteral("audio.wav") : safeFileName(preferredName);
    if (!contained(wanted))
        return fail(ProjectControllerError::mediaFolderLinked(*folder));
    if (auto created = FileSystem::createFolder(*folder, true); !created)
        return fail(created.error());

    const QString name = uniqueFileName(preferredName, *folder);
    if (!contained(name))
        return fail(ProjectControllerError::mediaFolderLinked(*folder));
    if (auto copied = copyFileDurably(source, childPath(*folder, name)); !copied)
        return fail(copied.error());

    // The speech client's and the recorder's working files are moved in
    // effect; files the user keeps elsewhere are only copied.
    if (FileSystem::parentFolder(source) == FileSystem::standardizedPath(StandardLocations::cachesFolder()))
        (void)FileSystem::removeFile(source);
    return name;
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

    StoreUndoSnapshot before = captureUndoSnapshot();
    const QString actionName = found->takes().isEmpty() ? QStringLiteral("Generate") : QStringLiteral("Regenerate");

    QString fileName;
    QString storedURL;
    if (!isBackedByFolder()) {
        fileName = lastPathComponent(*audioURL);
        storedURL = *audioURL;
    } else {
        const QString wanted =
            takeFileName(*found, context ? std::optional<QString>(context->clipName) : std::nullopt);
        Result<QString, AudioFileImportError> imported = importAudioFile(*audioURL, AudioKind::Generated, wanted);
        const std::optional<QString> folder = audioFolderURL(AudioKind::Generated);
        if (imported && !folder)
            imported = failure(AudioFileImportError{ProjectControllerError::audioFolderUnavailable(AudioKind::Generated)});
        if (!imported) {
            setSpotError(QStringLiteral("Audio import failed: ") + imported.error().description());
            return false;
        }
        fileName = *imported;
        storedURL = childPath(*folder, fileName);
    }

    showGeneratedAudio(lineId, storedURL);

    Take take;
    take.id = QUuid::createUuid();
    take.filename = fileName;
    take.generatedAt = clock_.now();
    take.voiceId = *voiceId;
    take.presetId = context && context->presetId ? context->presetId : found->presetId();
    take.settingsSnapshot = context ? context->settings : found->effectiveSettings(project_);
    take.characterCount = context ? context->characterCount : characterCount;
    updateLine(lineId, [&](ProjectLine &changed) {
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
