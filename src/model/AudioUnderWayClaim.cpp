#include "model/AudioUnderWayClaim.h"

#include "platform/net/HttpBodyFile.h"

#include "model/RecoveryManager.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::AudioUnderWay {

namespace {

struct HeldClaims {
    std::vector<int> descriptors;

    HeldClaims() = default;
    HeldClaims(const HeldClaims &) = delete;
    HeldClaims &operator=(const HeldClaims &) = delete;
    ~HeldClaims()
    {
        for (const int descriptor : descriptors)
            ::close(descriptor);
    }
};

// The note's bytes through the claimed descriptor: what was claimed is what
// is read, whatever the name points at by now.
std::optional<QByteArray> readClaimed(int descriptor)
{
    QByteArray bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(descriptor, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(block, n);
        if (bytes.size() > maximumNoteSize)
            return std::nullopt;
    }
}

bool sameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

Offer claimAbandoned(const QString &projectFolder)
{
    Offer offer;
    auto held = std::make_shared<HeldClaims>();
    const QString caches = StandardLocations::cachesFolder();
    for (const Found &item : abandoned(projectFolder)) {
        const QByteArray path = QFile::encodeName(item.notePath);
        const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            continue; // answered meanwhile
        // A file system without locks (some network ones) lets the note be
        // asked about as before, only without keeping two processes apart.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(descriptor);
            offer.elsewhere.append(item);
            continue;
        }
        // Still the note of that name, and still nobody's: a note whose
        // answer ended meanwhile was removed, or rewritten as the note of
        // the live process that took its audio on.
        struct stat claimed {}, named {};
        const std::optional<QByteArray> bytes = readClaimed(descriptor);
        // A working file of the project's is found where the project is now.
        std::optional<AudioUnderWayNote> note = bytes ? decode(*bytes, caches, projectFolder) : std::nullopt;
        const std::optional<QString> audio = note ? whereAudioIs(*note, projectFolder) : std::nullopt;
        // A reply whose file is missing is claimed as such: one process
        // says so.
        const bool missing = note && !audio && item.audioMissing && namesReply(*note);
        const bool kept = (audio || missing) && ::fstat(descriptor, &claimed) == 0
            && ::lstat(path.constData(), &named) == 0 && sameFile(claimed, named)
            && !RecoveryManager::isRecordOfLiveProcess(note->owner);
        if (!kept) {
            ::close(descriptor);
            continue;
        }
        held->descriptors.push_back(descriptor);
        if (audio)
            note->file = *audio;
        offer.claimed.append(Found{item.notePath, *note, missing});
    }
    offer.claims = std::move(held);
    return offer;
}

void discard(const QList<Found> &found)
{
    for (const Found &item : found) {
        (void)FileSystem::removeFile(item.note.file);
        // A reply kept as it came has its head beside it.
        (void)FileSystem::removeFile(HttpBodyFile::headPath(item.note.file));
        remove(item.notePath);
    }
}

} // namespace quillora::AudioUnderWay
