#include "platform/files/DurableFile.h"

#include "platform/files/TemporaryLeftovers.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

QString DurableWriteError::description() const
{
    if (targetChanged)
        return QStringLiteral("\"%1\" was changed by another program.").arg(QFileInfo(path).fileName());
    if (step == Step::ReadSource)
        return QStringLiteral("Couldn't read \"%1\": %2")
            .arg(QFileInfo(source).fileName(), QString::fromLocal8Bit(std::strerror(errorCode)));
    const char *what = "write";
    switch (step) {
    case Step::ReadSource: break;
    case Step::Create: what = "create a temporary file for"; break;
    case Step::Write: what = "write"; break;
    case Step::Sync: what = "flush to disk"; break;
    case Step::Close: what = "close"; break;
    case Step::Rename: what = "move into place"; break;
    case Step::SyncFolder: what = "flush the folder of"; break;
    }
    return QStringLiteral("Couldn't %1 \"%2\": %3")
        .arg(QString::fromLatin1(what), QFileInfo(path).fileName(),
             QString::fromLocal8Bit(std::strerror(errorCode)));
}

namespace {

// Hands the bytes to `sink` in pieces; answers false with errno set when
// reading or writing failed (`readFailed` tells which).
using Producer = std::function<bool(const std::function<bool(const char *, size_t)> &sink, bool &readFailed)>;

// What a placement found: the finished temporary file is in place (0), a
// call failed (-1, errno set), or the target was not what the caller read
// (refused: nothing replaced).
enum class Placed { Done, Failed, Refused };
// Puts the finished temporary file in the target's place.
using Placement = std::function<Placed(const QByteArray &temporary, const QByteArray &target)>;

Outcome<DurableWriteError> writeThroughTemporary(const QString &path, const QString &chosenTemporary,
                                                 const Producer &produce, FileOperations &ops,
                                                 const QString &source = {}, const Placement &place = {})
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    auto fail = [&](DurableWriteError::Step step) {
        return failure(DurableWriteError{step, errno, path, source});
    };

    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    struct stat existing {};
    const bool replacing = ::stat(finalName.constData(), &existing) == 0;
    if (replacing)
        mode = existing.st_mode & 07777;

