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
// is named where the cause is a permission.
QString text(int errorCode, const QString &folder = {});

} // namespace StorageFailure

} // namespace quillora
