/*
 * Swaps descriptors 1 and 2 for unlinked temporary files with dup2 and keeps duplicates of the
 * originals. Captured text is read back with pread, and the destructor puts the originals back.
 */
#include "support/OutputCapture.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quillora::test {

OutputCapture::OutputCapture()
{
    redirect(out_, STDOUT_FILENO);
    redirect(err_, STDERR_FILENO);
}

OutputCapture::~OutputCapture()
{
    restore(out_);
    restore(err_);
}

void OutputCapture::redirect(Stream &stream, int fd)
{
    // Flushes stdio first so text buffered before capture goes to the old target.
    std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
    std::string pattern = (QDir::tempPath() + QStringLiteral("/quillora-output-XXXXXX")).toStdString();
    stream.file = ::mkstemp(pattern.data());
    // If the file cannot be made, nothing is redirected, and restore and contents see file < 0 and
    // do nothing.
    if (stream.file < 0)
        return;
    ::unlink(pattern.c_str());
    stream.fd = fd;
    stream.saved = ::dup(fd);
    ::dup2(stream.file, fd);
}

void OutputCapture::restore(Stream &stream)
{
    if (stream.file < 0)
        return;
    std::fflush(stream.fd == STDOUT_FILENO ? stdout : stderr);
    ::dup2(stream.saved, stream.fd);
    ::close(stream.saved);
    ::close(stream.file);
    stream.file = -1;
}

QByteArray OutputCapture::contents(const Stream &stream)
{
    if (stream.file < 0)
        return {};
    std::fflush(stream.fd == STDOUT_FILENO ? stdout : stderr);
    QByteArray out;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves the file offset alone, and that offset is shared with the redirected
        // descriptor, so later writes still append.
        const ssize_t n = ::pread(stream.file, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        out.append(buffer, n);
        offset += n;
    }
    return out;
}

QByteArray OutputCapture::standardOutput() const
{
    return contents(out_);
}

QByteArray OutputCapture::standardError() const
{
    return contents(err_);
}

} // namespace quillora::test