    QByteArray temporary;
    int fd = -1;
    if (!chosenTemporary.isEmpty()) {
        temporary = QFile::encodeName(QFileInfo(chosenTemporary).absoluteFilePath());
        fd = ops.createExclusive(temporary, mode);
    } else {
        // A hidden name beside the target, so the rename stays on one file system.
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            // Named with our process id, so one left by a crash is known as
            // abandoned (TemporaryLeftovers) and never taken for one in use.
            temporary = folder + "/." + QFile::encodeName(target.fileName()) + TemporaryLeftovers::temporaryFileSuffix();
            fd = ops.createExclusive(temporary, mode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return fail(DurableWriteError::Step::Create);
    // Creation applies the umask; the old file's mode is put back as it was
    // (a group-writable project stays group-writable). Not being able to is
    // no reason to lose the save.
    if (replacing)
        (void)::fchmod(fd, mode);

    auto abandon = [&](DurableWriteError::Step step, bool closeFirst) {
        const int saved = errno;
        if (closeFirst)
            ops.close(fd);
        ops.unlink(temporary);
        errno = saved;
        return fail(step);
    };

    auto writeAll = [&](const char *bytes, size_t remaining) {
        while (remaining > 0) {
            const ssize_t written = ops.write(fd, bytes, remaining);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (written == 0) {
                errno = EIO;
                return false;
            }
            bytes += written;
            remaining -= size_t(written);
        }
        return true;
    };
    bool readFailed = false;
    if (!produce(writeAll, readFailed))
        return abandon(readFailed ? DurableWriteError::Step::ReadSource : DurableWriteError::Step::Write, true);
    if (ops.fsync(fd) != 0)
        return abandon(DurableWriteError::Step::Sync, true);
    if (ops.close(fd) != 0)
        return abandon(DurableWriteError::Step::Close, false);
    if (place) {
        switch (place(temporary, finalName)) {
        case Placed::Done:
            break;
        case Placed::Failed:
            return abandon(DurableWriteError::Step::Rename, false);
        case Placed::Refused: {
            ops.unlink(temporary);
            DurableWriteError refused{DurableWriteError::Step::Rename, 0, path, source};
            refused.targetChanged = true;
            return failure(refused);
        }
        }
    } else if (ops.rename(temporary, finalName) != 0) {
        return abandon(DurableWriteError::Step::Rename, false);
    }
    if (ops.fsyncFolder(folder) != 0)
        return fail(DurableWriteError::Step::SyncFolder);
    return {};
}

FileIdentity identityOf(const struct stat &info)
{
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                        qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
}

// The rename of a guarded write: under the lock of the file it replaces,
// and only while that file is the one `condition` names. `placed` gets the
// identity of the file in place afterwards.
Placement guardedPlacement(const ReplaceCondition &condition, FileOperations &ops, FileIdentity &placed)
{
    return [&condition, &ops, &placed](const QByteArray &temporary, const QByteArray &target) {
        struct stat written {};
        if (::lstat(temporary.constData(), &written) != 0)
            return Placed::Failed;
        // The file in place must be ours: a program that replaced it without
        // the lock meanwhile holds the name, and our bytes are not there.
        const auto isOurs = [&]() {
            struct stat now {};
            if (::stat(target.constData(), &now) != 0)
                return false;
            placed = identityOf(now);
            return now.st_dev == written.st_dev && now.st_ino == written.st_ino;
        };
        // A file replaced while we waited for its lock is looked at again.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) {
                if (errno != ENOENT)
                    return Placed::Failed;
                if (condition.kind == ReplaceCondition::Kind::Unchanged)
                    return Placed::Refused; // removed since it was read
                if (ops.renameWithoutReplacing(temporary, target) != 0) {
                    if (errno == EEXIST)
                        return Placed::Refused; // another writer got there first
                    if (errno != EINVAL || ops.rename(temporary, target) != 0)
                        return Placed::Failed; // EINVAL: a file system that cannot refuse
                }
                return isOurs() ? Placed::Done : Placed::Refused;
            }
            const auto closing = [fd](Placed result) {
                const int saved = errno;
                ::close(fd); // releases the lock
                errno = saved;
                return result;
            };
            if (ops.lockExclusively(fd) != 0)
                return closing(Placed::Failed);
            struct stat held {};
            struct stat current {};
            if (::fstat(fd, &held) != 0)
                return closing(Placed::Failed);
            if (::stat(target.constData(), &current) != 0 || current.st_dev != held.st_dev
                || current.st_ino != held.st_ino) {
                ::close(fd);
                continue;
            }
            if (condition.kind == ReplaceCondition::Kind::Absent
                || (condition.kind == ReplaceCondition::Kind::Unchanged && identityOf(held) != condition.identity))
                return closing(Placed::Refused);
            if (ops.rename(temporary, target) != 0)
                return closing(Placed::Failed);
            return closing(isOurs() ? Placed::Done : Placed::Refused);
        }
        errno = EAGAIN;
        return Placed::Failed;
    };
}

Producer bytesProducer(QByteArrayView data)
{
    return [data](const std::function<bool(const char *, size_t)> &sink, bool &) {
        return sink(data.data(), size_t(data.size()));
    };
}

} // namespace

Outcome<DurableWriteError> writeFileDurably(const QString &path, QByteArrayView data, FileOperations &ops)
{
    return writeThroughTemporary(path, QString(), bytesProducer(data), ops);
}

