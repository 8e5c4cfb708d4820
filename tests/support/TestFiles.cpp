/*
 * File helpers for test fixtures, and two guards that point TMPDIR or XDG_CACHE_HOME at a new
 * temporary folder while they live and put the earlier value back when destroyed. A folder on
 * another file system is found by comparing the stat device numbers of fixed candidates with that
 * of the given path.
 */
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace quillora::test {

namespace {

// The device id of the file system holding path, links followed; nullopt when stat fails, for
// example when nothing is there.
std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

} // namespace

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList folderEntries(const QString &folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Entries come back unsorted and are sorted here, so the order is the same on every file
    // system.
    names.sort();
    return names;
}

bool makeSymlink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

std::unique_ptr<QTemporaryDir> folderOnAnotherDisk(const QString &beside)
{
    const std::optional<dev_t> here = deviceOf(beside);
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run/user/%1").arg(::getuid()),
                                     QStringLiteral("/var/tmp"), QStringLiteral("/tmp")}) {
        const std::optional<dev_t> there = deviceOf(candidate);
        // A candidate is skipped when either device is unknown or both match; the first one on
        // another device where a temporary folder can be created is returned, so /dev/shm is tried
        // first.
        if (!here || !there || *there == *here)
            continue;
        auto folder = std::make_unique<QTemporaryDir>(candidate + QStringLiteral("/quillora-other-disk-XXXXXX"));
        if (folder->isValid())
            return folder;
    }
    return nullptr;
}

// A short name: socket paths below it must stay within the system's limit.
OwnTemporaryFolder::OwnTemporaryFolder()
    : folder_(QDir::tempPath() + QStringLiteral("/t-XXXXXX")), previous_(qgetenv("TMPDIR"))
{
    // Set only after folder_ is made, so the new folder itself is created in the earlier TMPDIR.
    qputenv("TMPDIR", QFile::encodeName(folder_.path()));
}

OwnTemporaryFolder::~OwnTemporaryFolder()
{
    qputenv("TMPDIR", previous_);
}

OwnCachesFolder::OwnCachesFolder() : previous_(qgetenv("XDG_CACHE_HOME"))
{
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder_.path()));
}

OwnCachesFolder::~OwnCachesFolder()
{
    qputenv("XDG_CACHE_HOME", previous_);
}

} // namespace quillora::test
