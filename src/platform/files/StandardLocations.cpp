#include "platform/files/StandardLocations.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TemporaryLeftovers.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

QString LocationError::description() const
{
    return QStringLiteral("The folder %1 cannot be used: %2").arg(path, reason);
}

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Empty when the folder is a private folder of ours, else why it is not.
QString privateFolderProblem(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return systemError(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    if (info.st_uid != ::getuid())
        return QStringLiteral("owned by another user");
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("open to other users");
    return {};
}

} // namespace

namespace StandardLocations {

QString cachesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Quillora");
}

namespace {

// The caches folder itself, which every process using it holds a shared
// lock on (flock(2) takes folders too), open for as long as the process
// runs, by its place (which follows the environment, which tests change).
std::mutex inUseMutex;

int inUseFileLocked()
{
    static QHash<QString, int> held;
    const QString folder = cachesFolder();
    const QByteArray path = QFile::encodeName(folder);
    if (const auto found = held.constFind(folder); found != held.cend()) {
        // Still the folder at that place: one removed meanwhile marks
        // nothing any more.
        struct stat heldFolder {};
        struct stat named {};
        if (::fstat(*found, &heldFolder) == 0 && ::stat(path.constData(), &named) == 0
            && heldFolder.st_dev == named.st_dev && heldFolder.st_ino == named.st_ino)
            return *found;
        ::close(*found);
        held.remove(folder);
    }
    QDir().mkpath(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    held.insert(folder, fd);
    return fd;
}

} // namespace

void markCachesFolderInUse()
{
    std::lock_guard lock(inUseMutex);
    (void)inUseFileLocked();
}

bool isCachesFolderOnlyOurs()
{
    std::lock_guard lock(inUseMutex);
    const int fd = inUseFileLocked();
    if (fd < 0)
        return false;
    // flock(2) changes a shared lock into an exclusive one by dropping it
    // first, and a refused change leaves none held: two processes asking at
    // once could each find the other gone, and one that was told "not
    // alone" would no longer mark the folder, so a third could take its
    // working files for left-overs. So processes ask in turn, and each
    // takes its shared lock back whatever the answer.
    const QByteArray turnPath = QFile::encodeName(cachesFolder() + QStringLiteral("/.in-use-asking"));
    const int turn = ::open(turnPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (turn < 0)
        return false;
    while (::flock(turn, LOCK_EX) != 0 && errno == EINTR) {
    }
    const bool alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    ::close(turn);
    return alone;
}

QString applicationDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quillora");
}

Result<QString, LocationError> privateTemporaryFolder()
{
    static std::mutex mutex;
    static QString fallback;
    std::lock_guard lock(mutex);

    if (!fallback.isEmpty() && privateFolderProblem(QFile::encodeName(fallback)).isEmpty())
        return fallback;

    const QString preferred = QDir::tempPath() + QStringLiteral("/quillora-")
        + QString::number(::getuid());
    const QByteArray encoded = QFile::encodeName(preferred);
    AudioDebugLogger::log(QStringLiteral("mkdir(0700) from StandardLocations.privateTemporaryFolder"));
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return failure(LocationError{preferred, systemError(errno)});
    const QString problem = privateFolderProblem(encoded);
    if (problem.isEmpty())
        return preferred;

    // Someone else holds the usual name: never use it, make our own instead.
    AudioDebugLogger::log(QStringLiteral("StandardLocations ERROR: temporary folder unsafe reason=")
                          + problem);
    // One per process, named with its id: those of processes that ended go
    // (no launch adds one more for good).
    const QString processName = FileSystem::lastComponent(preferred);
    TemporaryLeftovers::removeAbandonedProcessFolders(QDir::tempPath(), processName);
    QByteArray pattern = QFile::encodeName(preferred + QStringLiteral("-%1-XXXXXX").arg(qint64(::getpid())));
    if (::mkdtemp(pattern.data()) == nullptr)
        return failure(LocationError{preferred, systemError(errno)});
    fallback = QFile::decodeName(pattern);
    return fallback;
}

} // namespace StandardLocations

} // namespace quillora