Outcome<DurableWriteError> writeFileDurablyVia(const QString &temporaryPath, const QString &path,
                                               QByteArrayView data, FileOperations &ops)
{
    if (temporaryPath.isEmpty()) {
        errno = EINVAL;
        return failure(DurableWriteError{DurableWriteError::Step::Create, EINVAL, path, {}});
    }
    return writeThroughTemporary(path, temporaryPath, bytesProducer(data), ops);
}

Result<FileIdentity, DurableWriteError> writeFileDurablyIfUnchanged(const QString &path, QByteArrayView data,
                                                                    const ReplaceCondition &condition,
                                                                    FileOperations &ops)
{
    FileIdentity placed;
    if (auto written = writeThroughTemporary(path, QString(), bytesProducer(data), ops, QString(),
                                             guardedPlacement(condition, ops, placed));
        !written)
        return failure(written.error());
    return placed;
}

Outcome<DurableWriteError> copyFileDurably(const QString &source, const QString &path, FileOperations &ops)
{
    // Opened before the target is touched: a source that cannot be read
    // leaves no temporary file behind. O_NONBLOCK keeps a FIFO from hanging
    // the open; the type check below then refuses it.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return failure(DurableWriteError{DurableWriteError::Step::ReadSource, errno, path, source});
    struct stat info {};
    int error = 0;
    if (::fstat(in, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    if (error != 0) {
        ::close(in);
        return failure(DurableWriteError{DurableWriteError::Step::ReadSource, error, path, source});
    }
    const Producer copy = [in](const std::function<bool(const char *, size_t)> &sink, bool &readFailed) {
        constexpr size_t blockSize = 1 << 20;
        std::unique_ptr<char[]> block(new char[blockSize]);
        for (;;) {
            const ssize_t got = ::read(in, block.get(), blockSize);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                readFailed = true;
                return false;
            }
            if (got == 0)
                return true;
            if (!sink(block.get(), size_t(got)))
                return false;
        }
    };
    auto result = writeThroughTemporary(path, QString(), copy, ops, source);
    ::close(in);
    return result;
}

namespace {

// Flushes the regular file `finishedFile`, renames it to `path` (over what
// is there, or never over anything) and flushes the folder.
Outcome<DurableWriteError> moveFinishedFile(const QString &finishedFile, const QString &path, bool replacing,
                                            FileOperations &ops)
{
    const auto fail = [&](DurableWriteError::Step step, int error) {
        return failure(DurableWriteError{step, error, path, finishedFile});
    };
    const QByteArray from = QFile::encodeName(QFileInfo(finishedFile).absoluteFilePath());
    const QByteArray to = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(DurableWriteError::Step::ReadSource, errno);
    // Only a file with no other name moves: a second hard link elsewhere
    // could change the moved file behind its new owner's back.
    struct stat info {};
    int refused = 0;
    if (::fstat(fd, &info) != 0)
        refused = errno;
    else if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
        refused = EINVAL;
    if (refused != 0) {
        ::close(fd);
        return fail(DurableWriteError::Step::ReadSource, refused);
    }
    if (ops.fsync(fd) != 0) {
        const int error = errno;
        ops.close(fd);
        return fail(DurableWriteError::Step::Sync, error);
    }
    if (ops.close(fd) != 0)
        return fail(DurableWriteError::Step::Close, errno);
    if ((replacing ? ops.rename(from, to) : ops.renameWithoutReplacing(from, to)) != 0)
        return fail(DurableWriteError::Step::Rename, errno);
    if (ops.fsyncFolder(QFile::encodeName(QFileInfo(path).absolutePath())) != 0)
        return fail(DurableWriteError::Step::SyncFolder, errno);
    return {};
}

} // namespace

Outcome<DurableWriteError> moveFileDurably(const QString &finishedFile, const QString &path, FileOperations &ops)
{
    return moveFinishedFile(finishedFile, path, true, ops);
}

Outcome<DurableWriteError> moveFileDurablyWithoutReplacing(const QString &file, const QString &path,
                                                           FileOperations &ops)
{
    return moveFinishedFile(file, path, false, ops);
}

} // namespace quillora
