/*
 * Backs FileOperations with direct POSIX and Linux system calls; each returns -1 with errno set on
 * failure, and system() hands out one shared instance.
 */
#include "platform/FileOperations.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace quillora {

namespace {

class SystemFileOperations final : public FileOperations {
public:
    int createExclusive(const QByteArray &path, mode_t mode) override
    {
        // O_EXCL fails with EEXIST on a name already taken, and O_NOFOLLOW refuses a symbolic link
        // there.
        return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    }
    ssize_t write(int fd, const char *data, size_t size) override { return ::write(fd, data, size); }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        return ::rename(from.constData(), to.constData());
    }
    int unlink(const QByteArray &path) override { return ::unlink(path.constData()); }
    int fsyncFolder(const QByteArray &path) override
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const int result = ::fsync(fd);
        // Keeps fsync's error rather than one from close.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return result;
    }
    int syncFileSystem(const QByteArray &path) override
    {
        // syncfs flushes the whole file system holding path; O_NONBLOCK keeps the open from
        // blocking on a FIFO.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const int result = ::syncfs(fd);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return result;
    }
    ssize_t copyFileRange(int in, int out, size_t size) override
    {
        // Null offsets make the copy use and advance both descriptors' own positions.
        return ::copy_file_range(in, nullptr, out, nullptr, size, 0);
    }
};

} // namespace

FileOperations &FileOperations::system()
{
    // Built on first use, once even across threads, and kept until the program ends.
    static SystemFileOperations operations;
    return operations;
}

} // namespace quillora
