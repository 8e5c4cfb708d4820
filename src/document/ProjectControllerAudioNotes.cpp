// Notes of audio under way: written as a recording starts or audio waits
// for room, moved to where the audio is stored as it is stored, and dropped
// once the project file or a recovery snapshot holds the audio, so that a
// kill at any moment leaves the audio offered at the next opening.

#include "document/ProjectController.h"

#include "document/UnflushedFileOperations.h"
#include "model/ProjectStore.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/StandardLocations.h"
#include "platform/files/StorageFailure.h"
#include "platform/formats/UuidText.h"
#include "service/ElevenLabsService.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quillora {

namespace {

// Flushes a file written earlier, and the folder that names it.
void flushWrittenFile(const QString &path, FileOperations &operations)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        (void)operations.fsync(fd);
        (void)operations.close(fd);
    }
    (void)operations.fsyncFolder(QFile::encodeName(FileSystem::parentFolder(path)));
}

// A note of a take, written on the disk thread once the working file it
// names holds its bytes. A first note is put in place at once, before
// anything is flushed: a kill leaves the bytes all the same, and from that
// moment on it finds the note. The bytes are flushed then, and the note
// after them: a power cut meanwhile leaves at worst a note of a file that
// is not there or is no audio, which the next opening passes over. A note
// written over an earlier one comes after the file it names is flushed and
// replaces it whole, so that a power cut leaves the one or the other. A
// working file that is not there (a reply whose bytes could not be
// written) is noted nowhere.
Result<QString, int> writeTakeNote(const QString &folder, const AudioUnderWayNote &note, const QString &existing,
                                   const QString &id, bool first, FileOperations &operations)
{
    if (note.storedName.isEmpty() && FileSystem::itemType(note.file) != ItemType::RegularFile)
        return failure(ENOENT);
    if (!first) {
        if (!note.file.isEmpty())
            flushWrittenFile(note.file, operations);
        return AudioUnderWay::write(folder, note, existing, operations);
    }
    UnflushedFileOperations atOnce(operations);
    const Result<QString, int> written = AudioUnderWay::write(folder, note, existing, atOnce);
    if (!note.file.isEmpty())
        flushWrittenFile(note.file, operations);
    if (!written)
        return written;
    flushWrittenFile(*written, operations);
    const QString registration =
        FileSystem::childPath(AudioUnderWay::registryFolder(StandardLocations::cachesFolder()), id);
    if (registration != *written && FileSystem::itemType(registration) == ItemType::RegularFile)
        flushWrittenFile(registration, operations);
    return written;
}

// A reply's files (its body and its head), once nothing needs them.
void removeReplyFiles(const QString &replyFile)
{
    if (replyFile.isEmpty())
        return;
    (void)FileSystem::removeFile(replyFile);
    (void)FileSystem::removeFile(HttpBodyFile::headPath(replyFile));
}

// The reply's files go once a note that names the audio elsewhere (its
// conversion, or where it is stored) is in place: from then on that is what
// a kill leaves to be offered.
void releaseReplyOnceNamedElsewhere(const std::shared_ptr<project_controller::AudioNoteOnDisk> &disk,
                                    const AudioUnderWayNote &written)
{
    QString reply;
    {
        std::lock_guard lock(disk->mutex);
        if (disk->replyFile.isEmpty() || written.file == disk->replyFile)
            return;
        reply = std::exchange(disk->replyFile, QString());
    }
    removeReplyFiles(reply);
}

// Where a write of the note left it: its place, or why it found none (an
// earlier note, if any, stays what there is).
void recordWrite(project_controller::AudioNoteOnDisk &disk, const Result<QString, int> &written)
{
    std::lock_guard lock(disk.mutex);
    if (written) {
        disk.path = *written;
        disk.errorCode = 0;
    } else {
        disk.errorCode = written.error();
    }
}

