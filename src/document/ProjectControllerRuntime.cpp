// Per-line runtime state, its per-line signals, and waveform extraction.

#include "document/ProjectController.h"

#include "platform/system/Background.h"
#include "platform/files/FileSystem.h"

#include <algorithm>
#include <utility>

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
    // A line without a signal has nobody following it (the first read
    // makes one), so none is made here: opening a project sets the state of
    // every line.
    if (LineRuntimeSignal *signal = lineRuntimeSignals_.value(lineId))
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
    if (!generating)
        state.uploadProgress.reset();
    setRuntimeState(state, lineId);
}

void ProjectController::setGenerationUploadProgress(const std::optional<double> &progress, const QUuid &lineId)
{
    std::optional<LineRuntimeState> state = runtimeState(lineId);
    if (!state || !state->isGenerating)
        return;
    state->uploadProgress = progress;
    setRuntimeState(state, lineId);
}

void ProjectController::setGenerationFailure(const std::optional<LineGenerationFailure> &failure,
                                             const QUuid &lineId)
{
    std::optional<LineRuntimeState> state = runtimeState(lineId);
    if (!state && !failure)
        return;
    LineRuntimeState changed = state.value_or(LineRuntimeState{});
    changed.generationFailure = failure;
    setRuntimeState(changed, lineId);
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

// The file the views show: the one the runtime recorded, else the active
// one's when a regular file is there.
std::optional<QString> ProjectController::resolvedAudio(const ProjectLine &line, WaveformKind kind) const
{
    if (const auto state = lineRuntimeStates_.constFind(line.lineId()); state != lineRuntimeStates_.cend()) {
        const std::optional<QString> &recorded =
            kind == WaveformKind::Generated ? state->generatedAudioURL : state->directionAudioURL;
        if (recorded)
            return recorded;
    }
    return activeAudioFile(line, kind);
}

// The file the line's active take (or recording) names, when a regular
// file is there.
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

// The stored name of the line's active take (or recording).
std::optional<QString> ProjectController::activeStoredName(const ProjectLine &line, WaveformKind kind)
{
    if (kind == WaveformKind::Generated) {
        if (const auto take = line.activeTake())
            return take->filename;
    } else if (const auto source = line.activeSource()) {
        return source->filename;
    }
    return std::nullopt;
}

// The file the line's audio of that kind is read from: the one its
// runtime state recorded (`recorded` set), else the one its active take
// (or recording) names, whether or not anything is there.
// `storedName` is set to the name resolved (none for a recorded file).
std::optional<QString> ProjectController::audioPathToRead(const ProjectLine &line, WaveformKind kind,
                                                         std::optional<QString> *storedName) const
{
    if (storedName)
        storedName->reset();
    if (const auto state = lineRuntimeStates_.constFind(line.lineId()); state != lineRuntimeStates_.cend()) {
        const std::optional<QString> &url =
            kind == WaveformKind::Generated ? state->generatedAudioURL : state->directionAudioURL;
        if (url)
            return url;
    }
    std::optional<QString> name = activeStoredName(line, kind);
    if (!name)
        return std::nullopt;
    std::optional<QString> path =
        containedAudioPath(*name, kind == WaveformKind::Generated ? AudioKind::Generated : AudioKind::SourceRecording);
    if (storedName)
        *storedName = std::move(name);
    return path;
}

void ProjectController::refreshRuntimeStates()
{
    // Opening a project queues a job for nearly every line, and each result
    // gives its line a state: room made once spares the maps growing through
    // every size.
    waveformExtractionTasks_.reserve(waveformExtractionTasks_.size() + project_.lines.size());
    if (lineRuntimeStates_.isEmpty())
        lineRuntimeStates_.reserve(project_.lines.size());
    // Handed over a few thousand at a time, so that the pool reads while the
    // rest are made.
    constexpr qsizetype handOver = 4096;
    QList<WaveformExtractionQueue::Job> jobs;
    jobs.reserve(std::min(handOver, 2 * project_.lines.size()));
    for (const ProjectLine &line : std::as_const(project_.lines)) {
        if (line.activeTake()) {
            if (auto job = waveformJob(line, WaveformKind::Generated))
                jobs.append(std::move(*job));
        }
        if (line.activeSource()) {
            if (auto job = waveformJob(line, WaveformKind::SourceRecording))
                jobs.append(std::move(*job));
        }
        if (jobs.size() >= handOver) {
            waveformQueue_->add(std::exchange(jobs, {}), false);
            jobs.reserve(handOver);
        }
    }
    waveformQueue_->add(std::move(jobs), false);
}

QSet<WaveformExtractionKey> ProjectController::failedWaveformExtractions() const
{
    QSet<WaveformExtractionKey> keys;
    for (auto failed = failedWaveformExtractions_.cbegin(); failed != failedWaveformExtractions_.cend(); ++failed)
        keys.insert(failed.key());
    return keys;
}

// The job for the line's audio of that kind, if one is to be read.
std::optional<WaveformExtractionQueue::Job> ProjectController::waveformJob(const ProjectLine &line, WaveformKind kind)
{
    const WaveformExtractionKey key{line.lineId(), kind};
    if (waveformExtractionTasks_.contains(key))
        return std::nullopt;
    std::optional<QString> storedName;
    std::optional<QString> path = audioPathToRead(line, kind, &storedName);
    if (!path)
        return std::nullopt;
    // A file that gave no bars is read once; other audio of the line (after
    // an undo, say) is still tried.
    if (const auto failed = failedWaveformExtractions_.constFind(key);
        failed != failedWaveformExtractions_.cend() && failed.value() == *path)
        return std::nullopt;
    const bool recorded = !storedName;
    waveformExtractionTasks_.insert(key, WaveformTask{*path, std::move(storedName), projectFolderVersion_});
    return WaveformExtractionQueue::Job{key, std::move(*path), recorded};
}

void ProjectController::startWaveformExtraction(const QUuid &lineId, WaveformKind kind)
{
    const WaveformExtractionKey key{lineId, kind};
    if (waveformExtractionTasks_.contains(key)) {
        // Queued by the opening, say, and now shown.
        waveformQueue_->hurry(key);
        return;
    }
    const auto position = positionOfLine(lineId);
    if (!position)
        return;
    if (auto job = waveformJob(project_.lines.at(*position), kind))
        waveformQueue_->add({std::move(*job)}, true);
}

void ProjectController::finishWaveformExtractions(const QList<WaveformExtractionQueue::Result> &results)
{
    // Opening a project gives most lines a state, in few deliveries.
    lineRuntimeStates_.reserve(lineRuntimeStates_.size() + results.size());
    for (const WaveformExtractionQueue::Result &result : results)
        finishWaveformExtraction(result);
}

void ProjectController::finishWaveformExtraction(const WaveformExtractionQueue::Result &result)
{
    const WaveformExtractionKey &key = result.key;
    const auto found = waveformExtractionTasks_.constFind(key);
    if (found == waveformExtractionTasks_.cend() || found->path != result.path)
        return; // left over from before the tasks were queued again (Save As)
    const WaveformTask task = found.value();
    waveformExtractionTasks_.erase(found);
    if (!result.found)
        return; // nothing there to show; nothing failed either
    const auto position = positionOfLine(key.lineId);
    if (!position)
        return;
    const ProjectLine &line = project_.lines.at(*position);
    // The line's file now: a recorded one wins; the same stored name in the
    // same folder is the same file, without resolving it again (a delivery
    // carries the results of many lines).
    std::optional<QString> current;
    const auto old = lineRuntimeStates_.constFind(key.lineId);
    const std::optional<QString> recorded = old == lineRuntimeStates_.cend() ? std::nullopt
        : key.kind == WaveformKind::Generated                               ? old->generatedAudioURL
                                                                            : old->directionAudioURL;
    if (recorded)
        current = recorded;
    else if (task.storedName && task.folderVersion == projectFolderVersion_
             && activeStoredName(line, key.kind) == task.storedName)
        current = task.path;
    else
        current = audioPathToRead(line, key.kind);
    if (current != result.path) {
        // The line's audio changed meanwhile: these bars are stale.
        if (current)
            startWaveformExtraction(key.lineId, key.kind);
        return;
    }
    if (result.bars.isEmpty()) {
        failedWaveformExtractions_.insert(key, result.path);
        return;
    }
    failedWaveformExtractions_.remove(key);
    const bool first = old == lineRuntimeStates_.cend();
    LineRuntimeState state = first ? LineRuntimeState{} : old.value();
    if (key.kind == WaveformKind::Generated) {
        state.generatedAudioURL = result.path;
        state.waveformSamples = result.bars;
    } else {
        state.directionAudioURL = result.path;
        state.directionWaveformSamples = result.bars;
    }
    if (!first) {
        setRuntimeState(state, key.lineId);
        return;
    }
    // Most lines on opening: a new state, put in without looking for it again.
    lineRuntimeStates_.emplace(key.lineId, std::move(state));
    raiseSignal(key.lineId);
}

} // namespace quillora
