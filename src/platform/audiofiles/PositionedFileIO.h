#pragma once

// Reads and writes at a place in an open file, whole or not at all: a short
// transfer goes on where it stopped, an interrupted call is tried again. On
// failure errno tells why (a transfer of nothing counts as failed: the end
// of the file when reading).

#include <QtGlobal>

#include <cerrno>

#include <unistd.h>

namespace quillora {

namespace positioned_io_detail {

template <typename Byte, typename Transfer>
bool transferWholeAt(Transfer transfer, int fd, Byte *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = transfer(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

} // namespace positioned_io_detail

inline bool readWholeAt(int fd, char *data, qint64 size, qint64 offset)
{
    return positioned_io_detail::transferWholeAt(::pread, fd, data, size, offset);
}

inline bool writeWholeAt(int fd, const char *data, qint64 size, qint64 offset)
{
    return positioned_io_detail::transferWholeAt(::pwrite, fd, data, size, offset);
}

} // namespace quillora
