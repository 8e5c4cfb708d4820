#pragma once

#include "platform/files/FileOperations.h"
#include "platform/files/FileSystem.h"
#include "platform/Result.h"

#include <QByteArrayView>
#include <QString>

namespace quillora {

struct DurableWriteError {
    enum class Step { ReadSource, Create, Write, Sync, Close, Rename, SyncFolder };
    Step step;
    int errorCode = 0; // errno
    QString path;      // the file that was to be written
    QString source;    // the file being copied (copies only)
    // A guarded write found the target other than its caller read it
    // (writeFileDurablyIfUnchanged): nothing was replaced.
    bool targetChanged = false;
    QString description() const;
};

// What a guarded write may replace: the file as the caller read it, no file
// at all, or whatever is there.
struct ReplaceCondition {
    enum class Kind { Unchanged, Absent, Anything };
    Kind kind = Kind::Anything;
    FileIdentity identity; // Unchanged

    static ReplaceCondition unchanged(const FileIdentity &identity) { return {Kind::Unchanged, identity}; }
    static ReplaceCondition absent() { return {Kind::Absent, {}}; }
};

// Replaces the file at `path` with `data` atomically and durably: the bytes go
// to a new temporary file beside it, which is flushed to disk and renamed over
// the target, and the folder is flushed so that the rename survives a power
// cut. Until the rename, the previous file stays as it was; on any failure
// the temporary file is removed. A failure of the final folder flush is
// reported even though the new file is already in place, so that callers
// keep whatever they hold until the write is known to be safe.
Outcome<DurableWriteError> writeFileDurably(const QString &path, QByteArrayView data,
                                            FileOperations &operations = FileOperations::system());

// As writeFileDurably, through a temporary file of the caller's choosing
// beside the target, which must not exist yet. An owner that names its
// temporary files can find and remove them after a crash.
Outcome<DurableWriteError> writeFileDurablyVia(const QString &temporaryPath, const QString &path,
                                               QByteArrayView data,
                                               FileOperations &operations = FileOperations::system());

// As writeFileDurably, through a temporary file named for this process, but
// the new file takes the target's place only while the target is still what
// `condition` says. The check and the rename are one step against every
// other writer that writes this way, in this or another process: an
// advisory lock on the file being replaced is held across both (a target
// that is absent is taken by a rename that never replaces). Afterwards the
// file at the path must be the one written, else the write counts as
// refused. Answers the identity of the file now in place; a refusal fails at
// the Rename step with `targetChanged` set and leaves no temporary file.
Result<FileIdentity, DurableWriteError> writeFileDurablyIfUnchanged(const QString &path, QByteArrayView data,
                                                                    const ReplaceCondition &condition,
                                                                    FileOperations &operations = FileOperations::system());

// Copies the regular file `source` to `path` the same way, streaming it in
// blocks. The source's last component must not be a symbolic link and the
// source must be a regular file (a link, folder or FIFO fails at ReadSource),
// so a name that was checked before the copy cannot be swapped for a link.
Outcome<DurableWriteError> copyFileDurably(const QString &source, const QString &path,
                                           FileOperations &operations = FileOperations::system());

// Puts a finished regular file in place of `path`: its content is flushed
// to disk, it is renamed over the target in one step (whatever was there is
// replaced, a link by the file itself), and the folder is flushed. On
// failure `path` is as it was and `finishedFile` stays for the caller to
// remove.
Outcome<DurableWriteError> moveFileDurably(const QString &finishedFile, const QString &path,
                                           FileOperations &operations = FileOperations::system());

// Moves the regular file `file` (its last component no link, no other hard
// link to it) to `path`, where nothing may be: an item that appeared there
// meanwhile is never replaced. Flushed as moveFileDurably. A file on another
// file system fails at Rename (EXDEV) and, like every failure before the
// rename, leaves both names as they were; only a SyncFolder failure comes
// after the file moved.
Outcome<DurableWriteError> moveFileDurablyWithoutReplacing(const QString &file, const QString &path,
                                                           FileOperations &operations = FileOperations::system());

} // namespace quillora