// The note of a generation's reply, written on the lane just before the
// reply's file is made (again for a file made in its place): in place at
// once and not flushed, so that the reply is named before its first byte
// without the reply waiting on the disk (a kill does not undo a write; the
// take's own note, written later, is flushed).
void writeReplyNote(const std::shared_ptr<project_controller::AudioNoteOnDisk> &disk, const QString &folder,
                    AudioUnderWayNote note, const QString &replyFile, FileOperations &operations)
{
    // The project's own place for the reply and its conversion, should the
    // caches folder have no room for them.
    (void)ProjectStore::createWorkingAudioFolder(folder);
    note.file = replyFile;
    QString existing;
    {
        std::lock_guard lock(disk->mutex);
        existing = disk->path.isEmpty() ? AudioUnderWay::notePath(folder, disk->id) : disk->path;
        disk->replyFile = replyFile;
    }
    UnflushedFileOperations atOnce(operations);
    recordWrite(*disk, AudioUnderWay::write(folder, note, existing, atOnce));
}

// The disk thread's turn of a posted write: the latest words asked for, or
// nothing when a write before it took them (or the note went).
void writeNoteInTurn(const std::shared_ptr<project_controller::AudioNoteOnDisk> &disk, const QString &folder,
                     FileOperations &operations)
{
    std::optional<AudioUnderWayNote> note;
    QString existing;
    bool first = false;
    {
        std::lock_guard lock(disk->mutex);
        note = std::exchange(disk->waiting, std::nullopt);
        first = disk->path.isEmpty();
        existing = first ? AudioUnderWay::notePath(folder, disk->id) : disk->path;
    }
    std::optional<Result<QString, int>> written;
    if (note)
        written = writeTakeNote(folder, *note, existing, disk->id, first, operations);
    {
        std::lock_guard lock(disk->mutex);
        if (written && *written) {
            disk->path = **written;
            disk->errorCode = 0;
        } else if (written) {
            // An earlier note, if any, stays what there is.
            disk->errorCode = written->error();
        }
        --disk->posted;
    }
    if (written && *written)
        releaseReplyOnceNamedElsewhere(disk, *note);
}

bool hasPostedWork(const std::shared_ptr<project_controller::AudioNoteOnDisk> &disk)
{
    std::lock_guard lock(disk->mutex);
    return disk->posted > 0;
}

} // namespace

QString ProjectControllerState::AudioNote::path() const
{
    std::lock_guard lock(disk->mutex);
    return disk->path;
}

std::optional<AudioUnderWayNote> ProjectController::audioNoteFor(const UnstoredAudio &audio,
                                                                 const QString &storedPath) const
{
    if (audio.path.isEmpty() && storedPath.isEmpty())
        return std::nullopt;
    // Only our own working files (a reply waiting as it came among them),
    // and what is stored in the project: any other file stays where it
    // lies, whatever happens to this process.
    const bool workingFile = isWorkingFile(audio.path);
    if (!workingFile && storedPath.isEmpty())
        return std::nullopt;
    AudioUnderWayNote note;
    note.kind = audio.kind == AudioKind::Generated ? AudioUnderWayNote::Kind::Generated
                                                   : AudioUnderWayNote::Kind::Recording;
    note.lineId = audio.lineId;
    if (!project_.projectId.isNull())
        note.projectId = project_.projectId;
    if (workingFile)
        note.file = audio.path;
    if (!storedPath.isEmpty())
        note.storedName = FileSystem::lastComponent(storedPath);
    note.durationSeconds = audio.durationSeconds;
    note.characterCount = audio.characterCount;
    if (audio.context) {
        note.voiceId = audio.context->voiceId;
        note.presetId = audio.context->presetId;
        note.characterCount = audio.context->characterCount;
    }
    note.owner = RecoveryManager::lockRecord(::getpid());
    return note;
}

