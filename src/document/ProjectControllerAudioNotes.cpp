// Notes of audio under way: written as a recording starts or audio waits
// for room, moved to where the audio is stored as it is stored, and dropped
// once the project file or a recovery snapshot holds the audio, so that a
// kill at any moment leaves the audio offered at the next opening.

#include "document/ProjectController.h"

#include "model/ProjectStore.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/files/StorageFailure.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace quillora {

std::optional<int> ProjectController::noteAudioUnderWay(const UnstoredAudio &audio, const QString &storedPath)
{
    const std::optional<QString> folder = projectFolderURL();
    if (!folder || (audio.path.isEmpty() && storedPath.isEmpty()))
        return std::nullopt;
    // Only our own working files, and what is stored in the project: any
    // other file stays where it lies, whatever happens to this process.
    const bool workingFile = !audio.unwritten && !audio.path.isEmpty()
        && FileSystem::standardizedPath(FileSystem::parentFolder(audio.path))
            == FileSystem::standardizedPath(StandardLocations::cachesFolder());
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
    const QString key = storedPath.isEmpty() ? audio.path : storedPath;
    auto noted = findAudioNote(audio.path);
    if (noted != audioNotes_.end() && noted->note == note && !noted->path.isEmpty() && noted.key() == key)
        return std::nullopt;
    std::optional<QString> existing;
    if (noted != audioNotes_.end() && !noted->path.isEmpty())
        existing = noted->path;
    const auto written = AudioUnderWay::write(*folder, note, existing, *fileOperations_);
    if (!written) {
        AudioDebugLogger::log(QStringLiteral("ProjectController ERROR: audio under way not noted file=")
                              + FileSystem::lastComponent(key));
        // An earlier note stays what there is, and goes with this audio.
        if (noted != audioNotes_.end() && noted.key() != key) {
            const AudioNote kept = *noted;
            audioNotes_.erase(noted);
            audioNotes_.insert(key, kept);
        }
        return written.error();
    }
    if (noted != audioNotes_.end())
        audioNotes_.erase(noted);
    audioNotes_.insert(key, AudioNote{*written, note});
    return std::nullopt;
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
    if (!noted->path.isEmpty())
        AudioUnderWay::remove(noted->path);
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

void ProjectController::noteGenerationReply(const QUuid &lineId, const QString &file,
                                            const std::optional<GenerationRequestContext> &context)
{
    UnstoredAudio reply{lineId, AudioKind::Generated, file, context, context ? context->characterCount : 0, 0, nullptr,
                        QString()};
    // Without a note the reply is no worse off than before; the take's own
    // storing tells what it could not protect.
    (void)noteAudioUnderWay(reply);
}

void ProjectController::generationReplyConverted(const QString &replyFile, const std::optional<QString> &file)
{
    const auto noted = audioNotes_.find(replyFile);
    if (noted == audioNotes_.end())
        return;
    if (!file) {
        forgetAudioNote(replyFile);
        return;
    }
    AudioNote moved = *noted;
    moved.note.file = *file;
    const std::optional<QString> folder = projectFolderURL();
    std::optional<QString> existing;
    if (!noted->path.isEmpty())
        existing = noted->path;
    const auto written = folder ? AudioUnderWay::write(*folder, moved.note, existing, *fileOperations_)
                                : Result<QString, int>(failure(ENOENT));
    // Unwritten, the note names the reply still: the conversion's file
    // goes on under it, and the take's own storing notes it anew.
    if (written)
        moved.path = *written;
    else
        moved.note = noted->note;
    audioNotes_.erase(noted);
    audioNotes_.insert(*file, moved);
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
    if (note.storedName.isEmpty())
        return false;
    for (const ProjectLine &line : project_.lines) {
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
    for (auto noted = audioNotes_.begin(); noted != audioNotes_.end();) {
        if (!documentHoldsAudio(noted->note)) {
            ++noted;
            continue;
        }
        if (!noted->path.isEmpty())
            AudioUnderWay::remove(noted->path);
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
    const quint64 before = snapshotsWritten_;
    if (recoveryManager_ && (awaited || !unnoted.isEmpty()))
        recoveryManager_->flushSnapshot();
    // What got no note is safe only once a snapshot holds it.
    for (const UnnotedStoredAudio &audio : unnoted) {
        AudioUnderWayNote stored;
        stored.kind = audio.kind == AudioKind::Generated ? AudioUnderWayNote::Kind::Generated
                                                          : AudioUnderWayNote::Kind::Recording;
        stored.storedName = FileSystem::lastComponent(audio.path);
        if (FileSystem::itemType(audio.path) != ItemType::RegularFile
            || (snapshotsWritten_ != before && documentHoldsAudio(stored)))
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
