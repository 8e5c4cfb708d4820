/*
 * Replaces a file by way of a hidden sibling that is created exclusively, written, flushed, closed
 * and renamed over it before the folder is flushed. Each system call goes through the given
 * FileOperations, and a failing step becomes a DurableWriteError with that step, errno and the
 * path.
 */
#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace quillora {

// Shows only the file name, and the message ends with the system's text for errorCode.
QString DurableWriteError::description() const
{
    const char *what = "write";
    switch (step) {
    case Step::Create: what = "create a temporary file for"; break;
    case Step::Write: what = "write"; break;
    case Step::Sync: what = "flush to disk"; break;
    case Step::Close: what = "close"; break;
    case Step::Rename: what = "move into place"; break;
    case Step::SyncFolder: what = "flush the folder of"; break;
    }
    return QStringLiteral("Couldn't %1 \"%2\": %3")
        .arg(QString::fromLatin1(what), QFileInfo(path).fileName(),
             QString::fromLocal8Bit(std::strerror(errorCode)));
}

Outcome<DurableWriteError> writeFileDurably(const QString &path, QByteArrayView data,
                                            FileOperations &ops)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    // Reads errno when called, so nothing may run between the failing call and it.
    auto fail = [&](DurableWriteError::Step step) {
        return failure(DurableWriteError{step, errno, path});
    };

    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    // A failed stat, such as for a file not there yet, keeps 0666, which the process umask narrows
    // on creation.
    struct stat existing {};
    if (::stat(finalName.constData(), &existing) == 0)
        mode = existing.st_mode & 07777;

    // A hidden name beside the target, so the rename stays on one file system.
    QByteArray temporary;
    int fd = -1;
    // Only EEXIST tries another random name; other errors stop at once, and 16 clashes report
    // Create with EEXIST.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder + "/." + QFile::encodeName(target.fileName()) + ".tmp-"
            + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ops.createExclusive(temporary, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(DurableWriteError::Step::Create);

    // Keeps errno from being changed by the cleanup calls; fd is not closed a second time once
    // close has been called.
    auto abandon = [&](DurableWriteError::Step step, bool closeFirst) {
        const int saved = errno;
        if (closeFirst)
            ops.close(fd);
        ops.unlink(temporary);
        errno = saved;
        return fail(step);
    };

    const char *bytes = data.data();
    size_t remaining = size_t(data.size());
    // Short writes and EINTR retry; a zero-byte write counts as EIO so the loop can't spin
    // forever. Empty data still yields an empty, flushed file.
    while (remaining > 0) {
        const ssize_t written = ops.write(fd, bytes, remaining);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return abandon(DurableWriteError::Step::Write, true);
        }
        if (written == 0) {
            errno = EIO;
            return abandon(DurableWriteError::Step::Write, true);
        }
        bytes += written;
        remaining -= size_t(written);
    }
    if (ops.fsync(fd) != 0)
        return abandon(DurableWriteError::Step::Sync, true);
    if (ops.close(fd) != 0)
        return abandon(DurableWriteError::Step::Close, false);
    if (ops.rename(temporary, finalName) != 0)
        return abandon(DurableWriteError::Step::Rename, false);
    // The temporary already bears the target's name here, so nothing is removed.
    if (ops.fsyncFolder(folder) != 0)
        return fail(DurableWriteError::Step::SyncFolder);
    return {};
}

} // namespace quillora
