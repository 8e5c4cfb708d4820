#pragma once

// The value types of ProjectController. The controller names each of them
// as its own (ProjectController::StoreUndoSnapshot and so on); this header
// lets them be read, and used, apart from the controller.

#include "document/AudioFileImportError.h"
#include "document/AudioKind.h"
#include "document/LineRuntimeState.h"
#include "document/ProjectControllerError.h"
#include "document/TextRange.h"
#include "model/AudioUnderWay.h"
#include "model/Project.h"
#include "platform/Result.h"
#include "platform/files/FileSystem.h"
#include "service/UnwrittenAudio.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillora::project_controller {

// The whole-document state an undo step puts back.
struct StoreUndoSnapshot {
    Project project;
    QList<ProjectTab> tabs;
    std::optional<QUuid> selectedTabId;
    QSet<QUuid> selectedLineIds;
    std::optional<QUuid> selectionAnchorId;
    std::optional<QUuid> selectionFocusId;
    std::optional<QUuid> editingLineId;
    std::optional<TextRange> textSelectionRange;
    std::optional<TextRange> lastNonEmptySelection;
    qint64 nextColorIndex = 1;
    LineRuntimeMap lineRuntime;
};

// An extraction queued or running: the file it reads, and where that
// came from (the active take's or recording's stored name, none for a
// file the runtime recorded; the project folder's version), so that its
// result is matched to the line's audio without resolving the name again.
struct WaveformTask {
    QString path;
    std::optional<QString> storedName;
    quint64 folderVersion = 0;
};

// What is at a Save As destination: nothing; something Save As replaces
// once the user confirms it (an empty folder, a project folder); or
// something it never replaces (a file, a link, any other folder).
enum class SaveAsDestination { Free, Replaceable, Occupied };

// One file of a drag-out: where it is and the name its copy takes.
struct DragOutItem {
    QString source;
    QString fileName;
    // The source was made for this drag alone (a join): it is moved in,
    // not copied, and never left behind.
    bool takeSource = false;
};

// Which panel an export of the selection asks for, so that a window can
// show it before the export runs: a folder for `clipCount` clips, or a
// file with the suggested name. Nothing when the selection has nothing
// to export (no line, or a line without a take).
struct ExportPlan {
    bool toFolder = false;
    qsizetype clipCount = 0;
    QString suggestedName;
};

// What a stopped recording handed over: its file and its length.
struct EndedRecording {
    QString path;
    double durationSeconds = 0;
};

// A recording that writing cut short (the disk filled up): the file
// holds what was recorded up to the failure. The user is asked whether
// to keep it as the line's direction audio; `reason` says what failed.
struct InterruptedRecording {
    quint64 id = 0;
    QUuid lineId;
    QString path;
    double durationSeconds = 0;
    QString reason;
    friend bool operator==(const InterruptedRecording &, const InterruptedRecording &) = default;
};

// What a finished generation was made with; the generation pipeline
// fills it in when it starts a request.
struct GenerationRequestContext {
    QUuid voiceId;
    std::optional<QUuid> presetId;
    ProjectLineSettings settings;
    qint64 characterCount = 0;
    QString clipName;
};

// A generation or a recording whose file could not be stored in the
// project (a full disk, a folder that cannot be written). A generation
// is paid for and a recording cannot be made again, so the file stays
// where it lies and is stored at the next attempt: a save, the line's
// next generation, the next audio stored, or a retry every half minute
// (space freed meanwhile).
// A generation whose reply found no room to be converted waits as it
// came (`unwritten`): in its reply's file, which `path` names too, or,
// where no file could hold it, in memory (`path` then names the reply's
// file its note names, which is not there), until it can be converted in
// the caches folder or the project's working folder. Waiting audio is an
// unsaved change: the document stays dirty until it is stored, so closing
// asks.
struct UnstoredAudio {
    QUuid lineId;
    AudioKind kind = AudioKind::Generated;
    QString path;
    std::optional<GenerationRequestContext> context; // a generation's
    qint64 characterCount = 0;                        // a generation's, without a context
    double durationSeconds = 0;                       // a recording's
    std::shared_ptr<const UnwrittenAudio> unwritten;  // a generation not converted yet
    QString failure;                                  // why the last attempt failed, for the user
    // A recording recovered after a crash: stored, it makes its line one
    // directed by voice, so that the line shows it as it shows a recording
    // just made.
    bool directsLine = false;
};

