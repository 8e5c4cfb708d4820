/*
 * Wraps the system file operations. Each call goes through shouldFail, which runs beforeEachCall,
 * counts the call, and fails it when a failAlways errno or the scripted window applies, setting
 * errno and returning -1 before the disk is touched. The create filters, the write cap and the
 * other hooks act after that.
 */
#include "platform/testing/FaultInjectingFileOperations.h"

#include <algorithm>
#include <cerrno>

namespace quillora {

// Replaces any earlier window; counts are never reset, so nthCall counts from the first call. A
// times of 0 or less fails nothing.
void FaultInjectingFileOperations::failOn(Operation operation, int nthCall, int errorCode, int times)
{
    failOperation_ = operation;
    failCall_ = nthCall;
    failTimes_ = times;
    failErrno_ = errorCode;
}

bool FaultInjectingFileOperations::shouldFail(Operation operation)
{
    if (beforeEachCall)
        beforeEachCall(operation);
    // Counted even when the call fails, so calls() includes failures.
    const int call = ++counts_[int(operation)];
    // A failAlways errno is checked before the window; 0 means off.
    if (const int always = alwaysErrno_[int(operation)]; always != 0) {
        errno = always;
        return true;
    }
    // Example: failOn(Write, 3, ENOSPC, 2) fails writes 3 and 4 and lets write 5 through.
    if (failCall_ > 0 && operation == failOperation_ && call >= failCall_
        && call < failCall_ + failTimes_) {
        errno = failErrno_;
        return true;
    }
    return false;
}

int FaultInjectingFileOperations::createExclusive(const QByteArray &path, mode_t mode)
{
    if (shouldFail(Operation::CreateExclusive))
        return -1;
    // Only files directly inside count: for folder a/b, a/b/c.tmp fails but a/b/d/c.tmp does not,
    // since the text before the last slash must match exactly.
    if (!creatingInside_.isEmpty() && path.left(path.lastIndexOf('/')) == creatingInside_) {
        errno = creatingInsideErrno_;
        return -1;
    }
    if (!creatingBeneath_.isEmpty() && path.startsWith(creatingBeneath_)) {
        errno = creatingBeneathErrno_;
        return -1;
    }
    // Only files the real call created are recorded in createdPaths().
    const int fd = FileOperations::system().createExclusive(path, mode);
    if (fd >= 0)
        created_.append(path);
    return fd;
}

ssize_t FaultInjectingFileOperations::write(int fd, const char *data, size_t size)
{
    if (shouldFail(Operation::Write))
        return -1;
    // The cap makes the real call return fewer bytes, so the callers' partial-write handling runs.
    if (writeLimit_ > 0)
        size = std::min(size, writeLimit_);
    return FileOperations::system().write(fd, data, size);
}

int FaultInjectingFileOperations::fsync(int fd)
{
    return shouldFail(Operation::Fsync) ? -1 : FileOperations::system().fsync(fd);
}

int FaultInjectingFileOperations::close(int fd)
{
    if (shouldFail(Operation::Close)) {
        // The descriptor is gone either way, as with a real close() failure.
        const int saved = errno;
        FileOperations::system().close(fd);
        errno = saved;
        return -1;
    }
    return FileOperations::system().close(fd);
}

int FaultInjectingFileOperations::rename(const QByteArray &from, const QByteArray &to)
{
    if (shouldFail(Operation::Rename))
        return -1;
    const int result = FileOperations::system().rename(from, to);
    // The hook runs only after a real rename succeeded.
    if (result == 0 && afterRename)
        afterRename(from, to);
    return result;
}

int FaultInjectingFileOperations::renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    return shouldFail(Operation::RenameWithoutReplacing) ? -1
                                                         : FileOperations::system().renameWithoutReplacing(from, to);
}

int FaultInjectingFileOperations::unlink(const QByteArray &path)
{
    return shouldFail(Operation::Unlink) ? -1 : FileOperations::system().unlink(path);
}

ssize_t FaultInjectingFileOperations::copyFileRange(int in, int out, size_t size)
{
    if (shouldFail(Operation::CopyFileRange))
        return -1;
    if (writeLimit_ > 0)
        size = std::min(size, writeLimit_);
    return FileOperations::system().copyFileRange(in, out, size);
}

int FaultInjectingFileOperations::syncFileSystem(const QByteArray &path)
{
    // Runs before the call is counted or failed, so it sees every flush attempt.
    if (beforeSyncFileSystem)
        beforeSyncFileSystem(path);
    return shouldFail(Operation::SyncFileSystem) ? -1 : FileOperations::system().syncFileSystem(path);
}

int FaultInjectingFileOperations::fsyncFolder(const QByteArray &path)
{
    return shouldFail(Operation::FsyncFolder) ? -1 : FileOperations::system().fsyncFolder(path);
}

int FaultInjectingFileOperations::lockExclusively(int fd)
{
    // Never counted or failed: the hook runs, then the base class locks.
    if (beforeLocking)
        beforeLocking();
    return FileOperations::lockExclusively(fd);
}

int FaultInjectingFileOperations::allocate(int fd, off_t length)
{
    if (shouldFail(Operation::Allocate))
        return -1;
    return FileOperations::system().allocate(fd, length);
}

ssize_t FaultInjectingFileOperations::pwrite(int fd, const char *data, size_t size, off_t offset)
{
    if (shouldFail(Operation::Pwrite))
        return -1;
    if (writeLimit_ > 0)
        size = std::min(size, writeLimit_);
    return FileOperations::system().pwrite(fd, data, size, offset);
}

} // namespace quillora
