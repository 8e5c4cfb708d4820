#pragma once

#include <QString>

namespace quillora {

// Why a file could not be written, as a user reads it: the cause a person
// can act on (free space, fix permissions) rather than an internal file
// name or the system's bare wording.
namespace StorageFailure {

enum class Cause {
    NoRoom,       // the disk (or the user's quota) is full
    NotPermitted, // the folder may not be written, or the disk is read-only
    Other,        // anything else the system reports
};

Cause cause(int errorCode);

// One sentence for the errno, ending in a full stop. `folder`, when given,
// is named where the cause is a permission; `disk`, when given (one of the
// phrases below, which end in the path they name), names the disk that has
// no room.
QString text(int errorCode, const QString &folder = {}, const QString &disk = {});

// "the disk that holds Quillora's caches folder, <path>": where our working
// files go, which may be another disk than the project's, so a user frees
// space on the right one.
QString cachesFolderDisk(const QString &cachesFolder);
// "the disk that holds the project, <path>".
QString projectDisk(const QString &projectFolder);

} // namespace StorageFailure

} // namespace quillora
