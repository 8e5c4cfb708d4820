/*
 * Finds or creates the caches folder for working files, and writes a list of byte pieces, in
 * order, into a file made for them. The write handles interrupted and short writes, keeps the
 * first error code, and removes the partial file on any failure.
 */
#include "service/WorkingFiles.h"

#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace quillora {

Result<QString, AudioFileError> workingFilesFolder()
{
    const QString folder = StandardLocations::cachesFolder();
    // Another Quillora's launch leaves what this process makes here alone.
    StandardLocations::markCachesFolderInUse();
    // mkpath also succeeds when the folder already exists, so only a failure to create it is
    // reported, and that error carries no errno.
    if (!QDir().mkpath(folder))
        return failure(AudioFileError{AudioFileError::Operation::SaveBytes, folder,
                                      QStringLiteral("The folder could not be created.")});
    return folder;
}

Outcome<AudioFileError> writeNewFile(const QString &path, const QByteArrayList &pieces, FileOperations &operations)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](int code) {
        return failure(AudioFileError{AudioFileError::Operation::SaveBytes, path,
                                      QString::fromLocal8Bit(std::strerror(code)), code});
    };
    const int fd = operations.createExclusive(name, 0644);
    if (fd < 0)
        return fail(errno);
    int code = 0;
    for (const QByteArray &piece : pieces) {
        const char *at = piece.constData();
        size_t left = size_t(piece.size());
        while (left > 0 && code == 0) {
            const ssize_t written = operations.write(fd, at, left);
            // A write cut short by a signal before it moved any bytes is simply tried again.
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write that moves nothing while bytes are left gets EIO, so the loop cannot
                // spin forever on a zero return.
                code = written < 0 ? errno : EIO;
                break;
            }
            at += written;
            left -= size_t(written);
        }
        if (code != 0)
            break;
    }
    // Close always runs, but its error is kept only when writing went well, so the first failure
    // is the one reported.
    if (operations.close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0)
        return {};
    (void)operations.unlink(name);
    return fail(code);
}

} // namespace quillora
