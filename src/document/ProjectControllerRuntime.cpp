// Per-line runtime state, its per-line signals, and waveform extraction.

#include "document/ProjectController.h"

#include "platform/Background.h"
#include "platform/FileSystem.h"

namespace quillora {

LineRuntimeSignal *ProjectController::runtimeSignal(const QUuid &lineId)
{
    LineRuntimeSignal *&signal = lineRuntimeSignals_[lineId];
    if (!signal)
        signal = new LineRuntimeSignal(this);
    return signal;
}

std::optional<LineRuntimeState> ProjectController::runtimeState(const QUuid &lineId)
{
    runtimeSignal(lineId);
    const auto found = lineRuntimeStates_.constFind(lineId);
    if (found == lineRuntimeStates_.cend())
        return std::nullopt;
    return found.value();
}

void ProjectController::raiseSignal(const QUuid &lineId)
{
    LineRuntimeSignal *signal = runtimeSignal(lineId);
    signal->setVersion(signal->version() + 1);
}

void ProjectController::retireSignal(const QUuid &lineId)
{
    LineRuntimeSignal *signal = lineRuntimeSignals_.take(lineId);
    if (!signal)
        return;
    emit signal->retired();
    // Observers may be inside a notification of this very signal.
    signal->deleteLater();
}

void ProjectController::setRuntimeState(const std::optional<LineRuntimeState> &state, const QUuid &lineId)
{
    const auto old = lineRuntimeStates_.constFind(lineId);
    const bool hadState = old != lineRuntimeStates_.cend();
    if (!state && !hadState)
        return;
    if (state && hadState && old.value() == *state)
        return;
    if (state)
        lineRuntimeStates_.insert(lineId, *state);
    else
        lineRuntimeStates_.remove(lineId);
    raiseSignal(lineId);
    if (!state)
        retireSignal(lineId);
}

void ProjectController::setLineRuntime(const LineRuntimeMap &runtime)
{
    if (runtime.isSharedWith(lineRuntimeStates_))
        return;
    QList<QUuid> changed;
    for (auto old = lineRuntimeStates_.cbegin(); old != lineRuntimeStates_.cend(); ++old) {
        const auto fresh = runtime.constFind(old.key());
        if (fresh == runtime.cend() || !(fresh.value() == old.value()))
            changed.append(old.key());
    }
    for (auto fresh = runtime.cbegin(); fresh != runtime.cend(); ++fresh) {
        if (!lineRuntimeStates_.contains(fresh.key()))
            changed.append(fresh.key());
    }
    lineRuntimeStates_ = runtime;
    for (const QUuid &id : std::as_const(changed)) {
        raiseSignal(id);
        if (!runtime.contains(id))
            retireSignal(id);
    }
}

void ProjectController::setGenerating(bool generating, const QUuid &lineId)
{
    LineRuntimeState state = runtimeState(lineId).value_or(LineRuntimeState{});
    state.isGenerating = generating;
    setRuntimeState(state, lineId);
}

std::optional<QString> ProjectController::generatedAudioURL(const ProjectLine &line)
{
    runtimeSignal(line.lineId()); // a view that reads this follows the line's state
    return resolvedAudio(line, WaveformKind::Generated);
}

std::optional<QString> ProjectController::directionAudioURL(const ProjectLine &line)
{
    runtimeSignal(line.lineId());
    return resolvedAudio(line, WaveformKind::SourceRecording);
}

std::optional<QString> ProjectController::resolvedAudio(const ProjectLine &line, WaveformKind kind, bool *exists)
{
    // As generatedAudioURL and directionAudioURL, without making the line's
    // signal (nothing observes it for this) and telling whether the file was
    // found on disk, so that it is not looked for twice.
    if (exists)
        *exists = false;
    if (const auto state = lineRuntimeStates_.constFind(line.lineId()); state != lineRuntimeStates_.cend()) {
        const std::optional<QString> &recorded =
            kind == WaveformKind::Generated ? state->generatedAudioURL : state->directionAudioURL;
        if (recorded)
            return recorded;
    }
    const std::optional<QString> url = activeAudioFile(line, kind);
    if (url && exists)
        *exists = true;
    return url;
}

std::optional<QString> ProjectController::activeAudioFile(const ProjectLine &line, WaveformKind kind) const
{
    // One look at the file: resolving the name already examines it.
    std::optional<QString> url;
    bool found = false;
    if (kind == WaveformKind::Generated) {
        if (const auto take = line.activeTake())
            url = containedAudioFile(take->filename, AudioKind::Generated, &found);
    } else if (const auto source = line.activeSource()) {
        url = containedAudioFile(source->filename, AudioKind::SourceRecording, &found);
    }
    return found ? url : std::nullopt;
}

void ProjectController::refreshRuntimeStates()
{
    const QList<ProjectLine> lines = project_.lines;
    for (const ProjectLine &line : lines) {
        if (line.activeTake())
            startWaveformExtraction(line.lineId(), WaveformKind::Generated);
        if (line.activeSource())
            startWaveformExtraction(line.lineId(), WaveformKind::SourceRecording);
    }
}

QSet<WaveformExtractionKey> ProjectController::failedWaveformExtractions() const
{
    QSet<WaveformExtractionKey> keys;
    for (auto failed = failedWaveformExtractions_.cbegin(); failed != failedWaveformExtractions_.cend(); ++failed)
        keys.insert(failed.key());
    return keys;
}

void ProjectController::startWaveformExtraction(const QUuid &lineId, WaveformKind kind)
{
    const WaveformExtractionKey key{lineId, kind};
    if (waveformExtractionTasks_.contains(key))
        return;
    const std::optional<ProjectLine> found = line(lineId);
    if (!found)
        return;
    bool exists = false;
    const std::optional<QString> url = resolvedAudio(*found, kind, &exists);
    if (!url || (!exists && !FileSystem::exists(*url)))
        return;
    // A file that gave no bars is read once; other audio of the line (after
    // an undo, say) is still tried.
    if (const auto failed = failedWaveformExtractions_.constFind(key);
        failed != failedWaveformExtractions_.cend() && failed.value() == *url)
        return;
    waveformExtractionTasks_.insert(key);
    // The work has only the path and the extractor; the result comes back
    // here only while the controller lives.
    runInBackground(
        this, BackgroundPriority::Utility,
        [extractor = waveformExtractor_, path = *url] { return extractor(path, waveformBarCount); },
        [this, key, path = *url](QList<float> bars) { finishWaveformExtraction(key, path, bars); });
}

void ProjectController::finishWaveformExtraction(const WaveformExtractionKey &key, const QString &path,
                                                 const QList<float> &bars)
{
    waveformExtractionTasks_.remove(key);
    const std::optional<ProjectLine> found = line(key.lineId);
    if (!found)
        return;
    const std::optional<QString> current = resolvedAudio(*found, key.kind);
    if (current != path) {
        // The line's audio changed meanwhile: these bars are stale.
        if (current)
            startWaveformExtraction(key.lineId, key.kind);
        return;
    }
    if (bars.isEmpty()) {
        failedWaveformExtractions_.insert(key, path);
        return;
    }
    failedWaveformExtractions_.remove(key);
    LineRuntimeState state = runtimeState(key.lineId).value_or(LineRuntimeState{});
    if (key.kind == WaveformKind::Generated) {
        state.generatedAudioURL = path;
        state.waveformSamples = bars;
    } else {
        state.directionAudioURL = path;
        state.directionWaveformSamples = bars;
    }
    setRuntimeState(state, key.lineId);
}

} // namespace quillora