std::optional<int> ProjectController::noteAudioUnderWay(const UnstoredAudio &audio, const QString &storedPath)
{
    const std::optional<QString> folder = projectFolderURL();
    const std::optional<AudioUnderWayNote> note = folder ? audioNoteFor(audio, storedPath) : std::nullopt;
    if (!note)
        return std::nullopt;
    const QString key = storedPath.isEmpty() ? audio.path : storedPath;
    auto noted = findAudioNote(audio.path);
    if (noted != audioNotes_.end() && noted->note == *note && noted.key() == key && !noted->path().isEmpty())
        return std::nullopt;
    const auto disk = noted != audioNotes_.end()
        ? noted->disk
        : std::make_shared<project_controller::AudioNoteOnDisk>(uuidText(QUuid::createUuid()));
    // What the disk thread still has to do with this note lands before
    // these words, not after them.
    if (hasPostedWork(disk))
        diskLane_->drain();
    QString existing;
    {
        std::lock_guard lock(disk->mutex);
        existing = disk->path.isEmpty() ? AudioUnderWay::notePath(*folder, disk->id) : disk->path;
    }
    const auto written = AudioUnderWay::write(*folder, *note, existing, *fileOperations_);
    if (!written) {
        AudioDebugLogger::log(QStringLiteral("ProjectController ERROR: audio under way not noted file=")
                              + FileSystem::lastComponent(key));
        {
            std::lock_guard lock(disk->mutex);
            disk->errorCode = written.error();
        }
        // An earlier note stays what there is, and goes with this audio.
        if (noted != audioNotes_.end() && noted.key() != key) {
            const AudioNote kept = *noted;
            audioNotes_.erase(noted);
            audioNotes_.insert(key, kept);
        }
        return written.error();
    }
    {
        std::lock_guard lock(disk->mutex);
        disk->path = *written;
        disk->errorCode = 0;
    }
    if (noted != audioNotes_.end())
        audioNotes_.erase(noted);
    audioNotes_.insert(key, AudioNote{*note, disk});
    diskLane_->post([disk, written = *note] { releaseReplyOnceNamedElsewhere(disk, written); });
    return std::nullopt;
}

void ProjectController::noteAudioUnderWayInTurn(const UnstoredAudio &audio, const QString &storedPath)
{
    const std::optional<QString> folder = projectFolderURL();
    const std::optional<AudioUnderWayNote> note = folder ? audioNoteFor(audio, storedPath) : std::nullopt;
    if (!note)
        return;
    const QString key = storedPath.isEmpty() ? audio.path : storedPath;
    auto noted = findAudioNote(audio.path);
    if (noted != audioNotes_.end() && noted->note == *note && noted.key() == key)
        return;
    AudioNote entry = noted != audioNotes_.end()
        ? *noted
        : AudioNote{*note, std::make_shared<project_controller::AudioNoteOnDisk>(uuidText(QUuid::createUuid()))};
    entry.note = *note;
    if (noted != audioNotes_.end())
        audioNotes_.erase(noted);
    audioNotes_.insert(key, entry);
    writeAudioNoteInTurn(entry, *folder);
}

void ProjectController::writeAudioNoteInTurn(const AudioNote &noted, const QString &folder)
{
    {
        std::lock_guard lock(noted.disk->mutex);
        const bool waiting = noted.disk->waiting.has_value();
        noted.disk->waiting = noted.note;
        // A write still waiting its turn takes these words in its place.
        if (waiting)
            return;
        ++noted.disk->posted;
    }
    diskLane_->post([disk = noted.disk, folder, operations = fileOperations_] {
        writeNoteInTurn(disk, folder, *operations);
    });
}

