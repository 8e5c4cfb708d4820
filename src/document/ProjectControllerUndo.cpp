// Whole-document undo steps and the coalescing of typing into "Typing" steps.

#include "document/ProjectController.h"

#include "model/ProjectStore.h"
#include "platform/files/FileSystem.h"

#include <cstring>

namespace quillora {

namespace {

const QString typingActionName()
{
    return QStringLiteral("Typing");
}

// Opens a group of its own only when the manager does not group by event and
// none is open; answers whether it did.
bool openGroupIfNeeded(UndoManager &manager)
{
    if (manager.groupsByEvent() || manager.groupingLevel() != 0)
        return false;
    manager.beginUndoGrouping();
    return true;
}

// Paths we write are already standardized; only others need the work.
// `prefix` is standardized and ends in "/", so only what follows it can hold
// "." or ".." parts or doubled slashes.
bool liesUnder(const QString &path, const QString &prefix)
{
    // A plain comparison of the units: undo checks every line's paths.
    if (path.size() >= prefix.size()
        && std::memcmp(path.constData(), prefix.constData(), size_t(prefix.size()) * sizeof(QChar)) == 0) {
        bool plain = true;
        QChar previous = u'/';
        for (const QChar c : QStringView(path).sliced(prefix.size())) {
            if (previous == u'/' && (c == u'.' || c == u'/')) {
                plain = false;
                break;
            }
            previous = c;
        }
        if (plain)
            return true;
    }
    return FileSystem::standardizedPath(path).startsWith(prefix);
}

} // namespace

ProjectController::StoreUndoSnapshot ProjectController::captureUndoSnapshot()
{
    flushTypingUndo();
    return StoreUndoSnapshot{project_,
                             project_.tabs,
                             project_.activeTabId,
                             selectedLineIds_,
                             selectionAnchorId_,
                             selectionFocusId_,
                             editingLineId_,
                             textSelectionRange_,
                             lastNonEmptySelection_,
                             nextColorIndex_,
                             lineRuntimeStates_};
}

void ProjectController::runUndoCommand(bool servedByTextEditor)
{
    if (!servedByTextEditor) {
        flushTypingUndo();
        undoManager_->undo();
    }
    setUndoStateVersion(undoStateVersion_ + 1);
}

void ProjectController::runRedoCommand(bool servedByTextEditor)
{
    if (!servedByTextEditor)
        undoManager_->redo();
    setUndoStateVersion(undoStateVersion_ + 1);
}

void ProjectController::registerUndo(StoreUndoSnapshot before, const QString &actionName)
{
    // What the command just wrote is no typing of the user's.
    syncTypingBaselines(false);
    registerSnapshotStep(std::move(before), actionName);
}

void ProjectController::registerSnapshotStep(StoreUndoSnapshot snapshot, const QString &actionName)
{
    UndoManager &manager = *undoManager_;
    const bool opened = openGroupIfNeeded(manager);
    manager.registerUndo(this, [this, snapshot = std::move(snapshot), actionName] {
        performUndo(snapshot, actionName);
    });
    manager.setActionName(actionName);
    if (opened)
        manager.endUndoGrouping();
}

void ProjectController::performUndo(const StoreUndoSnapshot &snapshot, const QString &actionName)
{
    // Lines the step takes away take what they are recording with them, so
    // that going the other way brings it back.
    if (hasRecordingsToEnd()) {
        QSet<QUuid> leaving;
        for (const ProjectLine &line : std::as_const(project_.lines))
            leaving.insert(line.lineId());
        for (const ProjectLine &line : snapshot.project.lines)
            leaving.remove(line.lineId());
        endRecordingsOfLeavingLines(leaving);
    }
    StoreUndoSnapshot present = captureUndoSnapshot();
    restoreUndoSnapshot(snapshot);
    registerSnapshotStep(std::move(present), actionName);
}

void ProjectController::restoreUndoSnapshot(const StoreUndoSnapshot &snapshot)
{
    if (snapshot.project.pronunciations != project_.pronunciations) {
        setPronunciationDirty(true);
        ++pronunciationRevision_;
    }

    // The document's identity is the present one's.
    Project restored = snapshot.project;
    restored.projectId = project_.projectId;
    restored.projectName = project_.projectName;
    setProject(restored);

    setTabs(snapshot.tabs);
    setSelectedTabId(snapshot.selectedTabId);
    setSelectedLineIds(snapshot.selectedLineIds);
    setSelectionAnchorId(snapshot.selectionAnchorId);
    setSelectionFocusId(snapshot.selectionFocusId);
    setEditingLineId(snapshot.editingLineId);
    setTextSelectionRange(snapshot.textSelectionRange);
    setLastNonEmptySelection(snapshot.lastNonEmptySelection);
    setNextColorIndex(snapshot.nextColorIndex);

    // A generation in flight stays marked across undo and redo, with how
    // far its upload is, and so does a line's failed one: both are of the
    // service, not of the document.
    LineRuntimeMap runtime = snapshot.lineRuntime;
    for (auto present = lineRuntimeStates_.cbegin(); present != lineRuntimeStates_.cend(); ++present) {
        const auto restoredState = std::as_const(runtime).constFind(present.key());
        if (restoredState == runtime.cend()) {
            LineRuntimeState fresh;
            fresh.isGenerating = present->isGenerating;
            fresh.uploadProgress = present->uploadProgress;
            fresh.generationFailure = present->generationFailure;
            runtime.insert(present.key(), fresh);
        } else if (restoredState->isGenerating != present->isGenerating
                   || restoredState->uploadProgress != present->uploadProgress
                   || restoredState->generationFailure != present->generationFailure) {
            runtime[present.key()].isGenerating = present->isGenerating;
            runtime[present.key()].uploadProgress = present->uploadProgress;
            runtime[present.key()].generationFailure = present->generationFailure;
        }
    }
    rebaseRuntimeAudioURLs(runtime);
    setLineRuntime(runtime);

    syncTypingBaselines(true);

    std::optional<QUuid> preferred = snapshot.selectionFocusId;
    if (!preferred && !snapshot.selectedLineIds.isEmpty())
        preferred = *snapshot.selectedLineIds.cbegin();
    normalizeSelection(preferred, true);
}

void ProjectController::rebaseRuntimeAudioURLs(LineRuntimeMap &runtime) const
{
    const std::optional<QString> folder = projectFolderURL();
    if (!folder)
        return;
    const QString generatedPrefix = FileSystem::standardizedPath(ProjectStore::generatedAudioFolder(*folder)) + u'/';
    const QString recordingsPrefix = FileSystem::standardizedPath(ProjectStore::recordingsFolder(*folder)) + u'/';
    QList<QUuid> ids = runtime.keys();
    for (const QUuid &id : ids) {
        const LineRuntimeState &state = std::as_const(runtime).find(id).value();
        const bool rebaseGenerated = state.generatedAudioURL && !liesUnder(*state.generatedAudioURL, generatedPrefix);
        const bool rebaseDirection = state.directionAudioURL && !liesUnder(*state.directionAudioURL, recordingsPrefix);
        if (!rebaseGenerated && !rebaseDirection)
            continue;
        LineRuntimeState rebased = state;
        const std::optional<ProjectLine> owner = line(id);
        if (rebaseGenerated)
            rebased.generatedAudioURL = owner ? activeAudioFile(*owner, WaveformKind::Generated) : std::nullopt;
        if (rebaseDirection)
            rebased.directionAudioURL = owner ? activeAudioFile(*owner, WaveformKind::SourceRecording) : std::nullopt;
        runtime.insert(id, rebased);
    }
}

// ---- Typing

void ProjectController::beginTyping(const QUuid &lineId)
{
    if (const auto found = line(lineId))
        typingBaselines_.insert(lineId, found->text());
}

void ProjectController::flushTypingUndo()
{
    const UndoManager &manager = *undoManager_;
    if (manager.isUndoing() || manager.isRedoing() || typingBaselines_.isEmpty())
        return;
    // After a flush every baseline is its line's text (or its line is gone),
    // and a baseline is taken from the text as it is: until the document is
    // written again there is nothing to register. Rows take a baseline on
    // every render, so a long list scrolled through holds thousands.
    if (typingBaselinesFlushedAt_ == projectWrites_)
        return;
    bool registered = false;
    for (auto baseline = typingBaselines_.begin(); baseline != typingBaselines_.end(); ++baseline) {
        const std::optional<qsizetype> position = positionOfLine(baseline.key());
        if (!position)
            continue; // the line is gone; its baseline stays
        const QString &current = project_.lines.at(*position).text();
        if (current == baseline.value())
            continue;
        // The typing is a step of its own, never part of the command whose
        // snapshot flushed it: undo takes back the command first and the
        // typing next, so every text the user saw can be reached again.
        if (!registered)
            undoManager_->endEventGroup();
        registerTypingStep(baseline.key(), baseline.value(), current, typingActionName());
        baseline.value() = current;
        registered = true;
    }
    typingBaselinesFlushedAt_ = projectWrites_;
    if (registered) {
        undoManager_->endEventGroup();
        setTypingFlushVersion(typingFlushVersion_ + 1);
    }
}

void ProjectController::registerTypingStep(const QUuid &lineId, const QString &text, const QString &inverseText,
                                           const QString &actionName)
{
    UndoManager &manager = *undoManager_;
    const bool opened = openGroupIfNeeded(manager);
    manager.registerUndo(this, [this, lineId, text, inverseText, actionName] {
        applyTypingUndo(lineId, text, inverseText, actionName);
    });
    manager.setActionName(actionName);
    if (opened)
        manager.endUndoGrouping();
}

void ProjectController::applyTypingUndo(const QUuid &lineId, const QString &text, const QString &inverseText,
                                        const QString &actionName)
{
    setText(text, lineId);
    typingBaselines_.insert(lineId, text);
    setTypingFlushVersion(typingFlushVersion_ + 1);
    registerTypingStep(lineId, inverseText, text, actionName);
}

void ProjectController::syncTypingBaselines(bool notify)
{
    if (!typingBaselines_.isEmpty()) {
        const QHash<QUuid, qsizetype> positions = positionsOfLines(typingBaselines_.keys());
        for (auto position = positions.cbegin(); position != positions.cend(); ++position)
            typingBaselines_.insert(position.key(), project_.lines.at(*position).text());
    }
    if (notify)
        setTypingFlushVersion(typingFlushVersion_ + 1);
}

} // namespace quillora
