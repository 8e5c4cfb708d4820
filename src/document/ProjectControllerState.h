#pragma once

// The stored state of a ProjectController that its constructor does not
// set up: the values behind its observed getters, its caches and its
// bookkeeping of work under way. The controller keeps it as a private base,
// so its member functions use these members as their own.

#include "document/LineRuntimeState.h"
#include "document/ProjectControllerTypes.h"
#include "document/PronunciationMatcher.h"
#include "document/TextRange.h"
#include "model/AudioUnderWay.h"
#include "model/CustomTag.h"
#include "model/Project.h"
#include "model/TagCategory.h"
#include "platform/files/FileOperations.h"
#include "platform/files/OrderedDiskWork.h"
#include "tags/TagCategoryDialogRequest.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillora {

class LineGenerationQueue;

class TagClassifier;

struct ProjectControllerState {
    qint64 undoStateVersion_ = 0;
    std::optional<QString> projectURL_;
    using ProjectFileState = project_controller::ProjectFileState;
    std::optional<ProjectFileState> projectFileState_;
    QHash<WaveformExtractionKey, project_controller::WaveformTask> waveformExtractionTasks_;
    // Raised whenever the project folder changes.
    quint64 projectFolderVersion_ = 0;
    mutable std::optional<QList<ProjectLine>> scriptLinesCache_;
    // Where each line id was in project_.lines when last looked at (the
    // first line with it), and the number of writes then: an entry still
    // holds while its position has that id, so a lookup after an edit that
    // moved no line costs no scan (opening a project looks up every line).
    // For the current event-loop turn only: the project folder, and whether
    // each audio folder passed the checks of stored names (no link, inside
    // the project).
    mutable std::optional<std::optional<QString>> projectFolderOfTurn_;
    using MediaFolderCheck = project_controller::MediaFolderCheck;
    // By AudioKind.
    mutable std::optional<MediaFolderCheck> mediaFolderChecks_[2];
    mutable bool folderChecksClearPending_ = false;
    mutable QHash<QUuid, qsizetype> linePositions_;
    mutable quint64 linePositionsWrite_ = 0;
    quint64 projectWrites_ = 1;
    // A failed key remembers the file that gave no bars.
    QHash<WaveformExtractionKey, QString> failedWaveformExtractions_;
    QSet<QUuid> selectedLineIds_;
    std::optional<QUuid> editingLineId_;
    std::optional<TextRange> textSelectionRange_;
    std::optional<TextRange> lastNonEmptySelection_;
    std::optional<QString> spotError_;
    std::optional<QString> exportError_;
    bool tagToolbarExpanded_ = false;
    bool inspectorVisible_ = true;
    bool hasUnsavedChanges_ = false;
    std::optional<QString> pronunciationDictionaryId_;
    std::optional<QString> pronunciationDictionaryVersionId_;
    bool pronunciationDirty_ = true;
    qint64 pronunciationRevision_ = 0;
    // Local replacement's matcher and the entries it was built from; built
    // again on the first use after the entries change.
    mutable std::shared_ptr<const PronunciationMatcher> pronunciationMatcher_;
    mutable QList<PronunciationEntry> pronunciationMatcherEntries_;
    QList<CustomTag> customTags_;
    qint64 tagClassificationVersion_ = 0;
    std::optional<TagCategoryDialogRequest> pendingTagCategoryDialog_;
    QSet<QString> pendingTagClassificationKeys_;
    LineRuntimeMap lineRuntimeStates_;
    QHash<QUuid, LineRuntimeSignal *> lineRuntimeSignals_;
    qint64 nextColorIndex_ = 1;
    std::optional<QUuid> selectionAnchorId_;
    std::optional<QUuid> selectionFocusId_;
    qint64 typingFlushVersion_ = 0;
    QHash<QUuid, QString> typingBaselines_;
    // The document write after which the baselines were last compared.
    quint64 typingBaselinesFlushedAt_ = 0;
    // The newest direction import of each line with one running.
    QHash<QUuid, quint64> directionImports_;
    quint64 nextDirectionImport_ = 0;
    // Recordings under way, by the key recordingStarted() handed out.
    using RecordingUnderWay = project_controller::RecordingUnderWay;
    std::map<quint64, RecordingUnderWay> recordingsUnderWay_;
    quint64 nextRecordingKey_ = 0;
    QList<project_controller::InterruptedRecording> interruptedRecordings_;
    quint64 nextInterruptedRecording_ = 0;
    // The queues generating this project's lines.
    QList<QPointer<LineGenerationQueue>> generationQueues_;
    bool generationsHeld_ = false;
    quint64 generationFailures_ = 0;
    // Tabs and lines.
    // The ids of the active tab's lines, with the cached line list they were
    // taken from (the selection checks them after every change).
    mutable QList<ProjectLine> visibleLineIdsSource_;
    mutable QSet<QUuid> visibleLineIdsCache_;
    // Audio waiting for room in the project.
    QList<project_controller::UnstoredAudio> unstoredAudio_;
    std::optional<project_controller::AudioStoreFailure> audioStoreFailure_;
    // The notes of audio under way this controller wrote, by the audio's
    // file: a recording being written, audio waiting for room, or audio
    // stored that no durable record holds yet.
    // What a note says (or will, once the disk thread has written it) and
    // where it lies.
    struct AudioNote {
        AudioUnderWayNote note;
        std::shared_ptr<project_controller::AudioNoteOnDisk> disk;
        // Where it lies now; empty when nowhere (not written yet, or its
        // writes found no room).
        QString path() const;
    };
    QHash<QString, AudioNote> audioNotes_;
    // Takes of the generation pipeline being moved into the project on the
    // disk thread, oldest first: each becomes its line's take when its move
    // has run, in this order.
    QList<std::shared_ptr<project_controller::TakeBeingStored>> takesBeingStored_;
    // Takes and recordings (kind, stored name) recovered from ended sessions.
    QSet<std::pair<bool, QString>> recoveredAudio_;
    // Stored audio that got no note (why: the errno), told when no
    // snapshot holds it either.
    struct UnnotedStoredAudio {
        QString path;
        AudioKind kind = AudioKind::Generated;
        int errorCode = 0;
    };
    QList<UnnotedStoredAudio> unnotedStoredAudio_;
    bool storedAudioSnapshotQueued_ = false;
    quint64 snapshotsWritten_ = 0;
    // Custom tags and tag classification.
    QHash<QString, TagCategory> renderedTagCategories_;
    QSet<QString> declinedTagCategoryKeys_;
    // The keys of the tags the user is asked about, whose classification
    // failed: they are not classified again at every keystroke meanwhile.
    QSet<QString> askedTagCategoryKeys_;
    // The texts of those asked about after the open question, in turn.
    QStringList waitingTagCategoryQuestions_;
    TagClassifier *tagClassifier_ = nullptr;
    std::optional<QString> customTagSaveFailure_;
    bool customTagAlertTellsSetAside_ = false;
    // Tags of this window whose label is blank: never in the file (a blank
    // tag is no tag), shown until a label is typed or the sheet closes.
    // `stored`: the file holds the tag under its last label.
    struct BlankCustomTag {
        CustomTag tag;
        bool stored = false;
    };
    QList<BlankCustomTag> blankCustomTags_;
    // Tag insertion.
    std::function<std::optional<TextRange>()> focusedTextSelectionSource_;
    // Drag-out and stored audio.
    std::optional<QString> stitchedDragCacheKey_;
    std::optional<QString> stitchedDragCacheURL_;
    FileOperations *fileOperations_ = &FileOperations::system();
    // Where this project's notes, takes and snapshots are written, moved and
    // removed, in order, apart from every other project's.
    std::shared_ptr<OrderedDiskWork::Lane> diskLane_ = OrderedDiskWork::Lane::make();
};

} // namespace quillora
