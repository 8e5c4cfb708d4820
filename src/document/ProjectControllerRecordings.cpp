// Direction recordings while they run, and those that writing cut short:
// nothing that was recorded is lost to a window closing, the application
// quitting or the line being deleted meanwhile.

#include "document/ProjectController.h"

#include "platform/files/FileSystem.h"

#include <algorithm>

namespace quillora {

quint64 ProjectController::recordingStarted(const QUuid &lineId, RecordingEnd end)
{
    const quint64 key = ++nextRecordingKey_;
    recordingsUnderWay_.emplace(key, RecordingUnderWay{lineId, std::move(end)});
    return key;
}

void ProjectController::recordingFileBegan(quint64 key, const QString &path)
{
    const auto found = recordingsUnderWay_.find(key);
    if (found == recordingsUnderWay_.end())
        return;
    const std::optional<int> unnoted = noteAudioUnderWay(
        UnstoredAudio{found->second.lineId, AudioKind::SourceRecording, path, std::nullopt, 0, 0, nullptr, QString()});
    if (unnoted)
        tellAudioNotProtected(tr("Recording Not Protected"),
                              tr("Quillora couldn't keep a note of the recording under way."), *unnoted);
}

void ProjectController::recordingEnded(quint64 key)
{
    recordingsUnderWay_.erase(key);
}

void ProjectController::finishRecordingsUnderWay()
{
    if (hasRecordingsToEnd())
        endRecordings([](const QUuid &) { return true; }, true);
}

void ProjectController::endRecordingsOfLeavingLines(const QSet<QUuid> &lines)
{
    if (hasRecordingsToEnd() && !lines.isEmpty())
        endRecordings([&lines](const QUuid &lineId) { return lines.contains(lineId); }, false);
}

// Ends the recordings (under way, or cut short and waiting for an
// answer) of the lines `of` picks and attaches each to its line: as an
// undo step of its own, or with none when the lines are about to leave
// the document, so that the step that removes them brings them back
// with their recordings.
void ProjectController::endRecordings(const std::function<bool(const QUuid &)> &of, bool ownStep)
{
    // Taken out before they are ended: ending one may let its row end its
    // registration, or start another.
    QList<RecordingUnderWay> ending;
    for (auto entry = recordingsUnderWay_.begin(); entry != recordingsUnderWay_.end();) {
        if (of(entry->second.lineId)) {
            ending.append(std::move(entry->second));
            entry = recordingsUnderWay_.erase(entry);
        } else {
            ++entry;
        }
    }
    QList<InterruptedRecording> kept;
    interruptedRecordings_.removeIf([&](const InterruptedRecording &waiting) {
        if (!of(waiting.lineId))
            return false;
        kept.append(waiting);
        return true;
    });
    if (!kept.isEmpty())
        emit interruptedRecordingsChanged();

    for (const InterruptedRecording &recording : std::as_const(kept))
        attachRecording(recording.lineId, recording.path, recording.durationSeconds, ownStep);
    for (const RecordingUnderWay &recording : std::as_const(ending)) {
        if (!recording.end)
            continue;
        if (const std::optional<EndedRecording> ended = recording.end())
            attachRecording(recording.lineId, ended->path, ended->durationSeconds, ownStep);
    }
}

void ProjectController::offerInterruptedRecording(const QUuid &lineId, const QString &path, double durationSeconds,
                                                  const QString &reason)
{
    interruptedRecordings_.append(
        InterruptedRecording{++nextInterruptedRecording_, lineId, path, durationSeconds, reason});
    emit interruptedRecordingsChanged();
}

void ProjectController::answerInterruptedRecording(quint64 id, bool keep)
{
    const auto found = std::find_if(interruptedRecordings_.cbegin(), interruptedRecordings_.cend(),
                                    [id](const InterruptedRecording &waiting) { return waiting.id == id; });
    if (found == interruptedRecordings_.cend())
        return;
    const InterruptedRecording answered = *found;
    interruptedRecordings_.removeAt(found - interruptedRecordings_.cbegin());
    emit interruptedRecordingsChanged();
    if (keep)
        attachRecording(answered.lineId, answered.path, answered.durationSeconds, true);
    else {
        (void)FileSystem::removeFile(answered.path);
        forgetAudioNote(answered.path);
    }
}

} // namespace quillora
