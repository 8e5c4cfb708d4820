#include "platform/files/StandardLocations.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TemporaryLeftovers.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

QString LocationError::description() const
{
    return QStringLiteral("The folder %1 cannot be used: %2").arg(path, reason);
}

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Empty when the folder is a private folder of ours, else why it is not.
QString privateFolderProblem(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return systemError(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    if (info.st_uid != ::getuid())
        return QStringLiteral("owned by another user");
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("open to other users");
    return {};
}

} // namespace

namespace StandardLocations {

QString cachesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Quillora");
}

QString applicationDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quillora");
}

Result<QString, LocationError> privateTemporaryFolder()
{
    static std::mutex mutex;
    static QString fallback;
    std::lock_guard lock(mutex);

    if (!fallback.isEmpty() && privateFolderProblem(QFile::encodeName(fallback)).isEmpty())
        return fallback;

    const QString preferred = QDir::tempPath() + QStringLiteral("/quillora-")
        + QString::number(::getuid());
    const QByteArray encoded = QFile::encodeName(preferred);
    AudioDebugLogger::log(QStringLiteral("mkdir(0700) from StandardLocations.privateTemporaryFolder"));
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return failure(LocationError{preferred, systemError(errno)});
    const QString problem = privateFolderProblem(encoded);
    if (problem.isEmpty())
        return preferred;

    // Someone else holds the usual name: never use it, make our own instead.
    AudioDebugLogger::log(QStringLiteral("StandardLocations ERROR: temporary folder unsafe reason=")
                          + problem);
    // One per process, named with its id: those of processes that ended go
    // (no launch adds one more for good).
    const QString processName = FileSystem::lastComponent(preferred);
    TemporaryLeftovers::removeAbandonedProcessFolders(QDir::tempPath(), processName);
    QByteArray pattern = QFile::encodeName(preferred + QStringLiteral("-%1-XXXXXX").arg(qint64(::getpid())));
    if (::mkdtemp(pattern.data()) == nullptr)
        return failure(LocationError{preferred, systemError(errno)});
    fallback = QFile::decodeName(pattern);
    return fallback;
}

} // namespace StandardLocations

} // namespace quillora
