#pragma once

#include "platform/audiofiles/AudioFile.h"
#include "platform/files/FileOperations.h"
#include "platform/Result.h"

#include <QByteArrayList>
#include <QString>

namespace quillora {

// The speech-service client's working files (downloads, their conversions,
// voice previews) lie in the user's caches folder. Their names carry a new
// UUID each, so concurrent work never shares a file.

// The caches folder, created when missing.
Result<QString, AudioFileError> workingFilesFolder();

// Writes the pieces one after another to a new file at `path` (which must
// not exist). A file that could not be written whole is removed again; the
// failure carries the system's errno.
Outcome<AudioFileError> writeNewFile(const QString &path, const QByteArrayList &pieces,
                                     FileOperations &operations = FileOperations::system());

} // namespace quillora