void ProjectController::removeAudioNoteInTurn(const AudioNote &noted)
{
    {
        std::lock_guard lock(noted.disk->mutex);
        // A write not yet run has nothing left to say.
        noted.disk->waiting.reset();
        ++noted.disk->posted;
    }
    // A take moved into the project on the disk thread was not flushed
    // there: its folder is, before the note that found it otherwise goes.
    QString storedFolder;
    if (const std::optional<QString> folder = projectFolderURL(); folder && !noted.note.storedName.isEmpty())
        storedFolder = noted.note.kind == AudioUnderWayNote::Kind::Generated ? ProjectStore::generatedAudioFolder(*folder)
                                                                            : ProjectStore::recordingsFolder(*folder);
    // Through the system's own calls, as the note's removal: the
    // controller's operations may go before this runs (it is posted as the
    // controller goes).
    diskLane_->post([disk = noted.disk, storedFolder] {
        QString path;
        QString reply;
        {
            std::lock_guard lock(disk->mutex);
            path = std::exchange(disk->path, QString());
            reply = std::exchange(disk->replyFile, QString());
        }
        if (!path.isEmpty() && !storedFolder.isEmpty())
            (void)FileOperations::system().fsyncFolder(QFile::encodeName(storedFolder));
        if (!path.isEmpty())
            AudioUnderWay::remove(path);
        // A reply noted for nothing more: its files go with the note.
        removeReplyFiles(reply);
        std::lock_guard lock(disk->mutex);
        --disk->posted;
    });
}

QHash<QString, ProjectController::AudioNote>::iterator ProjectController::findAudioNote(const QString &path)
{
    const auto byKey = audioNotes_.find(path);
    if (byKey != audioNotes_.end() || path.isEmpty())
        return byKey;
    // A working file being stored is noted under where it goes.
    return std::find_if(audioNotes_.begin(), audioNotes_.end(), [&](const AudioNote &noted) { return noted.note.file == path; });
}

void ProjectController::forgetAudioNote(const QString &path)
{
    const auto noted = findAudioNote(path);
    if (noted == audioNotes_.end())
        return;
    removeAudioNoteInTurn(*noted);
    audioNotes_.erase(noted);
}

ProjectController::BeforeStoring ProjectController::noteWhileStoring(const UnstoredAudio &audio)
{
    return [this, audio](const QString &destination) {
        // Noted under its new name before it moves there: whatever moment a
        // kill comes, the note names where the audio is.
        if (const std::optional<int> failed = noteAudioUnderWay(audio, destination))
            unnotedStoredAudio_.append(UnnotedStoredAudio{destination, audio.kind, *failed});
        snapshotStoredAudioSoon();
    };
}

ProjectController::GenerationReplyNote ProjectController::noteGenerationReply(
    const QUuid &lineId, const QString &label, const std::optional<GenerationRequestContext> &context)
{
    GenerationReplyNote reply;
    reply.keeping.id = QUuid::createUuid();
    reply.keeping.lane = diskLane_;
    reply.key = ElevenLabsService::replyFileStem(StandardLocations::cachesFolder(), label, reply.keeping.id);
    const std::optional<QString> folder = projectFolderURL();
    if (!folder)
        return reply;
    reply.keeping.workingFolder = ProjectStore::workingAudioFolder(*folder);
    AudioUnderWayNote note;
    note.kind = AudioUnderWayNote::Kind::Generated;
    note.lineId = lineId;
    if (!project_.projectId.isNull())
        note.projectId = project_.projectId;
    if (context) {
        note.voiceId = context->voiceId;
        note.presetId = context->presetId;
        note.characterCount = context->characterCount;
    }
    note.owner = RecoveryManager::lockRecord(::getpid());
    const auto disk = std::make_shared<project_controller::AudioNoteOnDisk>(uuidText(QUuid::createUuid()));
    audioNotes_.insert(reply.key, AudioNote{note, disk});
    // Runs on this controller's lane, which its end drains before the
    // operations may go.
    reply.keeping.beforeFile = [disk, folder = *folder, note, operations = fileOperations_](const QString &file) {
        writeReplyNote(disk, folder, note, file, *operations);
    };
    return reply;
}

