#include "platform/files/FileCopier.h"

#include "platform/files/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quillora {

QString FileCopyError::description() const
{
    const QString name = FileSystem::lastComponent(item);
    switch (kind) {
    case Kind::SymbolicLink:
        return QStringLiteral("\"%1\" is a symbolic link.").arg(name);
    case Kind::NotRegularFile:
        return QStringLiteral("\"%1\" is neither a file nor a folder.").arg(name);
    case Kind::System:
        break;
    }
    return QStringLiteral("Couldn't copy \"%1\": %2").arg(name, QString::fromLocal8Bit(std::strerror(errorCode)));
}

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

FileCopier::FileCopier(FileOperations &operations, int parallelCopies)
    : operations_(operations), parallelCopies_(parallelCopies), mayClone_(true)
{
}

namespace {

// Whether the block device under `device` rotates (seeks between files
// that are written at once cost more than they gain); false when unknown.
// A paravirtual disk (virtio, Xen) says it rotates whatever lies beneath it
// on the host, so it counts as not rotating.
bool onRotatingDisk(dev_t device)
{
    const QString base = QStringLiteral("/sys/dev/block/%1:%2/").arg(major(device)).arg(minor(device));
    const QString devicePath = QFileInfo(base).canonicalFilePath();
    if (devicePath.contains(u"/virtio") || devicePath.contains(u"/xen"))
        return false;
    // A partition has no queue of its own; its disk's is one level up.
    for (const QString &queue : {base + QStringLiteral("queue/rotational"), base + QStringLiteral("../queue/rotational")}) {
        QFile file(queue);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll().trimmed() == "1";
    }
    return false;
}

} // namespace

int FileCopier::parallelCopiesInto(const QString &folder)
{
    if (parallelCopies_ > 0)
        return parallelCopies_;
    // Injected operations are counted and scripted call by call.
    if (&operations_ != &FileOperations::system())
        return 1;
    if (!chosenParallelCopies_) {
        // In-kernel copies are bound by the processor and the page cache as
        // much as by the device: a few at once keep a solid-state or network
        // device busy while one thread alone leaves it waiting.
        struct stat info {};
        const bool rotating = ::stat(encoded(folder).constData(), &info) == 0 && onRotatingDisk(info.st_dev);
        chosenParallelCopies_ = rotating ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
    }
    return *chosenParallelCopies_;
}

Outcome<FileCopyError> FileCopier::copyFolder(const QString &source, const QString &destination)
{
    const int fd = ::open(encoded(source).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const FileCopyError::Kind kind = FileSystem::itemType(source) == ItemType::SymbolicLink
            ? FileCopyError::Kind::SymbolicLink
            : FileCopyError::Kind::System;
        return failure(FileCopyError{kind, source, source, destination, error});
    }
    return copyLevel(fd, FileSystem::standardizedPath(source), FileSystem::standardizedPath(destination));
}