// A note of audio under way as the disk thread keeps it: its writes and its
// removal run there in turn, after whatever was asked of that thread before.
// A write asked for while an earlier one still waits its turn is not queued
// again: the waiting one takes the newer words, so a take noted as its reply
// comes whole, as it is converted and as it is stored costs one write when
// the disk thread is behind.
struct AudioNoteOnDisk {
    explicit AudioNoteOnDisk(QString noteId) : id(std::move(noteId)) {}
    const QString id; // the UUID the note's file names carry
    std::mutex mutex;
    // Guarded by `mutex`:
    QString path;                             // where it lies; empty when nowhere
    int errorCode = 0;                        // why its last write found no place, 0 when it did
    std::optional<AudioUnderWayNote> waiting; // words a posted write has yet to take
    int posted = 0;                           // its work posted to the disk thread and not yet run
    // A generation's reply file the note named first (its head file beside
    // it), there until a note names the audio elsewhere or the note goes.
    QString replyFile;
};

// A generated take on its way into the project on the disk thread:
// converted there first when it waits as it came, then moved in.
struct TakeBeingStored {
    UnstoredAudio audio;  // its working file (or reply), line and request
    QString destination;  // where it goes in the project's audio folder; empty without a project folder
    QString projectFolder; // the project's folder, whose working folder takes a conversion the caches folder has no room for
    std::shared_ptr<AudioNoteOnDisk> note;
    std::optional<AudioUnderWayNote> noted; // what the note says as the work is posted
    bool report = false;  // a failure is shown
    bool waited = false;  // it was waiting for room (the line's Generate stores it, never asks again)
    std::mutex mutex;
    // Guarded by `mutex`, set once the work has run: the stored file's
    // name, or why it is still where it was; and the WAV file a conversion
    // made of it, its working file from then on.
    std::optional<Result<QString, AudioFileImportError>> stored;
    QString converted;
    // Where it failed, its note rewritten there to name where it waits
    // (the errno, 0 when written), and what it says.
    std::optional<int> notedWaiting;
    std::optional<AudioUnderWayNote> waitingNote;
};

// The alert for audio that could not be stored, titled for what
// ("Generated Audio Not Stored", "Recording Not Stored"); the editor
// clears it when the alert closes.
struct AudioStoreFailure {
    QString title;
    QString message;
    friend bool operator==(const AudioStoreFailure &, const AudioStoreFailure &) = default;
};

// What an import brought: the source project's name and the counts.
struct PronunciationImport {
    QString sourceName;
    qint64 added = 0;
    qint64 skipped = 0;
};

// A file stored for a line: its stored name and where it lies.
struct StoredAudio {
    QString name;
    QString path;
};

// The project file as a controller last read or wrote it.
struct ProjectFileState {
    QString path;
    FileIdentity identity;
};

// Whether an audio folder passed the checks of stored names (no link,
// inside the project).
struct MediaFolderCheck {
    QString folder;
    bool contained = false;
};

// What the project's generation queues are doing, as a close or a quit
// asks before it drops anything asked of the service.
struct GenerationsUnderWay {
    bool running = false; // a line is being generated
    qsizetype waiting = 0; // lines waiting their turn (nothing sent yet)
};

// Stops a recording and hands over its file (nothing when none came of it).
using RecordingEnd = std::function<std::optional<EndedRecording>()>;

// A recording under way: its line and how to end it.
struct RecordingUnderWay {
    QUuid lineId;
    RecordingEnd end;
};

} // namespace quillora::project_controller