void ProjectController::generationReplyConverted(const QString &key, const std::optional<QString> &file)
{
    const auto noted = audioNotes_.find(key);
    if (noted == audioNotes_.end())
        return;
    if (!file) {
        forgetAudioNote(key);
        return;
    }
    // Nothing is written now: the reply's file stays named until the take's
    // note, which names this file, is in place.
    AudioNote moved = *noted;
    moved.note.file = *file;
    audioNotes_.erase(noted);
    audioNotes_.insert(*file, moved);
}

int ProjectController::rewriteTakeNote(const std::shared_ptr<project_controller::AudioNoteOnDisk> &disk,
                                       const QString &folder, const AudioUnderWayNote &note,
                                       FileOperations &operations)
{
    QString existing;
    bool first = false;
    {
        std::lock_guard lock(disk->mutex);
        first = disk->path.isEmpty();
        existing = first ? AudioUnderWay::notePath(folder, disk->id) : disk->path;
    }
    const Result<QString, int> written = writeTakeNote(folder, note, existing, disk->id, first, operations);
    recordWrite(*disk, written);
    if (!written)
        return written.error();
    releaseReplyOnceNamedElsewhere(disk, note);
    return 0;
}

bool ProjectController::discardUnsavedChanges()
{
    bool kept = true;
    const std::optional<QString> folder = projectFolderURL();
    if (folder && !recoveredAudio_.isEmpty()) {
        const auto saved = ProjectStore::loadProject(*folder);
        QList<AudioUnderWayNote> unsaved = AudioUnderWay::audioOnlyIn(
            project_, saved ? std::optional<Project>(saved->project) : std::nullopt, *folder);
        unsaved.removeIf([this](const AudioUnderWayNote &note) {
            return !recoveredAudio_.contains({note.kind == AudioUnderWayNote::Kind::Generated, note.storedName});
        });
        kept = AudioUnderWay::keepForNextOpening(*folder, unsaved, *fileOperations_) == 0;
    }
    setHasUnsavedChanges(false);
    if (!recoveryManager_)
        return kept;
    if (kept) {
        recoveryManager_->finish();
        return true;
    }
    // Audio no note could be kept for is held by the recovery files alone:
    // they stay, to be offered at the next opening, and no close or quit
    // that follows removes them.
    AudioDebugLogger::log(QStringLiteral("ProjectController ERROR: unsaved changes discarded, recovery files kept"));
    recoveryManager_->leaveForNextOpening();
    recoveryManager_.reset();
    emit recoveryManagerChanged();
    return false;
}

bool ProjectController::documentHoldsAudio(const AudioUnderWayNote &note) const
{
    return projectHoldsAudio(project_, note);
}

bool ProjectController::projectHoldsAudio(const Project &project, const AudioUnderWayNote &note)
{
    if (note.storedName.isEmpty())
        return false;
    for (const ProjectLine &line : project.lines) {
        if (note.kind == AudioUnderWayNote::Kind::Generated) {
            const QList<Take> &takes = line.takes();
            if (std::any_of(takes.cbegin(), takes.cend(), [&](const Take &take) { return take.filename == note.storedName; }))
                return true;
        } else {
            const QList<SourceRecording> &recordings = line.sourceRecordings();
            if (std::any_of(recordings.cbegin(), recordings.cend(),
                            [&](const SourceRecording &recording) { return recording.filename == note.storedName; }))
                return true;
        }
    }
    return false;
}

void ProjectController::dropAudioNotesHeldByDocument()
{
    dropAudioNotesHeldBy(project_);
}

void ProjectController::dropAudioNotesHeldBy(const Project &record)
{
    for (auto noted = audioNotes_.begin(); noted != audioNotes_.end();) {
        if (!projectHoldsAudio(record, noted->note)) {
            ++noted;
            continue;
        }
        removeAudioNoteInTurn(*noted);
        noted = audioNotes_.erase(noted);
    }
}

