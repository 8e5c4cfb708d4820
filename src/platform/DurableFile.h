#pragma once

#include "platform/FileOperations.h"
#include "platform/Result.h"

#include <QByteArrayView>
#include <QString>

namespace quillora {

struct DurableWriteError {
    enum class Step { Create, Write, Sync, Close, Rename, SyncFolder };
    Step step;
    int errorCode = 0; // errno
    QString path;      // the file that was to be written
    QString description() const;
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

} // namespace quillora
