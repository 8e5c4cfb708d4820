/*
 * Supplies the real implementation of FileOperations, one function-local static returned by
 * system(), plus the shared bodies of the three methods that are not pure. Each
 * SystemFileOperations method forwards to the matching call and so keeps its -1-and-errno
 * convention. The folder and file-system flushes first open the path read-only through onOpened,
 * which keeps the call's errno across the close. lockExclusively polls a non-blocking flock
 * instead of blocking, and allocate turns posix_fallocate's returned error code into that same
 * -1-and-errno form.
 */
#include "platform/files/FileOperations.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace quillora {

namespace {

// Runs `call` on a descriptor of `path` opened read-only with `flags`; the
// call's errno survives the close.
template <typename Call>
int onOpened(const QByteArray &path, int flags, Call call)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return -1;
    const int result = call(fd);
    // close can overwrite errno, so the value left by `call` is saved and restored, and the caller
    // sees why `call` failed, not anything from the close.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

class SystemFileOperations final : public FileOperations {
public:
    int createExclusive(const QByteArray &path, mode_t mode) override
    {
        // O_EXCL with O_CREAT fails with EEXIST when any item, a link included, already has the
        // name.
        return ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    }
    ssize_t write(int fd, const char *data, size_t size) override { return ::write(fd, data, size); }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        return ::rename(from.constData(), to.constData());
    }
    int renameWithoutReplacing(const QByteArray &from, const QByteArray &to) override
    {
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    }
    int unlink(const QByteArray &path) override { return ::unlink(path.constData()); }
    int fsyncFolder(const QByteArray &path) override
    {
        return onOpened(path, O_DIRECTORY, [](int fd) { return ::fsync(fd); });
    }
    int syncFileSystem(const QByteArray &path) override
    {
        // O_NONBLOCK keeps the open from waiting when the path names a FIFO or device; syncfs
        // needs only some descriptor on the file system.
        return onOpened(path, O_NONBLOCK, [](int fd) { return ::syncfs(fd); });
    }
    ssize_t copyFileRange(int in, int out, size_t size) override
    {
        // Null offsets make the kernel use and advance each descriptor's own file offset.
        return ::copy_file_range(in, nullptr, out, nullptr, size, 0);
    }
};

} // namespace

int FileOperations::lockExclusively(int fd)
{
    // The holder keeps it only across a check and a rename, so a wait beyond
    // a few seconds means a program that is not ours holds it.
    constexpr int attempts = 2500;
    // Up to 2500 tries with a 2 ms pause after each failed one: about 5 s of waiting in all.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        // An interrupted try counts like a busy lock; any other error ends the wait at once.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
    // Giving up reports the same errno as a busy lock, whatever the last try returned.
    errno = EWOULDBLOCK;
    return -1;
}

int FileOperations::allocate(int fd, off_t length)
{
    int status = 0;
    // posix_fallocate returns its error instead of setting errno, so EINTR is checked on the
    // return value and any other code is copied into errno.
    do
        status = ::posix_fallocate(fd, 0, length);
    while (status == EINTR);
    if (status == 0)
        return 0;
    errno = status;
    return -1;
}

ssize_t FileOperations::pwrite(int fd, const char *data, size_t size, off_t offset)
{
    return ::pwrite(fd, data, size, offset);
}

FileOperations &FileOperations::system()
{
    static SystemFileOperations operations;
    return operations;
}

} // namespace quillora
