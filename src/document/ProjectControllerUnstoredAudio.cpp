// Generations and recordings that could not be stored in the project wait
// where they lie (or, for a generation that could not even be written, in
// memory) until a later attempt stores them.

#include "document/ProjectController.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/files/StorageFailure.h"

#include <algorithm>

#include <unistd.h>

namespace quillora {

using namespace std::chrono_literals;

namespace {

// How often waiting audio is tried again on its own, so that space freed
// meanwhile is used without the user doing anything.
constexpr auto unstoredRetryInterval = 30s;

bool sameAudio(const ProjectController::UnstoredAudio &one, const ProjectController::UnstoredAudio &other)
{
    if (one.unwritten || other.unwritten)
        return one.unwritten == other.unwritten;
    return one.path == other.path;
}

} // namespace

bool ProjectController::hasUnstoredAudio(const QUuid &lineId, AudioKind kind) const
{
    // Waiting audio on its way into the project on the disk thread waits
    // still, until it is in.
    return std::any_of(unstoredAudio_.cbegin(), unstoredAudio_.cend(),
                       [&](const UnstoredAudio &audio) { return audio.lineId == lineId && audio.kind == kind; })
        || (kind == AudioKind::Generated
            && std::any_of(takesBeingStored_.cbegin(), takesBeingStored_.cend(), [&](const auto &store) {
                   return store->waited && store->audio.lineId == lineId;
               }));
}

bool ProjectController::holdsUnstoredAudio(const QString &path) const
{
    return std::any_of(unstoredAudio_.cbegin(), unstoredAudio_.cend(),
                       [&](const UnstoredAudio &audio) { return !audio.unwritten && audio.path == path; });
}

void ProjectController::setAudioStoreFailure(const std::optional<AudioStoreFailure> &failure)
{
    assign(audioStoreFailure_, failure, &ProjectController::audioStoreFailureChanged);
}

bool ProjectController::storeUnstoredAudio(bool report)
{
    // Each attempt puts a file that still finds no room back in its turn.
    const QList<UnstoredAudio> waiting = std::exchange(unstoredAudio_, {});
    for (const UnstoredAudio &audio : waiting) {
        const bool inMemory = audio.unwritten && !audio.unwritten->isInFile();
        if (!inMemory && FileSystem::itemType(audio.path) != ItemType::RegularFile) {
            forgetAudioNote(audio.path); // nothing is left to store
            continue;
        }
        // A deleted line's audio goes on waiting with it: undoing the
        // deletion brings both back, and only a save without the line lets
        // the audio go.
        if (!line(audio.lineId)) {
            unstoredAudio_.append(audio);
            continue;
        }
        // A generation still to be converted, or our working file, goes in
        // on the disk thread.
        if (audio.kind == AudioKind::Generated && (audio.unwritten || (isBackedByFolder() && isWorkingFile(audio.path))))
            storeTakeInBackground(audio, report, true);
        else if (audio.kind == AudioKind::Generated)
            storeGeneratedTake(audio, report);
        else
            storeDirectionRecording(audio, report);
    }
    // Armed after every pass while anything waits: audio stored on the way
    // stopped it whenever the list it was taken from looked empty, and a
    // deleted line's audio, skipped, never arms it.
    if (unstoredRetry_) {
        if (unstoredAudio_.isEmpty())
            unstoredRetry_->stop();
        else if (!unstoredRetry_->isActive())
            unstoredRetry_->start(unstoredRetryInterval);
    }
    return unstoredAudio_.isEmpty();
}

void ProjectController::releaseUnstoredAudioOfDeletedLines()
{
    unstoredAudio_.removeIf([&](const UnstoredAudio &audio) {
        if (line(audio.lineId))
            return false;
        // Its note goes, and a reply's files with it.
        forgetAudioNote(audio.path);
        return true;
    });
    if (unstoredAudio_.isEmpty() && unstoredRetry_)
        unstoredRetry_->stop();
}

void ProjectController::keepUnstored(UnstoredAudio audio, const AudioFileImportError &error, bool report,
                                     std::optional<int> noted)
{
    const bool generated = audio.kind == AudioKind::Generated;
    // A reply not converted yet is held in memory only where no file could
    // hold it.
    const bool inMemory = audio.unwritten && !audio.unwritten->isInFile();
    const bool kept = inMemory || FileSystem::itemType(audio.path) == ItemType::RegularFile;

    // What failed, in words a user acts on: nothing was imported, and our
    // working files' names mean nothing to anyone.
    const int code = error.systemErrorCode();
    const QString folder = audioFolderURL(audio.kind).value_or(QString());
    // Audio that found no room in the caches folder, with no project folder
    // to go to, failed there: that disk is the one to free. Anything else
    // failed on its way into the project, on the project's disk, which may
    // not be the caches folder's.
    const QString caches = StandardLocations::cachesFolder();
    const bool cachesFailed = audio.unwritten && !isBackedByFolder();
    const int cachesCode = inMemory ? audio.unwritten->error.errorCode : 0;
    const std::optional<QString> project = projectFolderURL();
    const QString disk = cachesFailed ? StorageFailure::cachesFolderDisk(caches)
                         : project    ? StorageFailure::projectDisk(*project)
                                      : QString();
    QString message = (generated ? tr("Couldn't store the generated audio in the project.")
                                 : tr("Couldn't store the recording in the project."))
        + u' ' + (code == 0 ? error.description() : StorageFailure::text(code, folder, disk));
    if (kept) {
        const bool noRoom = code != 0 && StorageFailure::cause(code) == StorageFailure::Cause::NoRoom;
        // Only room on that disk helps: a save there stores nothing more
        // while it is full, so the user is never sent to save onto it.
        if (noRoom)
            message += generated ? tr("\n\nThe generated audio is kept. It is stored shortly after you free some "
                                      "space on that disk.")
                                 : tr("\n\nThe recording is kept. It is stored shortly after you free some space on "
                                      "that disk.");
        else
            message += generated ? tr("\n\nThe generated audio is kept. It is stored when you save or generate the "
                                      "line again, once its folder can be written.")
                                 : tr("\n\nThe recording is kept. It is stored when you save or record again, once "
                                      "its folder can be written.");
        // Noted against a crash, beside the audio when the project's disk
        // has no room for the note; with room for neither, the user hears so.
        if (inMemory && !cachesFailed && cachesCode != 0
            && StorageFailure::cause(cachesCode) == StorageFailure::Cause::NoRoom)
            message += tr(" Until then it is held only in memory, as there is no room on %1, either: closing the "
                          "project without storing it loses it.")
                           .arg(StorageFailure::cachesFolderDisk(caches));
        else if (inMemory)
            message += tr(" Until then it is held only in memory: closing the project without storing it "
                          "loses it.");
        else if (noted ? *noted != 0 : bool(noteAudioUnderWay(audio)))
            message += tr(" Quillora couldn't keep a note of it for recovery either, so if Quillora quits "
                          "unexpectedly before it is stored, it can't be offered again.");
        else if (audio.unwritten)
            // Where it is, in words: the file it came in, whose note offers
            // it again after a crash.
            message += (isWorkingFile(audio.path)
                                && FileSystem::standardizedPath(FileSystem::parentFolder(audio.path))
                                    != FileSystem::standardizedPath(caches)
                            ? tr(" Until then it waits as it came from ElevenLabs, in the project's folder (its "
                                 "hidden \u201C.quillora\u201D folder).")
                            : tr(" Until then it waits as it came from ElevenLabs, in Quillora's caches folder, %1.")
                                  .arg(caches))
                + tr(" If Quillora quits unexpectedly before it is stored, it is offered when the project opens "
                     "again.");
    }
    audio.failure = message;

    if (kept) {
        const auto held = std::find_if(unstoredAudio_.begin(), unstoredAudio_.end(),
                                       [&](const UnstoredAudio &waiting) { return sameAudio(waiting, audio); });
        if (held == unstoredAudio_.end())
            unstoredAudio_.append(audio);
        else
            held->failure = message;
        // Not in the project yet: an unsaved change, so closing asks.
        if (!hasUnsavedChanges_)
            markDirty();
        if (!unstoredRetry_) {
            // One shot at a time: each pass arms the next while audio waits.
            unstoredRetry_ = clock_.createTimer();
            unstoredRetry_->setCallback([this] { storeUnstoredAudio(false); });
        }
        if (!unstoredRetry_->isActive())
            unstoredRetry_->start(unstoredRetryInterval);
    }
    if (!report)
        return;
    setAudioStoreFailure(AudioStoreFailure{generated ? tr("Generated Audio Not Stored") : tr("Recording Not Stored"),
                                           message});
}

void ProjectController::forgetUnstored(const UnstoredAudio &audio)
{
    // Its note, if any, stays: the audio is now stored, and no durable
    // record holds it yet.
    unstoredAudio_.removeIf([&](const UnstoredAudio &waiting) { return sameAudio(waiting, audio); });
    if (unstoredAudio_.isEmpty() && unstoredRetry_)
        unstoredRetry_->stop();
}

} // namespace quillora
