#pragma once

#include "audio/AudioImporter.h"
#include "document/AudioFileImportError.h"
#include "document/AudioKind.h"
#include "document/LineRuntimeState.h"
#include "document/ProjectControllerCallbacks.h"
#include "document/ProjectControllerConcatenation.h"
#include "document/ProjectControllerDragOutFiles.h"
#include "document/ProjectControllerError.h"
#include "document/ProjectControllerSaveAsFiles.h"
#include "document/ProjectControllerSignals.h"
#include "document/ProjectControllerState.h"
#include "document/ProjectControllerTemporaryFiles.h"
#include "document/ProjectControllerTypes.h"
#include "document/PronunciationMatcher.h"
#include "document/PronunciationImportError.h"
#include "document/TextRange.h"
#include "document/WaveformExtractionQueue.h"
#include "model/AudioUnderWay.h"
#include "model/CustomTag.h"
#include "model/Project.h"
#include "model/RecoveryManager.h"
#include "model/SpotOutputMode.h"
#include "platform/system/Clock.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileSystem.h"
#include "platform/Result.h"
#include "platform/system/UndoManager.h"
#include "service/ServiceCall.h"
#include "service/UnwrittenAudio.h"
#include "tags/TagCategoryDialogRequest.h"
#include "tags/TagInstance.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillora {

class DAWManager;
class ElevenLabsService;
class ServiceCall;
class ServiceError;
class TagClassifier;
class TagItem;
struct CustomTagStoreError;
struct CustomTagSaveReport;
class FileCopier;