void ProjectController::snapshotStoredAudioSoon()
{
    if (storedAudioSnapshotQueued_)
        return;
    storedAudioSnapshotQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { snapshotStoredAudio(); }, Qt::QueuedConnection);
}

void ProjectController::snapshotStoredAudio()
{
    storedAudioSnapshotQueued_ = false;
    const QList<UnnotedStoredAudio> unnoted = std::exchange(unnotedStoredAudio_, {});
    const bool awaited = std::any_of(audioNotes_.cbegin(), audioNotes_.cend(),
                                     [this](const AudioNote &noted) { return documentHoldsAudio(noted.note); });
    if (!recoveryManager_ || (!awaited && unnoted.isEmpty())) {
        tellUnprotectedStoredAudio(unnoted, std::nullopt);
        return;
    }
    // Written on the disk thread: the window's thread does not wait for it.
    // What the snapshot holds is the document of this moment, not of the
    // moment it is on disk.
    recoveryManager_->flushSnapshotInBackground(
        [self = QPointer<ProjectController>(this), held = project_, unnoted](bool written) {
            if (!self)
                return;
            if (written) {
                ++self->snapshotsWritten_;
                self->dropAudioNotesHeldBy(held);
            }
            self->tellUnprotectedStoredAudio(unnoted, written ? std::optional<Project>(held) : std::nullopt);
        });
}

void ProjectController::tellUnprotectedStoredAudio(const QList<UnnotedStoredAudio> &unnoted,
                                                   const std::optional<Project> &snapshot)
{
    // What got no note is safe only once a snapshot holds it.
    for (const UnnotedStoredAudio &audio : unnoted) {
        AudioUnderWayNote stored;
        stored.kind = audio.kind == AudioKind::Generated ? AudioUnderWayNote::Kind::Generated
                                                          : AudioUnderWayNote::Kind::Recording;
        stored.storedName = FileSystem::lastComponent(audio.path);
        if (FileSystem::itemType(audio.path) != ItemType::RegularFile
            || (snapshot && projectHoldsAudio(*snapshot, stored)))
            continue;
        const bool generated = audio.kind == AudioKind::Generated;
        tellAudioNotProtected(generated ? tr("Generated Audio Not Protected") : tr("Recording Not Protected"),
                              generated ? tr("Quillora couldn't keep a note of the generated audio it just stored in "
                                             "the project, nor a recovery copy of the project.")
                                        : tr("Quillora couldn't keep a note of the recording it just stored in the "
                                             "project, nor a recovery copy of the project."),
                              audio.errorCode);
        return;
    }
}

void ProjectController::tellAudioNotProtected(const QString &title, const QString &what, int errorCode)
{
    const std::optional<QString> folder = projectFolderURL();
    // The error is the project's hidden folder's: a full disk there is freed,
    // as a save to it would fail too.
    const QString disk = folder ? StorageFailure::projectDisk(*folder) : QString();
    const QString message = what + u' '
        + StorageFailure::text(errorCode, folder ? ProjectStore::hiddenFolder(*folder) : QString(), disk)
        + tr("\n\nIf Quillora quits unexpectedly before the project is saved, that audio can't be offered again.")
        + (StorageFailure::cause(errorCode) != StorageFailure::Cause::NoRoom ? tr(" Save the project as soon as you can.")
           : folder ? tr(" Free some space on that disk.")
                    : tr(" Free some space on the disk."));
    // One alert at a time: what is already waiting to be read says this too.
    if (audioStoreFailure_) {
        if (!audioStoreFailure_->message.contains(message))
            setAudioStoreFailure(AudioStoreFailure{audioStoreFailure_->title,
                                                   audioStoreFailure_->message + QStringLiteral("\n\n") + message});
        return;
    }
    setAudioStoreFailure(AudioStoreFailure{title, message});
}

} // namespace quillora
