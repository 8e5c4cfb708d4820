/*
 * Turns the errno of a failed write into a coarse cause and one translated sentence. The codes
 * that cause sorts are worded by text, and any other code falls back to the system's wording. The
 * two disk phrases feed text's `disk` argument.
 */
#include "platform/files/StorageFailure.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace quillora::StorageFailure {

Cause cause(int errorCode)
{
    switch (errorCode) {
    case ENOSPC:
    case EDQUOT:
        return Cause::NoRoom;
    case EACCES:
    case EPERM:
    case EROFS:
        return Cause::NotPermitted;
    default:
        return Cause::Other;
    }
}

QString text(int errorCode, const QString &folder, const QString &disk)
{
    const auto tr = [](const char *source) { return QCoreApplication::translate("StorageFailure", source); };
    switch (errorCode) {
    case ENOSPC:
        // The disk phrases start in lower case, so the first letter is raised: "the disk that
        // holds the project, /p" becomes "The disk that holds the project, /p, is full."
        if (!disk.isEmpty())
            return disk.first(1).toUpper() + disk.sliced(1) + tr(", is full.");
        return tr("The disk is full.");
    case EDQUOT:
        if (!disk.isEmpty())
            return tr("Your disk quota on %1, is used up.").arg(disk);
        return tr("Your disk quota is used up.");
    case EROFS:
        return tr("The disk can only be read, not written.");
    case EACCES:
    case EPERM:
        return folder.isEmpty() ? tr("Quillora doesn't have permission to write there.")
                                : tr("Quillora doesn't have permission to write to \u201C%1\u201D.").arg(folder);
    default:
        break;
    }
    // Unmapped codes take strerror's locale-encoded wording, given a full stop so every answer
    // ends in one.
    QString system = QString::fromLocal8Bit(std::strerror(errorCode));
    if (!system.endsWith(u'.'))
        system += u'.';
    return system;
}

QString cachesFolderDisk(const QString &cachesFolder)
{
    return QCoreApplication::translate("StorageFailure", "the disk that holds Quillora's caches folder, %1")
        .arg(cachesFolder);
}

QString projectDisk(const QString &projectFolder)
{
    return QCoreApplication::translate("StorageFailure", "the disk that holds the project, %1").arg(projectFolder);
}

} // namespace quillora::StorageFailure
