#include "platform/files/TemporaryLeftovers.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <functional>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::TemporaryLeftovers {

namespace {

constexpr qint64 ageOfAnAbandonedItemWithoutProcessSeconds = 60 * 60;

const QRegularExpression &temporaryFilePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.tmp-(?:(\\d{1,10})-)?[0-9a-f]{1,16}$"));
    return pattern;
}

const QRegularExpression &stagingPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.saveas-(?:(\\d{1,10})-)?[0-9A-Fa-f]{8,16}$"));
    return pattern;
}

QString randomHex()
{
    return QString::number(QRandomGenerator::global()->generate(), 16);
}

int signalProbe(qint64 processId)
{
    return ::kill(pid_t(processId), 0) == 0 ? 0 : errno;
}

std::atomic<ProcessProbe> &processProbe()
{
    static std::atomic<ProcessProbe> probe{&signalProbe};
    return probe;
}

bool processIsGone(qint64 processId)
{
    if (processId <= 0 || processId == ::getpid())
        return false;
    // A process of another user (EPERM) still runs: its items stay.
    return processProbe().load()(processId) == ESRCH;
}

// `processText` empty: an item of the older form, judged by its age.
bool isAbandoned(const QString &path, const QString &processText)
{
    if (!processText.isEmpty())
        return processIsGone(processText.toLongLong());
    const std::optional<timespec> modified = FileSystem::modificationTime(path);
    return modified
        && QDateTime::currentSecsSinceEpoch() - qint64(modified->tv_sec) > ageOfAnAbandonedItemWithoutProcessSeconds;
}

// Removes the entries of `folder` whose names begin with `start` and match
// `pattern`, and that `abandoned` accepts; answers how many went.
int removeEntries(const QString &folder, QStringView start, const QRegularExpression &pattern,
                  const std::function<bool(const QRegularExpressionMatch &, const QString &)> &abandoned,
                  const std::function<bool(const QString &)> &remove)
{
    const auto names = FileSystem::folderEntries(folder);
    if (!names)
        return 0;
    int removed = 0;
    for (const QString &name : *names) {
        // Cheaper than the pattern, and a project's audio folder lists
        // thousands of takes.
        if (!name.startsWith(start))
            continue;
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const QString path = FileSystem::childPath(folder, name);
        if (abandoned(match, path) && remove(path))
            ++removed;
    }
    return removed;
}

// A lock file as one look found it: which file, and what it held.
struct LockFileLook {
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray content;
    bool operator==(const LockFileLook &) const = default;
};

// Opens the lock file and takes its flock; -1 when it is missing, held, or
// cannot be judged.
int takeUnheldLockFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<LockFileLook> lookAtLockFile(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // A QLockFile holds a process id, an application and a host name.
    char bytes[4096];
    const ssize_t read = ::pread(fd, bytes, sizeof bytes, 0);
    if (read < 0)
        return std::nullopt;
    return LockFileLook{info.st_dev, info.st_ino, QByteArray(bytes, qsizetype(read))};
}

// Long enough for a live maker to take the flock it takes right after
// creating the file.
void sleepBetweenLooks()
{
    QThread::msleep(30);
}

std::atomic<LockFileLookPause> &lockFileLookPause()
{
    static std::atomic<LockFileLookPause> pause{&sleepBetweenLooks};
    return pause;
}

} // namespace

bool removeAbandonedLockFile(const QString &lockFile)
{
    const QByteArray path = QFile::encodeName(lockFile);
    int fd = takeUnheldLockFile(path);
    if (fd < 0)
        return false;
    const std::optional<LockFileLook> first = lookAtLockFile(fd);
    ::close(fd);
    if (!first)
        return false;
    // A live maker takes the flock right after creating the file, or, when
    // our look kept it from doing so, writes its process id.
    lockFileLookPause().load()();
    fd = takeUnheldLockFile(path);
    if (fd < 0)
        return false;
    const std::optional<LockFileLook> second = lookAtLockFile(fd);
    struct stat current {};
    // Removed while we hold its flock: no QLockFile takes or removes it
    // meanwhile.
    const bool removed = second && *second == *first && ::lstat(path.constData(), &current) == 0
        && current.st_dev == second->device && current.st_ino == second->inode && ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}

void setProcessProbe(ProcessProbe probe)
{
    processProbe().store(probe ? probe : &signalProbe);
}

void setLockFileLookPause(LockFileLookPause pause)
{
    lockFileLookPause().store(pause ? pause : &sleepBetweenLooks);
}

