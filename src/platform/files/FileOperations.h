#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace quillora {

// The system calls a durable file write makes, behind an interface so that
// tests can make any one of them fail. Each returns 0 (or a count for write)
// on success and -1 with errno set on failure, like the calls themselves.
class FileOperations {
public:
    virtual ~FileOperations() = default;
    // Creates a new file that must not exist yet, open for reading and
    // writing.
    virtual int createExclusive(const QByteArray &path, mode_t mode) = 0;
    virtual ssize_t write(int fd, const char *data, size_t size) = 0;
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int rename(const QByteArray &from, const QByteArray &to) = 0;
    // rename(2) that never replaces: fails with EEXIST when `to` exists
    // (renameat2 with RENAME_NOREPLACE).
    virtual int renameWithoutReplacing(const QByteArray &from, const QByteArray &to) = 0;
    virtual int unlink(const QByteArray &path) = 0;
    // Flushes a folder's entries (the names in it) to disk.
    virtual int fsyncFolder(const QByteArray &path) = 0;
    // Forces everything written to the file system that holds `path` to
    // disk (syncfs(2)): one flush of the device for any number of files.
    virtual int syncFileSystem(const QByteArray &path) = 0;
    // copy_file_range(2) from the current offsets of both files: at most
    // `size` bytes, the count copied (0 at the source's end).
    virtual ssize_t copyFileRange(int in, int out, size_t size) = 0;
    // Takes an exclusive advisory lock (flock(2)) on the open file, waiting
    // while another holder keeps it; gives up after a few seconds with
    // EWOULDBLOCK. The same for every implementation, but a test's can see
    // that a writer waits here.
    virtual int lockExclusively(int fd);
    // Makes the file at least `length` bytes long with its blocks taken
    // (posix_fallocate(3)): written through a mapping, it can never meet a
    // full disk. The same for every implementation but the tests'.
    virtual int allocate(int fd, off_t length);
    // pwrite(2): at most `size` bytes at `offset`, the count written. The
    // same for every implementation but the tests'.
    virtual ssize_t pwrite(int fd, const char *data, size_t size, off_t offset);

    static FileOperations &system();
};

} // namespace quillora
