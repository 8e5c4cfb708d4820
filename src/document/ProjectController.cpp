#include "document/ProjectController.h"

#include "document/LineGenerationQueue.h"
#include "document/WaveformExtraction.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "service/ElevenLabsService.h"
#include "tags/CustomTagFileWatcher.h"
#include "tags/CustomTagStore.h"

#include <QPointer>

#include <algorithm>

namespace quillora {

namespace {

// The date a text field was never clicked at.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

ProjectController::ProjectController(Project project, std::optional<QString> projectURL, Clock &clock,
                                     WaveformExtractor extractor, QObject *parent)
    : ProjectControllerSignals(parent), clock_(clock), undoManager_(new UndoManager(this)), project_(std::move(project)),
      textFieldLastClickedAt_(distantPast()),
      waveformQueue_(std::make_unique<WaveformExtractionQueue>(
          this, extractor ? std::move(extractor) : WaveformExtractor(extractWaveform), waveformBarCount,
          [this](const QList<WaveformExtractionQueue::Result> &results) { finishWaveformExtractions(results); }))
{
    setProjectURL(projectURL);
    loadInitialState();
}

ProjectController::~ProjectController()
{
    // The queues stop as this goes (their pipelines follow its end), and
    // tell nobody then.
    for (const QPointer<LineGenerationQueue> &queue : std::as_const(generationQueues_))
        if (queue)
            QObject::disconnect(queue, nullptr, this, nullptr);
    releaseStitchedDrag();
    // An ordinary end (the window closed, its changes saved or given up):
    // only a crash leaves audio under way to be offered at the next opening.
    // A take still on its way into the project has no line to be on now,
    // and its note leaves it to be offered.
    for (auto noted = audioNotes_.cbegin(); noted != audioNotes_.cend(); ++noted) {
        const bool beingStored =
            std::any_of(takesBeingStored_.cbegin(), takesBeingStored_.cend(),
                        [&](const auto &store) { return store->note == noted->disk; });
        if (!beingStored)
            removeAudioNoteInTurn(*noted);
    }
    // An ordinary end leaves nothing of this controller on its disk lane:
    // its notes are gone, and the file operations its work goes through
    // need not outlive it.
    diskLane_->drain();
}

void ProjectController::setFileOperations(FileOperations &operations)
{
    if (fileOperations_ != &operations)
        diskLane_->drain();
    fileOperations_ = &operations;
}

// ---- Observed state

void ProjectController::setProject(const Project &project)
{
    changeProject([&](Project &stored) { stored = project; });
}

void ProjectController::setProjectURL(const std::optional<QString> &projectURL)
{
    if (assign(projectURL_, projectURL, &ProjectController::projectURLChanged)) {
        projectFolderOfTurn_.reset();
        mediaFolderChecks_[0].reset();
        mediaFolderChecks_[1].reset();
        ++projectFolderVersion_;
    }
}

void ProjectController::setHasUnsavedChanges(bool value)
{
    assign(hasUnsavedChanges_, value, &ProjectController::hasUnsavedChangesChanged);
}

void ProjectController::setUndoStateVersion(qint64 value)
{
    assign(undoStateVersion_, value, &ProjectController::undoStateVersionChanged);
}

void ProjectController::setTypingFlushVersion(qint64 version)
{
    assign(typingFlushVersion_, version, &ProjectController::typingFlushVersionChanged);
}

void ProjectController::setTextFieldLastClickedAt(const QDateTime &at)
{
    assign(textFieldLastClickedAt_, at, &ProjectController::textFieldLastClickedAtChanged);
}

void ProjectController::setTextSelectionRange(const std::optional<TextRange> &range)
{
    assign(textSelectionRange_, range, &ProjectController::textSelectionRangeChanged);
}

void ProjectController::setLastNonEmptySelection(const std::optional<TextRange> &range)
{
    assign(lastNonEmptySelection_, range, &ProjectController::lastNonEmptySelectionChanged);
}

void ProjectController::setSpotError(const std::optional<QString> &text)
{
    assign(spotError_, text, &ProjectController::spotErrorChanged);
}

void ProjectController::setExportError(const std::optional<QString> &text)
{
    assign(exportError_, text, &ProjectController::exportErrorChanged);
}

void ProjectController::setTagToolbarExpanded(bool expanded)
{
    assign(tagToolbarExpanded_, expanded, &ProjectController::tagToolbarExpandedChanged);
}

void ProjectController::setInspectorVisible(bool visible)
{
    assign(inspectorVisible_, visible, &ProjectController::inspectorVisibleChanged);
}

void ProjectController::setPronunciationDictionaryId(const std::optional<QString> &id)
{
    assign(pronunciationDictionaryId_, id, &ProjectController::pronunciationDictionaryIdChanged);
}

void ProjectController::setPronunciationDictionaryVersionId(const std::optional<QString> &id)
{
    assign(pronunciationDictionaryVersionId_, id, &ProjectController::pronunciationDictionaryVersionIdChanged);
}

void ProjectController::setPronunciationDirty(bool dirty)
{
    assign(pronunciationDirty_, dirty, &ProjectController::pronunciationDirtyChanged);
}

void ProjectController::setCustomTags(const QList<CustomTag> &tags)
{
    assign(customTags_, tags, &ProjectController::customTagsChanged);
}

void ProjectController::setTagClassificationVersion(qint64 version)
{
    assign(tagClassificationVersion_, version, &ProjectController::tagClassificationVersionChanged);
}

void ProjectController::setPendingTagCategoryDialog(const std::optional<TagCategoryDialogRequest> &request)
{
    assign(pendingTagCategoryDialog_, request, &ProjectController::pendingTagCategoryDialogChanged);
    if (!pendingTagCategoryDialog_)
        askNextTagCategoryQuestion();
}

void ProjectController::setPendingTagClassificationKeys(const QSet<QString> &keys)
{
    assign(pendingTagClassificationKeys_, keys, &ProjectController::pendingTagClassificationKeysChanged);
}

void ProjectController::setNextColorIndex(qint64 index)
{
    assign(nextColorIndex_, index, &ProjectController::nextColorIndexChanged);
}

// ---- Folder, dirty flag and recovery

std::optional<QString> ProjectController::projectFolderURL() const
{
    if (projectURL_ && FileSystem::isFolder(*projectURL_))
        return projectURL_;
    return std::nullopt;
}

void ProjectController::markDirty()
{
    setHasUnsavedChanges(true);
    if (recoveryManager_)
        recoveryManager_->scheduleSnapshot();
}

void ProjectController::configureRecovery()
{
    const std::optional<QString> folder = projectFolderURL();
    if (!folder) {
        recoveryManager_.reset();
        emit recoveryManagerChanged();
        return;
    }
    // The manager belongs to this controller and dies with it; the guard
    // keeps a snapshot from ever reading a controller being torn down.
    QPointer<ProjectController> self(this);
    recoveryManager_ = std::make_unique<RecoveryManager>(
        *folder,
        [self]() -> std::optional<Project> {
            if (!self)
                return std::nullopt;
            return self->project_;
        },
        clock_, std::chrono::seconds(2), std::chrono::seconds(20));
    // Its snapshots are written in turn with this controller's notes.
    recoveryManager_->setDiskLane(diskLane_);
    recoveryManager_->projectFileBase = [self]() -> std::optional<FileIdentity> {
        if (!self || !self->projectFileState_)
            return std::nullopt;
        return self->projectFileState_->identity;
    };
    recoveryManager_->protectionChanged = [self] {
        if (self)
            emit self->recoveryProtectionChanged();
    };
    // The snapshot holds the document as it is now: audio stored in it
    // needs its note no longer.
    recoveryManager_->didWriteSnapshot = [self] {
        if (!self)
            return;
        ++self->snapshotsWritten_;
        self->dropAudioNotesHeldByDocument();
    };
    emit recoveryManagerChanged();
    recoveryManager_->beginSession();
}

std::optional<QString> ProjectController::recoveryUnprotectedReason() const
{
    return recoveryManager_ ? recoveryManager_->unprotectedReason() : std::nullopt;
}

void ProjectController::touchModifiedAt()
{
    const QDateTime now = clock_.now();
    changeProject([&](Project &project) { project.modifiedAt = now; });
}

void ProjectController::renumberLines()
{
    changeProject([](Project &project) {
        const auto byOrder = [](const ProjectLine &a, const ProjectLine &b) { return a.order() < b.order(); };
        const QList<ProjectLine> &lines = std::as_const(project.lines);
        if (!std::is_sorted(lines.begin(), lines.end(), byOrder))
            std::stable_sort(project.lines.begin(), project.lines.end(), byOrder);
        // Only lines whose order changes are written, so lines shared with
        // undo snapshots stay shared.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).order() != i)
                project.lines[i].setOrder(i);
        }
    });
}

// ---- Opening

void ProjectController::loadInitialState()
{
    // The lock records the file the project was read from.
    rememberProjectFileState();
    configureRecovery();
    normalizePresets();
    normalizeLines();
    ensureTabs();
    // The custom tags as the file holds them, now and after every change
    // any window or process makes.
    connect(&CustomTagFileWatcher::shared(), &CustomTagFileWatcher::changed, this,
            &ProjectController::reloadCustomTags, Qt::UniqueConnection);
    CustomTagFileWatcher::shared().watch();
    reloadCustomTags();
    if (selectedLineIds_.isEmpty()) {
        const QList<ProjectLine> lines = scriptLines();
        if (!lines.isEmpty())
            setSelectedLineIds({lines.first().lineId()});
    }
    const qint64 colors = ElevenLabsService::voiceColorPalette().size();
    const qint64 remainder = colors > 0 ? qint64(project_.voices.size()) % colors : 0;
    setNextColorIndex(remainder <= 1 ? 1 : remainder);
    setHasUnsavedChanges(false);
    refreshRuntimeStates();
    // After the waveform jobs are queued, so that the pool reads while this
    // lists the audio folders.
    removeLeftoversOfEarlierSessions();
}

void ProjectController::normalizePresets()
{
    if (project_.presets.isEmpty())
        changeProject([](Project &project) { project.presets = {ProjectPreset::defaultPreset()}; });
}

void ProjectController::normalizeLines()
{
    if (project_.lines.isEmpty())
        changeProject([](Project &project) { project.lines = {ProjectLine(0)}; });
    renumberLines();
}

void ProjectController::ensureTabs()
{
    if (project_.tabs.isEmpty()) {
        changeProject([](Project &project) { project.tabs = Project::defaultTabs(project.lines); });
    } else {
        QSet<QUuid> known;
        known.reserve(project_.lines.size());
        for (const ProjectLine &line : std::as_const(project_.lines))
            known.insert(line.lineId());
        // Each line stays in the first tab (and at the first place) that
        // lists it; ids without a line go.
        QSet<QUuid> placed;
        QList<ProjectTab> tabs = project_.tabs;
        for (ProjectTab &tab : tabs) {
            QList<QUuid> kept;
            kept.reserve(tab.lineIds.size());
            for (const QUuid &id : std::as_const(tab.lineIds)) {
                if (known.contains(id) && !placed.contains(id)) {
                    placed.insert(id);
                    kept.append(id);
                }
            }
            tab.lineIds = std::move(kept);
        }
        for (const ProjectLine &line : std::as_const(project_.lines)) {
            if (!placed.contains(line.lineId())) {
                placed.insert(line.lineId());
                tabs.first().lineIds.append(line.lineId());
            }
        }
        changeProject([&](Project &project) { project.tabs = std::move(tabs); });
    }
    const auto active = project_.activeTabId;
    const bool activeExists = active && std::any_of(project_.tabs.cbegin(), project_.tabs.cend(),
                                                    [&](const ProjectTab &tab) { return tab.id == *active; });
    if (!activeExists) {
        const QUuid first = project_.tabs.first().id;
        changeProject([&](Project &project) { project.activeTabId = first; });
    }
}

} // namespace quillora
