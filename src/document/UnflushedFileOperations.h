#pragma once

#include "platform/files/FileOperations.h"

namespace quillora {

// File operations whose flushes are left for later: what a kill leaves is
// the same as with them, and none waits on the device. The caller flushes
// afterwards what must survive a power cut, in the order it must.
class UnflushedFileOperations final : public FileOperations {
public:
    explicit UnflushedFileOperations(FileOperations &base) : base_(base) {}
    int createExclusive(const QByteArray &path, mode_t mode) override { return base_.createExclusive(path, mode); }
    ssize_t write(int fd, const char *data, size_t size) override { return base_.write(fd, data, size); }
    int fsync(int) override { return 0; }
    int close(int fd) override { return base_.close(fd); }
    int rename(const QByteArray &from, const QByteArray &to) override { return base_.rename(from, to); }
    int renameWithoutReplacing(const QByteArray &from, const QByteArray &to) override
    {
        return base_.renameWithoutReplacing(from, to);
    }
    int unlink(const QByteArray &path) override { return base_.unlink(path); }
    int fsyncFolder(const QByteArray &) override { return 0; }
    int syncFileSystem(const QByteArray &) override { return 0; }
    ssize_t copyFileRange(int in, int out, size_t size) override { return base_.copyFileRange(in, out, size); }
    int lockExclusively(int fd) override { return base_.lockExclusively(fd); }

private:
    FileOperations &base_;
};

} // namespace quillora
