#include "service/WorkingFiles.h"

#include "platform/StandardLocations.h"

#include <QDir>
#include <QFile>

namespace quillora {

Result<QString, AudioFileError> workingFilesFolder()
{
    const QString folder = StandardLocations::cachesFolder();
    if (!QDir().mkpath(folder))
        return failure(AudioFileError{AudioFileError::Operation::SaveBytes, folder,
                                      QStringLiteral("The folder could not be created.")});
    return folder;
}

Outcome<AudioFileError> writeNewFile(const QString &path, const QByteArrayList &pieces)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failure(AudioFileError{AudioFileError::Operation::SaveBytes, path, file.errorString()});
    bool written = true;
    for (const QByteArray &piece : pieces)
        written = written && file.write(piece) == piece.size();
    written = written && file.flush();
    if (written)
        return {};
    const AudioFileError error{AudioFileError::Operation::SaveBytes, path, file.errorString()};
    file.close();
    QFile::remove(path);
    return failure(error);
}

} // namespace quillora
