#pragma once

#include "platform/files/FileOperations.h"

#include <QByteArrayList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>

namespace quillora {

// Passes every call to the real file system, except the one a test asks to
// fail: the n-th call (counting from 1) of one operation fails with an errno.
// A write can also be cut short to test partial writes.
class FaultInjectingFileOperations final : public FileOperations {
public:
    enum class Operation {
        CreateExclusive,
        Write,
        Fsync,
        Close,
        Rename,
        Unlink,
        FsyncFolder,
        CopyFileRange,
        SyncFileSystem,
        RenameWithoutReplacing,
        Allocate,
        Pwrite,
    };

    // The nth call of the operation, and the `times - 1` after it, fail
    // with the errno.
    void failOn(Operation operation, int nthCall, int errorCode, int times = 1);
    // Every call of the operation fails with the errno until stopFailing()
    // (a full disk, a folder on another file system).
    void failAlways(Operation operation, int errorCode) { alwaysErrno_[int(operation)] = errorCode; }
    void stopFailing()
    {
        std::fill(std::begin(alwaysErrno_), std::end(alwaysErrno_), 0);
        creatingInside_.clear();
        creatingBeneath_.clear();
    }
    // Every new file directly in `folder` fails to be created with the
    // errno until stopFailing(): one folder that cannot be written, or a
    // disk with room for a small file elsewhere but not for this one.
    void failCreatingInside(const QByteArray &folder, int errorCode)
    {
        creatingInside_ = folder;
        creatingInsideErrno_ = errorCode;
    }
    // Every new file anywhere below `folder` fails to be created with the
    // errno until stopFailing(): the disk that holds the folder is full.
    void failCreatingBeneath(const QByteArray &folder, int errorCode)
    {
        creatingBeneath_ = folder.endsWith('/') ? folder : folder + '/';
        creatingBeneathErrno_ = errorCode;
    }
    // Every write (and every in-kernel copy and positioned write) hands over at most this many
    // bytes (0: no limit).
    void limitWritesTo(size_t bytes) { writeLimit_ = bytes; }
    int calls(Operation operation) const { return counts_[int(operation)].load(); }
    // Paths created through createExclusive, in order.
    const QByteArrayList &createdPaths() const { return created_; }

    int createExclusive(const QByteArray &path, mode_t mode) override;
    ssize_t write(int fd, const char *data, size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(const QByteArray &from, const QByteArray &to) override;
    int renameWithoutReplacing(const QByteArray &from, const QByteArray &to) override;
    int unlink(const QByteArray &path) override;
    int fsyncFolder(const QByteArray &path) override;
    ssize_t copyFileRange(int in, int out, size_t size) override;
    int syncFileSystem(const QByteArray &path) override;
    // Run on the writer's thread each time it is about to wait for a file's
    // lock, so that a test can see it waits there.
    std::function<void()> beforeLocking;
    // Run on the caller's thread right after a rename went through: another
    // program acting at that very moment.
    std::function<void(const QByteArray &from, const QByteArray &to)> afterRename;
    // Run on the caller's thread before each file system flush (a Save As
    // copy's last step before it is put in place).
    std::function<void(const QByteArray &path)> beforeSyncFileSystem;
    // Run on the caller's thread before every call of an operation: which
    // thread writes, flushes or removes.
    std::function<void(Operation operation)> beforeEachCall;
    int lockExclusively(int fd) override;
    int allocate(int fd, off_t length) override;
    ssize_t pwrite(int fd, const char *data, size_t size, off_t offset) override;

private:
    bool shouldFail(Operation operation);

    // Calls come from the disk thread and the pools as well.
    std::atomic<int> counts_[12] = {};
    int alwaysErrno_[12] = {};
    Operation failOperation_ = Operation::CreateExclusive;
    int failCall_ = 0;
    int failTimes_ = 1;
    int failErrno_ = 0;
    size_t writeLimit_ = 0;
    QByteArrayList created_;
    QByteArray creatingInside_;
    int creatingInsideErrno_ = 0;
    QByteArray creatingBeneath_;
    int creatingBeneathErrno_ = 0;
};

} // namespace quillora
