#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quillora::test {

// Small file helpers for fixtures built in a temporary folder.

// The file's bytes, or "<unreadable>".
QByteArray readFileBytes(const QString &path);
// Writes the file, creating its folder first; false on any failure.
bool writeFileBytes(const QString &path, const QByteArray &bytes);
// Every name in the folder (hidden and special files included), sorted.
QStringList folderEntries(const QString &folder);
// symlink(2): a link at `link` to `target`.
bool makeSymlink(const QString &target, const QString &link);
// A writable folder on another file system than `beside`, for a move to
// another disk; none where every candidate shares its file system.
std::unique_ptr<QTemporaryDir> folderOnAnotherDisk(const QString &beside);

// Points this process's temporary folder (TMPDIR) at a folder of its own
// while it lives. The application's working folders there (drag copies,
// joined audio) are then out of reach of the cases running beside it, which
// empty and sweep theirs each time they start the application.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder();
    ~OwnTemporaryFolder();
    OwnTemporaryFolder(const OwnTemporaryFolder &) = delete;
    OwnTemporaryFolder &operator=(const OwnTemporaryFolder &) = delete;

    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

// Points the caches folder (XDG_CACHE_HOME) at a new folder of its own
// while it lives, and back where it was after: the working files and notes
// of a test (and of the processes it starts, which inherit the place) stay
// out of the way of the tests running beside it and of their clean-ups.
class OwnCachesFolder {
public:
    OwnCachesFolder();
    ~OwnCachesFolder();
    OwnCachesFolder(const OwnCachesFolder &) = delete;
    OwnCachesFolder &operator=(const OwnCachesFolder &) = delete;

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

} // namespace quillora::test