// Takes over `sourceFd` (an open folder) and closes it.
Outcome<FileCopyError> FileCopier::copyLevel(int sourceFd, const QString &source, const QString &destination)
{
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{sourceFd};
    const auto fail = [&](FileCopyError::Kind kind, const QString &item, int error) {
        return failure(FileCopyError{kind, item, source, destination, error});
    };
    if (source == destination)
        return {};
    if (auto made = FileSystem::createFolder(destination, true); !made)
        return fail(FileCopyError::Kind::System, destination, made.error().errorCode);
    writtenFolders_.append(destination);
    const auto names = FileSystem::entryNamesAt(sourceFd);
    if (!names)
        return fail(FileCopyError::Kind::System, source, names.error());

    // Every entry is looked at before any content moves; the files of this
    // folder are then copied (several at once where that pays), the folders
    // after them.
    QList<FileJob> files;
    QList<std::pair<QByteArray, QString>> folders;
    for (const QByteArray &name : *names) {
        const QString decoded = QFile::decodeName(name);
        if (skipped_ && skipped_(decoded))
            continue;
        const QString item = FileSystem::childPath(source, decoded);
        struct stat info {};
        if (::fstatat(sourceFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(FileCopyError::Kind::System, item, errno);
        if (S_ISLNK(info.st_mode))
            return fail(FileCopyError::Kind::SymbolicLink, item, ELOOP);
        if (S_ISDIR(info.st_mode)) {
            folders.append({name, decoded});
            continue;
        }
        if (!S_ISREG(info.st_mode))
            return fail(FileCopyError::Kind::NotRegularFile, item, EINVAL);
        files.append(FileJob{name, item, FileSystem::childPath(destination, decoded), unsigned(info.st_mode & 07777)});
    }
    if (auto copied = copyFiles(sourceFd, files); !copied)
        return fail(copied.error().kind, copied.error().item, copied.error().errorCode);
    for (const auto &[name, decoded] : std::as_const(folders)) {
        const QString item = FileSystem::childPath(source, decoded);
        const int inner = ::openat(sourceFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            return fail(errno == ELOOP || errno == ENOTDIR ? FileCopyError::Kind::SymbolicLink
                                                           : FileCopyError::Kind::System,
                        item, errno);
        if (auto copied = copyLevel(inner, item, FileSystem::childPath(destination, decoded)); !copied)
            return copied;
    }
    return {};
}

// Copies the files of one open folder; the failure reported is that of the
// first file in the list that failed, whatever the order they ended in.
Outcome<FileCopyError> FileCopier::copyFiles(int sourceFd, const QList<FileJob> &jobs)
{
    const auto copyOne = [&](const FileJob &job) {
        // O_NONBLOCK: should the file have been swapped for a FIFO since it
        // was examined, opening it must not wait for a writer.
        const int in = ::openat(sourceFd, job.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        return copyOpenFile(in, job.source, job.target, job.mode);
    };
    if (jobs.isEmpty())
        return {};
    const qsizetype workers =
        std::min<qsizetype>(parallelCopiesInto(FileSystem::parentFolder(jobs.first().target)), jobs.size());
    if (workers <= 1) {
        for (const FileJob &job : jobs) {
            if (auto copied = copyOne(job); !copied)
                return copied;
        }
        return {};
    }

    std::atomic<qsizetype> next{0};
    std::atomic<bool> stopped{false};
    std::mutex failureMutex;
    std::optional<std::pair<qsizetype, FileCopyError>> firstFailure;
    const auto work = [&] {
        while (!stopped.load(std::memory_order_relaxed)) {
            const qsizetype index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= jobs.size())
                return;
            if (auto copied = copyOne(jobs.at(index)); !copied) {
                const std::lock_guard lock(failureMutex);
                if (!firstFailure || index < firstFailure->first)
                    firstFailure = std::pair{index, copied.error()};
                stopped = true;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(size_t(workers - 1));
        for (qsizetype i = 1; i < workers; ++i)
            helpers.emplace_back(work);
        work();
    }
    if (firstFailure)
        return failure(firstFailure->second);
    return {};
}

Outcome<FileCopyError> FileCopier::copyFile(const QString &source, const QString &target)
{
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (auto copied = copyOpenFile(in, source, target, 0); !copied)
        return failure(FileCopyError{copied.error().kind, copied.error().item, source, target, copied.error().errorCode});
    return {};
}

// Takes over `in` (opened for `source`, or -1 with errno set) and closes it.
Outcome<FileCopyError> FileCopier::copyOpenFile(int in, const QString &source, const QString &target, unsigned mode)
{
    if (in < 0) {
        const int error = errno;
        return failure(FileCopyError{error == ELOOP ? FileCopyError::Kind::SymbolicLink : FileCopyError::Kind::System,
                                     source, {}, {}, error});
    }
    auto copied = copyContent(in, target, mode);
    ::close(in);
    if (!copied && copied.error().item.isEmpty())
        copied.error().item = source;
    return copied;
}

// Copies the open regular file `in` to a new file at `target` (what was
// there is removed first). `mode` 0 keeps the source's permission bits.
Outcome<FileCopyError> FileCopier::copyContent(int in, const QString &target, unsigned mode)
{
    const auto fail = [&](FileCopyError::Kind kind, int error) {
        return failure(FileCopyError{kind, {}, {}, {}, error});
    };
    struct stat info {};
    if (::fstat(in, &info) != 0)
        return fail(FileCopyError::Kind::System, errno);
    if (!S_ISREG(info.st_mode))
        return fail(FileCopyError::Kind::NotRegularFile, EINVAL);
    if (mode == 0)
        mode = info.st_mode & 07777;

    const QByteArray path = encoded(target);
    (void)operations_.unlink(path);
    const int out = operations_.createExclusive(path, mode_t(mode) | S_IRUSR | S_IWUSR);
    if (out < 0) {
        const int error = errno;
        return failure(FileCopyError{FileCopyError::Kind::System, target, {}, {}, error});
    }
    const auto abandon = [&](int error) {
        operations_.close(out);
        operations_.unlink(path);
        return failure(FileCopyError{FileCopyError::Kind::System, target, {}, {}, error});
    };

    // Shared with the source first, where the file system keeps both on the
    // same blocks (Btrfs, XFS); then in the kernel; a file system that can
    // do neither gets blocks. One refusal of sharing is enough to stop
    // asking.
    bool inKernel = true;
    bool cloned = false;
    if (mayClone_.load(std::memory_order_relaxed) && &operations_ == &FileOperations::system()) {
        if (::ioctl(out, FICLONE, in) == 0)
            cloned = true;
        else if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL || errno == ENOSYS)
            mayClone_ = false;
    }
    qint64 copied = 0;
    for (; !cloned;) {
        const ssize_t moved = operations_.copyFileRange(in, out, size_t(1) << 30);
        if (moved > 0) {
            copied += moved;
            continue;
        }
        if (moved == 0)
            break;
        if (errno == EINTR)
            continue;
        if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                            || errno == EBADF || errno == EPERM)) {
            inKernel = false;
            break;
        }
        return abandon(errno);
    }
    if (!cloned && !inKernel) {
        constexpr size_t blockSize = 1 << 20;
        const std::unique_ptr<char[]> block(new char[blockSize]);
        for (;;) {
            const ssize_t got = ::read(in, block.get(), blockSize);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return abandon(errno);
            }
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t written = operations_.write(out, block.get() + done, size_t(got - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return abandon(written < 0 ? errno : EIO);
                done += written;
            }
        }
    }
    // Starts writing back now, so that flush() finds most of it done.
    (void)::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (operations_.close(out) != 0) {
        const int error = errno;
        operations_.unlink(path);
        return failure(FileCopyError{FileCopyError::Kind::System, target, {}, {}, error});
    }
    const std::lock_guard lock(writtenMutex_);
    writtenFiles_.append(target);
    return {};
}

Outcome<FileCopyError> FileCopier::flush(const QStringList &alsoFolders)
{
    // One syncfs per file system written to: a flush of the device per file
    // costs far more than the data (a journal commit and a cache flush each).
    QStringList folders = alsoFolders + writtenFolders_;
    for (const QString &file : std::as_const(writtenFiles_))
        folders.append(FileSystem::parentFolder(file));
    QSet<dev_t> synced;
    for (const QString &folder : std::as_const(folders)) {
        struct stat info {};
        if (::stat(encoded(folder).constData(), &info) != 0)
            return failure(FileCopyError{FileCopyError::Kind::System, folder, folder, folder, errno});
        if (synced.contains(info.st_dev))
            continue;
        if (operations_.syncFileSystem(encoded(folder)) != 0)
            return failure(FileCopyError{FileCopyError::Kind::System, folder, folder, folder, errno});
        synced.insert(info.st_dev);
    }
    writtenFiles_.clear();
    writtenFolders_.clear();
    return {};
}

} // namespace quillora