// The state object of one open project, and the one way its document is
// changed. A project window owns one (over the project it opened and its
// folder); the application keeps one more over an empty "Untitled" project
// with no folder. Views read the document and the selection through the
// getters below and call the methods; every getter of observed state has a
// `...Changed()` signal (ProjectControllerSignals.h) that fires only when a
// write changed the value.
// `projectChanged()` is the exception: it fires on every write of the
// document (also of an equal value), and every such write drops the cached
// `scriptLines()`. A view of one line follows that line's runtime state
// through its LineRuntimeSignal (or a LineRuntimeObserver), so a change of
// one line redraws one row.
//
// Every edit follows one pattern: captureUndoSnapshot(), the change through
// the mutators below (which set `modifiedAt` and call markDirty()), then
// registerUndo(before, actionName). Selecting lines is no edit.
//
// GUI thread only. Waveforms are extracted on the utility pool and applied
// back here; a result for a changed file, a deleted line or a destroyed
// controller is dropped.
class ProjectController : public ProjectControllerSignals,
                          public ProjectSaveAsFiles,
                          public ProjectDragOutFiles,
                          public ProjectAudioJoining,
                          public ProjectTemporaryAudio,
                          private ProjectControllerState {
    Q_OBJECT

public:
    using StoreUndoSnapshot = project_controller::StoreUndoSnapshot;

    using WaveformExtractor = project_controller::WaveformExtractor;
    static constexpr int waveformBarCount = 200;

    // `projectURL` is the project folder (none for a project not saved yet).
    // The document is repaired on the way in (presets, lines, tabs, active
    // tab), the first line of the active tab is selected, recovery snapshots
    // are set up when the folder exists, and waveform extraction starts.
    // `clock` drives the recovery snapshots' waits and the edit dates;
    // `extractor` reads waveforms (extractWaveform when none is given).
    explicit ProjectController(Project project, std::optional<QString> projectURL = std::nullopt,
                               Clock &clock = Clock::system(), WaveformExtractor extractor = {},
                               QObject *parent = nullptr);
    ~ProjectController() override;

    // ---- Document and folder
    const Project &project() const { return project_; }
    // Replaces the document (always notifies).
    void setProject(const Project &project);
    const std::optional<QString> &projectURL() const { return projectURL_; }
    // The clock the document's times come from (also the views' click times).
    Clock &clock() const { return clock_; }
    void setProjectURL(const std::optional<QString> &projectURL);
    // projectURL when it names an existing folder (links followed).
    std::optional<QString> projectFolderURL() const;
    bool isBackedByFolder() const { return projectFolderURL().has_value(); }
    RecoveryManager *recoveryManager() const { return recoveryManager_.get(); }
    // Why the unsaved changes have no recovery copy (words for the user), or
    // none; recoveryProtectionChanged() tells each change.
    std::optional<QString> recoveryUnprotectedReason() const;

    bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
    void setHasUnsavedChanges(bool value);
    // Sets hasUnsavedChanges and schedules a recovery snapshot.
    void markDirty();
    // Makes a new recovery manager for the current folder (none without one).
    void configureRecovery();
    // Stable sort of the lines by order, then orders 0..n-1.
    void renumberLines();
    // Mirrors selectedLineIds into project().selection; not an edit.
    void syncProjectSelection();

    // ---- Tabs and lines
    QList<ProjectTab> tabs() const { return project_.tabs; }
    // Stores the tabs; a vanished active tab gives way to the first tab.
    // Sets modifiedAt and marks dirty; registers no undo step.
    void setTabs(const QList<ProjectTab> &tabs);
    std::optional<QUuid> selectedTabId() const { return project_.activeTabId; }
    // Switches the active tab: ends editing (its typing becomes an undo step
    // first), marks dirty, and drops the selection outside the new tab.
    void setSelectedTabId(const std::optional<QUuid> &tabId);
    std::optional<ProjectTab> currentTab() const;
    std::optional<qsizetype> currentTabIndex() const;
    // The active tab's lines in its order (cached until the next write).
    QList<ProjectLine> scriptLines() const;
    // Makes the list the active tab's content: lines left out leave the
    // project unless another tab lists them; new ids are added.
    void setScriptLines(const QList<ProjectLine> &lines);
    // Project lines := the lines of all tabs in tab order, renumbered.
    void rebuildLines(const QHash<QUuid, ProjectLine> &lineMap);
    std::optional<qsizetype> indexOfLine(const QUuid &lineId) const;
    // The first line with the id, whatever tab lists it.
    std::optional<ProjectLine> line(const QUuid &lineId) const;
    // Changes one line in place, renumbers, sets modifiedAt, marks dirty.
    // Nothing happens for an unknown id.
    void updateLine(const QUuid &lineId, const std::function<void(ProjectLine &)> &mutation);
    void setText(const QString &text, const QUuid &lineId);
    void clearActiveTakeId(const QUuid &lineId);
    void clearActiveSourceId(const QUuid &lineId);

    // ---- Undo
    UndoManager &undoManager() { return *undoManager_; }
    // Raised by the application's Undo and Redo commands after each use.
    qint64 undoStateVersion() const { return undoStateVersion_; }
    void setUndoStateVersion(qint64 value);
    // The Undo (Redo) command of a window over this document, whichever
    // window (or sheet) has the keyboard: unless the focused text editor
    // took the command into its own history (`servedByTextEditor`), pending
    // typing becomes its step and the latest step is undone (redone); the
    // undo state version moves on either way.
    void runUndoCommand(bool servedByTextEditor);
    void runRedoCommand(bool servedByTextEditor);
    StoreUndoSnapshot captureUndoSnapshot();
    void registerUndo(StoreUndoSnapshot before, const QString &actionName);
    void performUndo(const StoreUndoSnapshot &snapshot, const QString &actionName);
    void restoreUndoSnapshot(const StoreUndoSnapshot &snapshot);
    // Runtime audio paths outside the current folder's audio folders are
    // re-derived from the lines (absent when the file is not there).
    void rebaseRuntimeAudioURLs(LineRuntimeMap &runtime) const;
    // Typing: a row calls beginTyping when its editor starts a typing run and
    // flushTypingUndo when editing ends; keystrokes go through setText.
    void beginTyping(const QUuid &lineId);
    void flushTypingUndo();
    void syncTypingBaselines(bool notify);
    void applyTypingUndo(const QUuid &lineId, const QString &text, const QString &inverseText,
                         const QString &actionName);
    // Raised whenever typing became undo steps or was put back; a line's text
    // editor clears its own typing history when the value changes.
    qint64 typingFlushVersion() const { return typingFlushVersion_; }

    // ---- Line runtime state and waveforms
    LineRuntimeSignal *runtimeSignal(const QUuid &lineId);
    std::optional<LineRuntimeState> runtimeState(const QUuid &lineId);
    // Stores (or, with none, removes) a line's state; notifies that line only
    // when the state changed.
    void setRuntimeState(const std::optional<LineRuntimeState> &state, const QUuid &lineId);
    const LineRuntimeMap &lineRuntime() const { return lineRuntimeStates_; }
    // Replaces every state; notifies exactly the lines whose state changed.
    void setLineRuntime(const LineRuntimeMap &runtime);
    // Ending a generation also ends its upload progress.
    void setGenerating(bool generating, const QUuid &lineId);
    // The upload progress of a generating line (ignored for a line that is
    // not generating).
    void setGenerationUploadProgress(const std::optional<double> &progress, const QUuid &lineId);
    // Marks the line's last generation as failed, or (none) as no longer so.
    void setGenerationFailure(const std::optional<LineGenerationFailure> &failure, const QUuid &lineId);
    // The state's file when recorded, else the active take's (or recording's)
    // file when it exists.
    std::optional<QString> generatedAudioURL(const ProjectLine &line);
    std::optional<QString> directionAudioURL(const ProjectLine &line);
    // The same answers without following the line (no runtime signal is
    // made for it): for reading lines no view shows, such as measuring the
    // rows of a long list.
    std::optional<QString> audioURLWithoutFollowing(const ProjectLine &line, WaveformKind kind) const;
    // Queues extraction for every line with an active take or recording, in
    // the document's order.
    void refreshRuntimeStates();
    // One extraction in the background, ahead of those queued by opening (a
    // row that shows the line asks), unless one is queued or running for the
    // line and kind, or this very file failed before. A file that is missing
    // when its turn comes is not read and does not count as failed.
    void startWaveformExtraction(const QUuid &lineId, WaveformKind kind);
    using WaveformTask = project_controller::WaveformTask;
    const QHash<WaveformExtractionKey, WaveformTask> &waveformExtractionTasks() const;
    QSet<WaveformExtractionKey> failedWaveformExtractions() const;

    // ---- Selection and editing focus (never edits, never dirty)
    const QSet<QUuid> &selectedLineIds() const { return selectedLineIds_; }
    void setSelectedLineIds(const QSet<QUuid> &lineIds);
    const std::optional<QUuid> &editingLineId() const { return editingLineId_; }
    void setEditingLineId(const std::optional<QUuid> &lineId);
    const std::optional<QUuid> &selectionAnchorId() const { return selectionAnchorId_; }
    void setSelectionAnchorId(const std::optional<QUuid> &lineId);
    const std::optional<QUuid> &selectionFocusId() const { return selectionFocusId_; }
    void setSelectionFocusId(const std::optional<QUuid> &lineId);
    void revalidateSelection();
    void normalizeSelection(const std::optional<QUuid> &preferredLineId, bool selectFirstIfEmpty);
    void selectLine(const QUuid &lineId);          // click
    void toggleLineSelection(const QUuid &lineId); // Shift-click
    void selectNextLine();                         // Down, Tab
    void selectPreviousLine();                     // Up, Shift-Tab
    void extendSelectionDown();                    // Shift-Down
    void extendSelectionUp();                      // Shift-Up
    void selectAnchorToFocusRange();
    void selectAllLines();

    // Text editing state kept for the views.
    const QDateTime &textFieldLastClickedAt() const { return textFieldLastClickedAt_; }
    void setTextFieldLastClickedAt(const QDateTime &at);
    const std::optional<TextRange> &textSelectionRange() const { return textSelectionRange_; }
    void setTextSelectionRange(const std::optional<TextRange> &range);
    const std::optional<TextRange> &lastNonEmptySelection() const { return lastNonEmptySelection_; }
    void setLastNonEmptySelection(const std::optional<TextRange> &range);

    // ---- Audio file locations (absolute paths; never create anything)
    std::optional<QString> audioFolderURL(AudioKind kind) const;
    // The file a stored name resolves to inside its audio folder; none for an
    // unsafe name, a folder reached through a link, or no project folder. The
    // file need not exist.
    std::optional<QString> takeFileURL(const Take &take) const;
    std::optional<QString> sourceRecordingFileURL(const SourceRecording &recording) const;

    // ---- Further observed state for the views
    const std::optional<QString> &spotError() const { return spotError_; }
    void setSpotError(const std::optional<QString> &text);
    // The last export's failure, told apart from spotting's: the editor
    // shows it under its own title and clears it when the alert closes.
    const std::optional<QString> &exportError() const { return exportError_; }
    void setExportError(const std::optional<QString> &text);
    // What export says when a selected line has no audio file to export.
    static QString missingExportAudioText();
    bool tagToolbarExpanded() const { return tagToolbarExpanded_; }
    void setTagToolbarExpanded(bool expanded);
    bool inspectorVisible() const { return inspectorVisible_; }
    void setInspectorVisible(bool visible);
    const std::optional<QString> &pronunciationDictionaryId() const { return pronunciationDictionaryId_; }
    void setPronunciationDictionaryId(const std::optional<QString> &id);
    const std::optional<QString> &pronunciationDictionaryVersionId() const { return pronunciationDictionaryVersionId_; }
    void setPronunciationDictionaryVersionId(const std::optional<QString> &id);
    bool pronunciationDirty() const { return pronunciationDirty_; }
    void setPronunciationDirty(bool dirty);
    qint64 pronunciationRevision() const { return pronunciationRevision_; } // not observed
    const QList<CustomTag> &customTags() const { return customTags_; }
    void setCustomTags(const QList<CustomTag> &tags);
    qint64 tagClassificationVersion() const { return tagClassificationVersion_; }
    void setTagClassificationVersion(qint64 version);
    const std::optional<TagCategoryDialogRequest> &pendingTagCategoryDialog() const { return pendingTagCategoryDialog_; }
    void setPendingTagCategoryDialog(const std::optional<TagCategoryDialogRequest> &request);
    const QSet<QString> &pendingTagClassificationKeys() const { return pendingTagClassificationKeys_; }
    void setPendingTagClassificationKeys(const QSet<QString> &keys);
    qint64 nextColorIndex() const { return nextColorIndex_; }
    void setNextColorIndex(qint64 index);

    // ---- Saving and Save As
    // Writes the project file through a temporary file of this process
    // beside it (flushed, then renamed into place), clears the dirty flag and
    // ends the recovery session's files. projectNotBacked without a folder,
    // projectFolderMissing when the folder it was opened from is gone. Never
    // replaces a file that changed on disk since this controller read or
    // wrote it (projectFileChangedOnDisk: another process or computer saved
    // it; the check and the rename are one step against other Quillora
    // processes, and a save counts only when the file then holds its
    // bytes), nor a read-only one (projectFileReadOnly).
    Outcome<ProjectControllerError> save();
    // What is at a Save As destination and the file work of Save As that
    // needs no controller: ProjectControllerSaveAsFiles.h.
    using SaveAsDestination = project_controller::SaveAsDestination;
    // Copies the project with its audio to `destination` and goes on
    // editing the copy there; answers the folder the controller edits
    // afterwards. The copy is assembled in a hidden staging folder beside
    // the destination, flushed to disk, and only then put in place; any
    // failure removes it and leaves the controller, the open folder and the
    // destination as they were. A Replaceable destination is replaced only
    // with `replaceConfirmed`.
    Result<QString, ProjectControllerError> performSaveAs(const QString &destination, bool replaceConfirmed = false);
    // Points every line's runtime audio at the files of the new folder.
    void rebindAfterSaveAs();
    // The Save As media copy: "Audio Files" and "Imports" whole, then each
    // line's active take and recording from wherever they were resolved,
    // then a check that every referenced file is in the copy. No link is
    // ever copied or followed.
    Outcome<ProjectControllerError> copyProjectMedia(const std::optional<QString> &currentFolder,
                                                     const QString &staging, FileCopier &copier);
    Outcome<ProjectControllerError> copyReferencedMedia(const QString &staging, FileCopier &copier);
    // The file operations saving (and writing the custom tag file) goes
    // through (tests make one fail).
    // Work the disk thread still has of this controller keeps the
    // operations it was posted with, and is done before they change.
    void setFileOperations(FileOperations &operations);

    // ---- Joining audio (class-wide, any thread): ProjectControllerConcatenation.h
    // ---- Temporary audio at launch (class-wide): ProjectControllerTemporaryFiles.h

    // ---- Drag-out of joined audio
    // Prepares the joined file of these files in the background (one per
    // controller); dragURLs answers it once it is there.
    void prepareStitchedDrag(const QStringList &urls);
    std::optional<QString> dragURLs(const QStringList &urls) const;
    void removeStitchedDragFile();
    bool isPreparingStitchedDrag() const { return stitchedDragTask_ != nullptr; }
    // The drag folder and the copies into it: ProjectControllerDragOutFiles.h.
    using DragOutItem = project_controller::DragOutItem;

    // ---- Spotting and export of the selected lines' takes
    // The spot command: the selected lines of the active tab, in script
    // order, go to the window's DAW manager as one clip per line (file and
    // clip name), with the join of their audio into one clip for a
    // continuous spot of several lines (a file of its own, left for the DAW
    // to read until the next launch). Nothing is sent when no line is
    // selected ("No lines selected.") or one has no take ("No generated audio
    // to spot. Generate audio first."); a failed join or spot puts its
    // description into spotError. The join runs in the background; the
    // manager spots its file once it is there, unless the manager is gone.
    void spotSelectedLines(DAWManager &dawManager, SpotOutputMode mode);
    using ExportFileChooser = project_controller::ExportFileChooser;
    using ExportFolderChooser = project_controller::ExportFolderChooser;
    // "Export Audio...": the selected lines' takes as one WAV file (joined
    // unless the spot mode is "individual", which exports one file per line
    // into a folder instead). Failures go to exportError. The choosers are the
    // window's panels (ProjectControllerCallbacks.h), asked on the
    // caller's thread first; the join and the copies then run in the
    // background (they take as long as the audio is), and exportFinished()
    // tells when they have ended. A controller destroyed meanwhile lets them
    // end; the joined file is removed either way.
    void exportConcatenated(const ExportFileChooser &chooseFile, const ExportFolderChooser &chooseFolder);
    using ExportPlan = project_controller::ExportPlan;
    std::optional<ExportPlan> exportPlan();
    void exportClips(const QList<std::pair<ProjectLine, QString>> &clips, const ExportFolderChooser &chooseFolder);

    // ---- Direction audio
    // A finished recording becomes the line's active direction audio
    // (copied into "Audio Files/Recordings"; a recording in the caches
    // folder is moved there), as the step "Record Direction". A failed copy
    // shows "Recording Not Stored" and keeps the file waiting (unstoredAudio).
    // A recording shorter than AudioImporter::minimumDurationSeconds is
    // refused as "Recording Not Stored", and the line keeps what it had.
    void attachDirectionRecording(const std::optional<QString> &recording, const QUuid &lineId,
                                  double durationSeconds);
    // Imports an audio file as the line's direction audio through the
    // importer, switching the line to speech-to-speech ("Import Direction
    // Audio"). The source file is never removed. The conversion runs in the
    // background (its length is the file's); the line changes, as one undo
    // step, only when it has ended. `done` gets the outcome on the
    // controller's thread, never inside the call, and never once the
    // controller is gone (whose conversion's file is then removed). The
    // newest import onto a line wins: an earlier one still running, or one
    // whose line was deleted meanwhile, removes its file, changes nothing and
    // ends in success (there is nothing to tell); so does one onto an
    // unknown line. One that ends after a Save As moved the project removes
    // its file and fails (audioFolderUnavailable).
    using DirectionImportCompletion = project_controller::DirectionImportCompletion;
    void importDirectionAudio(const QUuid &lineId, const QString &source, DirectionImportCompletion done = {});
    // Takes the line's direction audio out of use ("Delete Direction
    // Audio"); no file or recording is removed.
    void deleteDirectionAudio(const QUuid &lineId);

    // ---- Recordings under way (ProjectControllerRecordings.cpp)
    // A row that records a line's direction audio tells the controller, so
    // that what it records is never lost to something else happening
    // meanwhile: a window that closes, the application that quits, the line
    // deleted (and its deletion undone).
    using EndedRecording = project_controller::EndedRecording;
    using RecordingEnd = project_controller::RecordingEnd;
    // Answers the key the row ends its registration with.
    quint64 recordingStarted(const QUuid &lineId, RecordingEnd end);
    // The recording of registration `key` is being written to `path`: it is
    // noted beside the project's recovery files until it is stored (or
    // dropped), so that a crash meanwhile does not lose it.
    void recordingFileBegan(quint64 key, const QString &path);
    void recordingEnded(quint64 key);
    // Before a window closes or the application quits (and so before the
    // save question): every recording under way is stopped and attached to
    // its line ("Record Direction"), and a cut-short recording still waiting
    // for the user's answer is kept.
    void finishRecordingsUnderWay();

    using InterruptedRecording = project_controller::InterruptedRecording;
    void offerInterruptedRecording(const QUuid &lineId, const QString &path, double durationSeconds,
                                   const QString &reason);
    const QList<InterruptedRecording> &interruptedRecordings() const { return interruptedRecordings_; }
    // Keeps the recording as its line's direction audio ("Record
    // Direction"), or removes its file. An answer for a recording no longer
    // waiting (kept meanwhile) changes nothing.
    void answerInterruptedRecording(quint64 id, bool keep);

    // ---- Generation under way (ProjectControllerGenerations.cpp)
    // The queue that generates this project's lines (the window's editor
    // adds its own) tells the controller, so that a window that closes or an
    // application that quits asks before it drops what was asked of the
    // service.
    void addGenerationQueue(LineGenerationQueue &queue);
    using GenerationsUnderWay = project_controller::GenerationsUnderWay;
    GenerationsUnderWay generationsUnderWay() const;
    bool isGenerationUnderWay() const;
    // Drops the lines waiting their turn (nothing was sent for them, so
    // nothing is billed); the line being generated goes on and its take is
    // stored as ever.
    void dropWaitingGenerations();
    // While a question about the lines under way is open, no waiting line
    // is started; the line being generated goes on.
    void holdWaitingGenerations(bool hold);
    // Counts the generations that ended in a failure, so that one waiting
    // for the line under way learns whether its take came.
    void noteGenerationFailed();
    quint64 generationFailures() const { return generationFailures_; }

private:
    // Every write of the document goes through here.
    template <typename Change>
    void changeProject(Change &&change);
    // Stores the value and emits `changed` when it differs; answers whether
    // it did.
    template <typename T>
    bool assign(T &field, const T &value, void (ProjectController::*changed)());

    void loadInitialState();
    void normalizePresets();
    void normalizeLines();
    void ensureTabs();

    std::optional<qsizetype> positionOfLine(const QUuid &lineId) const;
    QHash<QUuid, qsizetype> positionsOfLines(const QList<QUuid> &lineIds) const;
    void touchModifiedAt();
    void rememberProjectFileState();
    static QString legacyTemporaryFile(const QString &projectFile);
    void removeLeftoversOfEarlierSessions();
    // The working files in the project's working folder that no note names.
    void removeUnnamedWorkingAudio(const QString &folder);
    Outcome<ProjectControllerError> checkProjectFileBeforeSaving(const QString &file) const;
    void registerSnapshotStep(StoreUndoSnapshot snapshot, const QString &actionName);
    void registerTypingStep(const QUuid &lineId, const QString &text, const QString &inverseText,
                            const QString &actionName);
    void setTypingFlushVersion(qint64 version);
    void retireSignal(const QUuid &lineId);
    void raiseSignal(const QUuid &lineId);
    std::optional<QString> resolvedAudio(const ProjectLine &line, WaveformKind kind) const;
    std::optional<QString> audioPathToRead(const ProjectLine &line, WaveformKind kind,
                                           std::optional<QString> *storedName = nullptr) const;
    static std::optional<QString> activeStoredName(const ProjectLine &line, WaveformKind kind);
    std::optional<WaveformExtractionQueue::Job> waveformJob(const ProjectLine &line, WaveformKind kind);
    std::optional<QString> activeAudioFile(const ProjectLine &line, WaveformKind kind) const;
    std::optional<QString> containedAudioFile(const QString &storedName, AudioKind kind,
                                              bool *exists = nullptr) const;
    std::optional<QString> containedAudioPath(const QString &storedName, AudioKind kind) const;
    void forgetFolderChecksLater() const;
    void finishWaveformExtractions(const QList<WaveformExtractionQueue::Result> &results);
    void finishWaveformExtraction(const WaveformExtractionQueue::Result &result);
    QSet<QUuid> visibleLineIds() const;
    void moveSelection(qsizetype step);
    void extendSelection(qsizetype step);

    // The rest of its state is in ProjectControllerState.
    Clock &clock_;
    UndoManager *undoManager_;
    Project project_;
    std::unique_ptr<RecoveryManager> recoveryManager_;
    QDateTime textFieldLastClickedAt_;
    // Made in the constructor, before waveform extraction starts.
    std::unique_ptr<WaveformExtractionQueue> waveformQueue_;
    void endRecordings(const std::function<bool(const QUuid &)> &of, bool ownStep);
    void endRecordingsOfLeavingLines(const QSet<QUuid> &lines);
    bool hasRecordingsToEnd() const { return !recordingsUnderWay_.empty() || !interruptedRecordings_.isEmpty(); }
    // `directsLine`: see UnstoredAudio.
    void attachRecording(const QUuid &lineId, const QString &path, double durationSeconds, bool ownStep,
                         bool directsLine = false);
    void refuseShortRecording(const QString &path, double measuredSeconds);

    // ==== Clip names (ProjectControllerClipNames.cpp)
public:
    // The readable base name of a line's audio files and clips: the cast
    // name of its voice, up to four words of its text and its place in its
    // tab ("Narrator - calm Welcome to the.03"); safe as a file name, at
    // most 60 characters, at most 180 UTF-8 bytes before the place.
    QString clipName(const ProjectLine &line) const;
    // The name of several lines joined into one clip: the active tab's name
    // and " - Lines 2-5" (first and last place in that tab), or " - 3 Lines"
    // when not every line was found there once.
    QString clipNameForLines(const QList<ProjectLine> &lines) const;
    // The name a copy of `audioFile` takes after a clip: the clip name, ".",
    // and the file's extension ("wav" when it has none), as exported
    // copies are named.
    static QString clipFileName(const QString &clipName, const QString &audioFile);

    // ==== Generated takes (ProjectControllerTakes.cpp)
public:
    using GenerationRequestContext = project_controller::GenerationRequestContext;

    // "<clip name> - take <n> - <4 hex digits>.wav", n counting the line's
    // takes so far, those on their way into the project included; the clip
    // name is the line's own when none is given.
    QString takeFileName(const ProjectLine &line, const std::optional<QString> &clipName) const;
    // Copies `source` durably into the kind's audio folder under a free name
    // near `preferredName` and answers the stored name. The destination is
    // checked to lie inside the project, through no link, before any folder
    // is made; a source directly in the caches folder (our working files) is
    // moved instead. Without a project folder nothing is copied and the
    // source's own name comes back.
    // `beforeStoring` hears the destination before anything is put there.
    using BeforeStoring = project_controller::BeforeStoring;
    Result<QString, AudioFileImportError> importAudioFile(const QString &source, AudioKind kind,
                                                          const QString &preferredName,
                                                          const BeforeStoring &beforeStoring = {});
    // Stores the file as the line's new active take ("Generate" for its first
    // take, "Regenerate" after), marks the document dirty and extracts the
    // take's waveform. Without a file, a line or a voice, the line's
    // generated audio is cleared instead (no undo step). A failed copy
    // changes nothing, shows "Generation Failed" with "Audio import failed:
    // ..." and keeps the file waiting (unstoredAudio). Answers whether a take
    // was added; `characterCount` counts only without a context.
    bool addGeneratedTake(const QUuid &lineId, const std::optional<QString> &audioURL,
                          const std::optional<GenerationRequestContext> &context, qint64 characterCount = 0);
    // The same for the generation pipeline, without waiting on the disk: a
    // working file in the caches folder is noted under its place in the
    // project and moved there on the disk thread (OrderedDiskWork), in turn
    // after what was asked of it before, and becomes the line's take once
    // moved (meanwhile isGenerationUnderWay holds). A move that fails keeps
    // the file waiting, as addGeneratedTake does; a line deleted meanwhile
    // keeps its take waiting for the deletion's undo. Anything else is
    // stored at once by addGeneratedTake. Answers false only when nothing was
    // taken (no line, voice or file; or kept waiting at once).
    bool addGeneratedTakeInBackground(const QUuid &lineId, const QString &audioURL,
                                      const std::optional<GenerationRequestContext> &context);
    // Waits for the takes being moved into the project and adds them to
    // their lines now: before a window's save question, a quit or a Save As.
    void finishStoringTakes();
    // Where this project's notes, takes and snapshots are written, in order
    // (apart from every other project's).
    OrderedDiskWork::Lane &diskLane() const { return *diskLane_; }
    // The same for a generation the client found no room to convert: on
    // the disk thread it is converted into the caches folder, else into
    // the project's working folder, and moved in; while neither has room
    // it waits (unstoredAudio) as it came, in its reply's file (or, where
    // no file could hold it, in memory). `replyKey`, the reply's note
    // (noteGenerationReply), stays and names it until it is stored.
    bool addGeneratedAudio(const QUuid &lineId, std::shared_ptr<const UnwrittenAudio> audio,
                           const std::optional<GenerationRequestContext> &context, const QString &replyKey = {});
    // Makes one of the line's takes the active one ("Switch Take").
    void switchTake(const QUuid &lineId, const QUuid &takeId);
    // Takes the line's generated audio out of use ("Delete Generated
    // Audio"); its takes and files stay.
    void deleteGeneratedAudio(const QUuid &lineId);

private:
    // A generation's take stored on the disk thread (converted there first
    // when it waits as it came), in turn after what was asked before;
    // `waited`: it was waiting for room. Answers false only when nothing
    // was taken (no line or voice; or kept waiting at once).
    bool storeTakeInBackground(const project_controller::UnstoredAudio &audio, bool report, bool waited);
    // Whether the file is one of our working files (the speech client's or
    // the recorder's): directly in the caches folder, or in the project's
    // working folder.
    bool isWorkingFile(const QString &path) const;
    // The reply file the note under `key` names (noteGenerationReply).
    QString replyFileOf(const QString &key) const;
    // On the disk thread, a take's note says where the take is now: the
    // file it names (`note.file`) flushed first, then the note replaces the
    // last one whole; a reply's files go once it names the audio elsewhere
    // (its conversion). Answers the errno when it could not be written.
    static int rewriteTakeNote(const std::shared_ptr<project_controller::AudioNoteOnDisk> &disk,
                               const QString &folder, const AudioUnderWayNote &note, FileOperations &operations);
    // Adds the stored file as the line's new active take, with its step.
    // The step's snapshot is taken now unless given.
    void addStoredTake(const ProjectLine &line, const QUuid &voiceId, const project_controller::UnstoredAudio &audio,
                       const QString &fileName, const QString &storedURL,
                       std::optional<StoreUndoSnapshot> before = std::nullopt);
    // The takes whose move has run, oldest first, onto their lines.
    void applyStoredTakes();
    void clearGeneratedAudio(const QUuid &lineId);
    void showGeneratedAudio(const QUuid &lineId, const std::optional<QString> &url);

    // ==== Audio waiting for room in the project (ProjectControllerUnstoredAudio.cpp)
public:
    using UnstoredAudio = project_controller::UnstoredAudio;
    const QList<UnstoredAudio> &unstoredAudio() const { return unstoredAudio_; }
    bool hasUnstoredAudio(const QUuid &lineId, AudioKind kind) const;
    bool holdsUnstoredAudio(const QString &path) const;
    // Stores every waiting file, oldest first, each as the step it would
    // have been; shows a failure only when `report` is set. Audio whose
    // file is gone stops waiting; that of a deleted line goes on waiting for
    // the deletion's undo. Answers whether nothing waits.
    bool storeUnstoredAudio(bool report);

    // Audio that a process which ended (a crash, a kill) left noted for
    // this project, answered "Add to Project" (ProjectControllerRecoveredAudio.cpp):
    // each file becomes its line's take or recording, as the step it would
    // have been, and its note this controller's. A line the document lacks
    // (its unsaved changes discarded, the line deleted) is added first, under
    // the note's line id, at the end of the first tab ("Add Line"). A
    // recording's length is what its file holds, its header repaired to
    // say so. Audio the document holds already (a recovered snapshot held
    // it) is not added twice; its note goes. Answers the items whose file
    // had gone meanwhile (their notes go).
    QList<AudioUnderWay::Found> recoverAudioUnderWay(const QList<AudioUnderWay::Found> &found);
    // Replies that a process which ended was receiving, judged as they would
    // have been had it lived: one that came whole (the service said so, or
    // every byte its head declared is in its file) and is the audio asked
    // for stays offered; any other is lost (the caller drops them and says
    // what became of each, by its line). Other audio is offered as it is.
    struct LostReply {
        enum class Why {
            PartCame,    // the reply was still arriving: only part of it had come
            PartKept,    // only part of it was kept in its file (cut short, or no room for the rest)
            NothingCame, // no byte of it had come (the request may or may not have left)
            NotSent,     // the request was never allowed out: nothing was sent
            NotAudio,    // what came was no audio
            NothingKept, // no file of it is there: nothing of it was kept on disk
        };
        AudioUnderWay::Found found;
        Why why = Why::PartCame;
    };
    struct JudgedAudio {
        QList<AudioUnderWay::Found> offered;
        QList<LostReply> lost;
        QList<AudioUnderWay::Found> lostFound() const;
    };
    static JudgedAudio judgeAudioUnderWay(const QList<AudioUnderWay::Found> &found);
    // Whether the document names the noted audio's stored file as a take or
    // recording.
    bool documentHoldsAudio(const AudioUnderWayNote &note) const;
    // How the pipeline keeps a generation's reply for the line from a kill
    // (ElevenLabsService::ReplyKeeping): the client makes the reply's file on
    // this controller's disk lane, and the note written there just before
    // names it for the line, so that a kill finds every byte that came
    // named. `key` stands for the reply from then on. Without a project
    // folder nothing is noted and the client removes its files.
    struct GenerationReplyNote {
        QString key;
        ReplyKeeping keeping;
    };
    GenerationReplyNote noteGenerationReply(const QUuid &lineId, const QString &label,
                                            const std::optional<GenerationRequestContext> &context);
    // The reply noted under `key` became the working file `file` (its note
    // is kept under that file from now on, naming the reply until a write
    // names the file: then the reply's files go), or came to nothing (its
    // note goes, and the reply's files with it).
    void generationReplyConverted(const QString &key, const std::optional<QString> &file);
    // "Don't Save": the changes go, and so do the recovery files, but audio
    // recovered from an ended session that the project file does not hold
    // stays noted for the next opening (answers false when it could not be,
    // and then the recovery files stay).
    bool discardUnsavedChanges();

    using AudioStoreFailure = project_controller::AudioStoreFailure;
    const std::optional<AudioStoreFailure> &audioStoreFailure() const { return audioStoreFailure_; }
    void setAudioStoreFailure(const std::optional<AudioStoreFailure> &failure);

private:
    // A save without their lines is final for the deleted lines' waiting
    // audio: it stops waiting.
    void releaseUnstoredAudioOfDeletedLines();
    // New lines, as one step, for recovered audio whose line is not here.
    void addLinesForRecoveredAudio(const QList<AudioUnderWay::Found> &found);
    // Notes (again) the file of waiting audio beside the recovery files, or,
    // with `storedPath`, where it is being stored in the project: the note
    // then stays until a durable record holds it
    // (dropAudioNotesHeldByDocument). Answers the errno when no note could
    // be written anywhere. forgetAudioNote removes the note of a file
    // dropped.
    std::optional<int> noteAudioUnderWay(const UnstoredAudio &audio, const QString &storedPath = {});
    // The same on the disk thread, in turn, for a take of the generation
    // pipeline: in place at once when its turn comes, flushed after the
    // working file it names; a failure is read from the note's disk state.
    void noteAudioUnderWayInTurn(const UnstoredAudio &audio, const QString &storedPath = {});
    // What the note of that audio says, none when it gets none.
    std::optional<AudioUnderWayNote> audioNoteFor(const UnstoredAudio &audio, const QString &storedPath) const;
    void writeAudioNoteInTurn(const AudioNote &noted, const QString &folder);
    // Removes the note on the disk thread, after every write of it.
    void removeAudioNoteInTurn(const AudioNote &noted);
    void forgetAudioNote(const QString &path);
    QHash<QString, AudioNote>::iterator findAudioNote(const QString &path);
    // The BeforeStoring of a line's new take or recording.
    BeforeStoring noteWhileStoring(const UnstoredAudio &audio);
    // The project file or a recovery snapshot now holds what the document
    // holds: the notes of audio stored in it go.
    void dropAudioNotesHeldByDocument();
    // The same for a snapshot of the document written on the disk thread.
    void dropAudioNotesHeldBy(const Project &record);
    static bool projectHoldsAudio(const Project &project, const AudioUnderWayNote &note);
    // Audio just stored is billed work or a take that cannot be made again:
    // a recovery snapshot holds it from the end of this event-loop turn
    // (written on the disk thread) rather than after the pause in typing
    // that snapshots wait for.
    void snapshotStoredAudioSoon();
    void snapshotStoredAudio();
    // Says so when stored audio got no note and `snapshot` (the snapshot
    // written, none when it could not be) does not hold it either.
    void tellUnprotectedStoredAudio(const QList<UnnotedStoredAudio> &unnoted, const std::optional<Project> &snapshot);
    // Says so when audio under way has no note (`errorCode`: why) and no
    // durable record.
    void tellAudioNotProtected(const QString &title, const QString &what, int errorCode);
    // Store one generation (recording) for its line, with its undo step.
    // A failure keeps the file waiting while it exists, and is shown when
    // `report` is set.
    bool storeGeneratedTake(const UnstoredAudio &audio, bool report);
    // `ownStep` false: no undo step of its own (the line is about to leave
    // the document, and the step that removes it carries the recording).
    bool storeDirectionRecording(const UnstoredAudio &audio, bool report, bool ownStep = true);
    // An import's conversion has ended (`generation` tells whether it is
    // still the line's newest); `folder` is the project folder it wrote into.
    Outcome<ProjectControllerError> finishDirectionImport(const QUuid &lineId, quint64 generation,
                                                          const QString &folder, const QString &name,
                                                          const Result<ImportedDirectionAudio, AudioImporterError> &imported);
    // `noted`: its note was written already (on the disk thread), with
    // that errno (0 when it was); else it is written now.
    void keepUnstored(UnstoredAudio audio, const AudioFileImportError &error, bool report,
                      std::optional<int> noted = std::nullopt);
    void forgetUnstored(const UnstoredAudio &audio);

    std::unique_ptr<ClockTimer> unstoredRetry_;

    // ==== Voices, presets and line settings (ProjectControllerVoices.cpp)
public:
    // The project voice the line names, if any.
    std::optional<ProjectVoice> voice(const ProjectLine &line) const;
    // The line's voice stripe; standardGrayColor() without a usable one.
    QColor voiceColor(const ProjectLine &line) const;
    // The name of the line's preset; "Default" when it has none the project
    // knows.
    QString preset(const ProjectLine &line) const;
    // The palette colour at nextColorIndex (modulo the palette), which moves on.
    QColor nextVoiceColor();
    // The cast's voice with that service voice id, added (and the document
    // marked dirty) when there is none. Registers no undo step: callers take
    // the snapshot.
    ProjectVoice addVoice(const QString &elevenLabsVoiceId, const QString &displayName, const QString &castName,
                          const QString &colorStripeHex);
    // Gives the line that service voice ("Change Voice"), adding it to the
    // cast in `color` when it is new; no step when the line has it already.
    void assignVoice(const QUuid &lineId, const QString &elevenLabsVoiceId, const QString &displayName,
                     const QString &castName, const QColor &color);
    // Applies `change` to the line's effective settings and stores them as
    // its own ("Change Settings"); no step when nothing would change.
    void updateSettings(const std::function<void(ProjectLineSettings &)> &change, const QUuid &lineId);
    // Applies the preset to the line: its id, its settings and, when the
    // account still has it (or no account is connected), its voice ("Change
    // Preset"). Answers the name of a preset voice that was not applied.
    std::optional<QString> changePreset(const ProjectPreset &preset, const QUuid &lineId,
                                        const std::optional<QSet<QString>> &availableVoiceIds);
    // Stores the line's effective settings and voice into the preset it uses
    // ("Save Preset"); no step when they are the same already.
    void savePresetReplacing(const QUuid &lineId);
    // Makes a new preset of the line's settings and voice and gives it to the
    // line ("Save Preset").
    void savePresetNamed(const QString &name, const QUuid &lineId);
    // Removes the preset and moves its lines to the first "Default" left, else
    // the first preset ("Delete Preset"). The last preset is never removed.
    void deletePreset(const QUuid &presetId);

private:
    void finishCastChange();
    std::optional<ProjectPresetVoice> presetVoice(const ProjectLine &line) const;

    // ==== Pronunciation entries and dictionary upload (ProjectControllerPronunciation.cpp)
public:
    // Entry edits, each one undo step that marks the dictionary for upload.
    void addPronunciation(const PronunciationEntry &entry);    // "Add Pronunciation"
    void updatePronunciation(const PronunciationEntry &entry); // "Edit Pronunciation"
    void deletePronunciation(const QUuid &entryId);            // "Delete Pronunciation"
    void togglePronunciation(const QUuid &entryId);            // "Disable/Enable Pronunciation"

    using PronunciationImport = project_controller::PronunciationImport;
    // Adds the source's entries whose words are new ("Import
    // Pronunciations"); nothing changes when none is.
    PronunciationImport mergePronunciations(const Project &source);
    // The same from the project at `location` (folder or project file);
    // refuses the open project itself, however the path reaches it.
    Result<PronunciationImport, PronunciationImportError> importPronunciations(const QString &location);

    // The text with the words of the enabled simple entries replaced by
    // their respellings, whole words only, case-sensitive (a lower-case word
    // also matches capitalised), never inside a tag, never part of a
    // character.
    QString applyPronunciations(const QString &text) const;
    // The text without its voice-direction tags and the spaces they leave;
    // a text without tags comes back unchanged.
    static QString collapseWhitespace(const QString &text);

    // Uploads the enabled entries as the project's dictionary when there are
    // any (clearing the dictionary when there are none) and reports on the
    // controller's thread, never inside the call; nothing is reported once
    // the controller is gone. The dirty mark is cleared only when the
    // entries did not change meanwhile. A failed upload changes nothing.
    using DictionaryCompletion = project_controller::DictionaryCompletion;
    ServiceCall ensurePronunciationDictionary(ElevenLabsService &service, DictionaryCompletion done);

private:
    void changePronunciations(const QList<PronunciationEntry> &entries, const QString &actionName);
    // ---- Tabs
    // Each command that changes the tab list is one undo step ("Add Tab",
    // "Close Tab", "Move Tab", "Rename Tab", "Duplicate Tab"); a command that
    // finds nothing to do (an unknown id, the last tab, the same place or
    // name) registers nothing and marks nothing dirty. Switching tabs is no
    // undo step but marks the document dirty.
public:
    // A tab "Script <n>" with one blank line, made active with that line selected.
    void addTab();
    // Removes the tab and its lines (their audio files stay); the last tab stays.
    void closeTab(const QUuid &tabId);
    void selectNextTab();     // no wrap-around
    void selectPreviousTab(); // no wrap-around
    // `toOffset` counts places in the list before the move (0 = first,
    // count = after the last); false when the tab stays where it is.
    bool moveTab(const QUuid &tabId, qsizetype toOffset);
    void renameTab(const QUuid &tabId, const QString &name);
    // "<name> copy" right after the tab: copies of its lines without audio.
    void duplicateTab(const QUuid &tabId);

    // ---- Line editing commands
    // Structural edits of the active tab, each one undo step: "Add Line",
    // "Cut Lines", "Delete Lines", "Paste Lines", "Duplicate Line", "Delete
    // Line", "Split Line", "Move Line", "Copy Line". The tab never ends up
    // empty: a blank line takes the last one's place. Removed lines leave
    // their audio files on disk, so undo brings everything back.
public:
    // At the end of the active tab, with the template line's voice and
    // effective settings (the selected line, else the tab's last), or the
    // service's selected voice in an empty tab; preset "Default". The new
    // line is the one selected and is being edited, so what the user types
    // next goes into it.
    void addLine(const ElevenLabsService &elevenLabsService);
    void insertLineIntoActiveTab(const ProjectLine &line);
    // Through the application's clipboard; false when nothing was done (the
    // caller beeps). Pasting takes only lines copied from this project.
    bool cutLines();
    bool pasteLines();
    // Copies of the lines after the last selected line, else at the end.
    bool pasteLines(const QList<ProjectLine> &lines);
    QList<ProjectLine> selectedLinesInOrder() const;
    void duplicateSelectedLines();
    void duplicateLine(const QUuid &lineId);
    void deleteSelectedLines(const QString &actionName);
    void deleteLine(const QUuid &lineId);
    // Makes the list the active tab's lines; lines it drops leave the project
    // with their runtime state.
    void setActiveTabLines(const QList<ProjectLine> &lines);
    // The one selected line becomes one line per sentence.
    void splitLine();
    void moveSelectedLinesUp();
    void moveSelectedLinesDown();
    // Drops a line at `toIndex` of a tab (a place in the list before the
    // line is taken out), copying it when `copy`; the tab becomes active.
    bool copyOrMoveLine(const QUuid &lineId, qsizetype toIndex, const QUuid &inTab, bool copy);
    void selectAfterMove(const QList<QUuid> &lineIds);

private:
    // A write of the document that changes no tab and no line (the
    // selection mirror): it notifies as every write does, but the active
    // tab's cached lines stay, since selecting runs on every click.
    template <typename Change>
    void changeProjectKeepingLines(Change &&change);
    static ProjectLine copyWithoutAudio(const ProjectLine &line);
    std::optional<QUuid> castVoiceForSelectedServiceVoice(const ElevenLabsService &elevenLabsService);
    std::optional<qsizetype> lineRun(const QList<QUuid> &ids) const;
    static QHash<QUuid, ProjectLine> lineMap(const QList<ProjectLine> &lines);
    void storeActiveTabLines(const QList<ProjectLine> &lines, const QSet<QUuid> &dropped);
    void replaceActiveTabWithBlankLine();
    void moveSelectedLine(qsizetype step);

    // ---- Custom tags and tag classification
    // The user's custom tags live in the application-wide custom tag file
    // (CustomTagStore); customTags() mirrors it, and follows it when another
    // window or process changes it (CustomTagFileWatcher). Each edit is one
    // change of the file by tag id, so edits made side by side all hold.
    // A tag whose label is blank stays in this window until it has a label.
    // Editing them is no document edit: no undo step, nothing dirty. A tag's category comes from what a
    // pill already shows, the custom tag file, the built-in table, and then
    // the classifier; when that fails for a tag the user wrote, the category
    // dialog is requested (pendingTagCategoryDialog): one tag at a time, the
    // others waiting in turn, and each such tag is classified once, not at
    // every keystroke that reports it again. Views redraw pills when
    // tagClassificationVersion changes. Tags are compared by canonical key.
public:
    // A blank tag at the end of the list, not written until it has a label.
    void addCustomTag();
    void updateCustomTag(const CustomTag &tag);
    void deleteCustomTag(const QUuid &id);
    // The custom tag sheet closed: blank tags go, and a label left blank
    // shows what the file holds again.
    void discardBlankCustomTags();
    // customTags() as the file holds it now, with this window's blank tags.
    void reloadCustomTags();
    std::optional<TagCategory> tagCategory(const QString &forTag);
    // Whether the custom tag file holds the tag, enabled or not.
    bool hasCustomCategory(const QString &forTag) const;
    void noteRenderedTagCategory(const TagInstance &instance);
    // Starts classifying the tag on the next event-loop turn unless it is
    // known, running or declined.
    void classifyTagIfNeeded(const QString &tag, bool askUserOnFailure);
    // Classifies every tag of the project no pill knows and the user did not
    // decline to file, one after another, never asking the user.
    void classifyUnknownTags();
    // One classification; `done` runs once it has ended (not when the
    // controller is destroyed first).
    void classifyTag(const QString &tag, const QString &key, bool askUserOnFailure,
                     std::function<void()> done = {});
    // The user's choice in the category dialog or the tag menu. When the
    // custom tag file cannot take it, nothing is filed and the tag is not
    // asked about again in this window (the alert said why).
    void assignTagCategory(TagCategory category, const QString &toTag);
    // The dialog's Cancel: the tag is not asked about again.
    void declineTagCategory(const QString &forTag);
    void removeFromCustomDatabase(const QString &tag);
    // Tag key -> the category its pills show; not observed (see
    // tagClassificationVersion).
    const QHash<QString, TagCategory> &renderedTagCategories() const { return renderedTagCategories_; }
    const QSet<QString> &declinedTagCategoryKeys() const { return declinedTagCategoryKeys_; }
    // The classifier asked (TagClassifier::shared() unless set); it must
    // outlive the controller.
    void setTagClassifier(TagClassifier &classifier) { tagClassifier_ = &classifier; }
    TagClassifier &tagClassifier();

    // Why the user's last change to the custom tags could not be written
    // (the alert's informative text; its title is customTagAlertTitle()).
    // A change that fails is not kept: customTags() is read back from the
    // file, so it shows what the file holds. Set by the first failure of a
    // run; the view that shows the alert clears it when the alert closes.
    const std::optional<QString> &customTagSaveFailure() const { return customTagSaveFailure_; }
    void setCustomTagSaveFailure(const std::optional<QString> &message);
    static QString customTagSaveFailureTitle();
    // The same alert also tells that a custom tag file that could not be
    // read in full was moved aside (and where) before the new list took its
    // place: then it has this title.
    static QString customTagFileSetAsideTitle();
    // The title of the alert customTagSaveFailure() now holds.
    QString customTagAlertTitle() const;

private:
    bool showCustomTagChange(const Result<CustomTagSaveReport, CustomTagStoreError> &changed);
    void showCustomTags(const QList<CustomTag> &fileTags);
    void reportCustomTagSaveFailure(const CustomTagStoreError &error);
    void reportCustomTagFilingFailure(const QString &tag, const CustomTagStoreError &error);
    void reportCustomTagFileSetAside(const CustomTagSaveReport &report);
    void setPendingTagClassificationKey(const QString &key, bool pending);
    void askTagCategory(const QString &tagText, const QString &key);
    void askNextTagCategoryQuestion();

    // ---- Tag insertion
    // The tag toolbar and menus put a tag into the one selected line as one
    // undo step, "Insert Tag": at the focused line editor's caret (spaced
    // from its neighbours), or at the end when no line editor has the focus
    // (a stored caret may no longer hold by then). A stress item instead
    // switches the selected words between upper and lower case. Positions
    // are UTF-16 units of the line's plain text and only ever fall between
    // characters.
public:
    void insertTag(const TagItem &item);
    // Where a stress change applies: the focused text view's selection, else
    // textSelectionRange, else lastNonEmptySelection; none when the source
    // that decides holds no selected text.
    std::optional<TextRange> tagInsertionRange() const;
    // The selection of the text view with the keyboard focus, in plain-text
    // coordinates (a pill counts as its bracketed text); none when no text
    // view has the focus.
    std::optional<TextRange> focusedTextSelection() const;
    // Answers focusedTextSelection() in place of the application's focus
    // object (a line editor that provides its source selection).
    using FocusedTextSelectionSource = project_controller::FocusedTextSelectionSource;
    void setFocusedTextSelectionSource(FocusedTextSelectionSource source);

private:
    // ---- Saving, drag-out and stored audio
    struct StitchedDragJob;
    void releaseStitchedDrag();
    void finishStitchedDrag(const std::shared_ptr<StitchedDragJob> &job, const std::optional<QString> &file);
    Result<QString, AudioFileImportError> prepareAudioFolder(AudioKind kind);
    Result<QString, AudioFileImportError> newAudioFileDestination(AudioKind kind, const QString &preferredName);
    static Result<QString, AudioFileImportError> moveWorkingFile(const QString &source, const QString &destination,
                                                                 FileOperations &operations);
    using StoredAudio = project_controller::StoredAudio;
    Result<StoredAudio, AudioFileImportError> storeLineAudio(const QString &source, AudioKind kind,
                                                             const QString &preferredName,
                                                             const BeforeStoring &beforeStoring = {});
    QList<std::pair<ProjectLine, QString>> selectedLineAudio(bool *missingAudio);

    std::shared_ptr<StitchedDragJob> stitchedDragTask_;
};

// ---- Direction audio
// The file name of a new direction file of the line: "line-%03d-<tag>-%@.wav"
// with the line's position plus one and eight lower-case hexadecimal digits.
QString directionFileName(const ProjectLine &line, const QString &tag);

} // namespace quillora

#include "document/ProjectControllerInline.h"