QByteArray temporaryFileSuffix()
{
    return ".tmp-" + QByteArray::number(qint64(::getpid())) + '-' + randomHex().toLatin1();
}

QString saveAsStagingSuffix()
{
    return QStringLiteral(".saveas-%1-%2").arg(qint64(::getpid())).arg(randomHex().rightJustified(8, u'0'));
}

bool isTemporaryFileName(const QString &name)
{
    return temporaryFilePattern().match(name).hasMatch();
}

int removeAbandonedTemporaryFiles(const QString &folder)
{
    const int removed = removeEntries(
        folder, u".", temporaryFilePattern(),
        [](const QRegularExpressionMatch &match, const QString &path) {
            return FileSystem::itemType(path) == ItemType::RegularFile && isAbandoned(path, match.captured(1));
        },
        [](const QString &path) { return bool(FileSystem::removeFile(path)); });
    if (removed > 0)
        AudioDebugLogger::log(QStringLiteral("Removed abandoned temporary files count=%1").arg(removed));
    return removed;
}

int removeAbandonedSaveAsStagings(const QString &folder, const QString &destinationName)
{
    const int removed = removeEntries(
        folder, u".", stagingPattern(),
        [&](const QRegularExpressionMatch &match, const QString &path) {
            return (destinationName.isEmpty() || match.captured(1) == destinationName)
                && FileSystem::itemType(path) == ItemType::Folder && isAbandoned(path, match.captured(2));
        },
        [](const QString &path) { return bool(FileSystem::removeItem(path)); });
    if (removed > 0)
        AudioDebugLogger::log(QStringLiteral("Removed abandoned Save As copies count=%1").arg(removed));
    return removed;
}

int removeAbandonedProcessFolders(const QString &parent, const QString &prefix)
{
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(prefix) + QStringLiteral("-(\\d{1,10})-[A-Za-z0-9]{6}$"));
    return removeEntries(
        parent, prefix, pattern,
        [](const QRegularExpressionMatch &match, const QString &path) {
            if (!processIsGone(match.captured(1).toLongLong()))
                return false;
            struct stat info {};
            return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
                && info.st_uid == ::getuid();
        },
        [](const QString &path) { return bool(FileSystem::removeItem(path)); });
}

std::optional<QString> noteSaveAsStaging(const QString &registry, const QString &staging)
{
    if (!FileSystem::createFolder(registry, true))
        return std::nullopt;
    const QString note = FileSystem::childPath(
        registry, QStringLiteral("saveas-%1-%2").arg(qint64(::getpid())).arg(randomHex().rightJustified(8, u'0')));
    QFile file(note);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(staging.toUtf8()) < 0 || !file.flush())
        return std::nullopt;
    return note;
}

void forgetSaveAsStaging(const std::optional<QString> &note, const QString &staging)
{
    if (note && FileSystem::itemType(staging) == ItemType::Missing)
        (void)FileSystem::removeFile(*note);
}

int removeNotedSaveAsStagings(const QString &registry, const std::function<bool(const QString &)> &removeFolder)
{
    static const QRegularExpression notePattern(QStringLiteral("^saveas-(\\d{1,10})-[0-9a-f]{1,16}$"));
    int removed = 0;
    const auto names = FileSystem::folderEntries(registry);
    if (!names)
        return 0;
    for (const QString &name : *names) {
        const QRegularExpressionMatch note = notePattern.match(name);
        if (!note.hasMatch() || !processIsGone(note.captured(1).toLongLong()))
            continue;
        const QString notePath = FileSystem::childPath(registry, name);
        const auto bytes = FileSystem::readWholeFile(notePath, 64 * 1024, false);
        if (bytes) {
            const QString staging = QString::fromUtf8(*bytes);
            const QRegularExpressionMatch copy = stagingPattern().match(FileSystem::lastComponent(staging));
            // Only the copy that very process named: a note can never
            // point the removal anywhere else.
            if (staging.startsWith(u'/') && copy.hasMatch() && copy.captured(2) == note.captured(1)
                && FileSystem::itemType(staging) == ItemType::Folder) {
                if (removeFolder ? removeFolder(staging) : bool(FileSystem::removeItem(staging)))
                    ++removed;
                // Not (or not wholly) removed: the note is the only way back
                // to it.
                if (FileSystem::itemType(staging) == ItemType::Folder)
                    continue;
            }
        }
        (void)FileSystem::removeFile(notePath);
    }
    if (removed > 0)
        AudioDebugLogger::log(QStringLiteral("Removed abandoned Save As copies elsewhere count=%1").arg(removed));
    return removed;
}

} // namespace quillora::TemporaryLeftovers
