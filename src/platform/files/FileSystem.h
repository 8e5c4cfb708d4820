#pragma once

#include "platform/Result.h"

#include <QString>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

#include <time.h>

namespace quillora {

// A failed file-system call, with the path it was about.
struct FileSystemError {
    enum class Operation { CreateFolder, Open, Read, Remove, List, Rename, Sync, Examine };
    Operation operation = Operation::Open;
    int errorCode = 0; // errno
    QString path;
    QString description() const;
};

// Why readWholeFile refused or failed.
struct ReadFileError {
    enum class Kind { TooLarge, SymbolicLink, NotRegularFile, System };
    Kind kind = Kind::System;
    qint64 size = 0;        // TooLarge: the size found
    FileSystemError system; // System: the failed call
};

// One state of a file: which file it is and what it held when examined. A
// file rewritten in place changes its size or modification time; one
// replaced by another (a rename over it) changes its inode.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modificationSeconds = 0;
    qint64 modificationNanoseconds = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// What an item on disk is, examined without following a final symbolic link.
enum class ItemType { Missing, RegularFile, Folder, SymbolicLink, Other };

// The small file-manager operations the stores need, over the POSIX calls
// (lstat, realpath, mkdir, unlink, readdir).
namespace FileSystem {

// lstat(2): the item itself, a link is not followed. Missing also when it
// cannot be examined.
ItemType itemType(const QString &path);

// True when something exists at the path, following links (a dangling link
// does not exist).
bool exists(const QString &path);

// True for an existing folder, following links.
bool isFolder(const QString &path);

// Creates the folder, and its missing parents when asked. An existing folder
// (or a link to one) is no failure.
Outcome<FileSystemError> createFolder(const QString &path, bool withParents);

// Creates an empty file when none exists, or empties an existing one; never
// follows a final symbolic link.
Outcome<FileSystemError> createEmptyFile(const QString &path, bool truncateExisting);

// A new folder that did not exist before, only the user can enter (0700),
// named `prefix` followed by six random characters, inside `parent`.
Result<QString, FileSystemError> createUniqueFolder(const QString &parent, const QString &prefix);

// unlink(2) of a file or link (never a link's target).
Outcome<FileSystemError> removeFile(const QString &path);

// rmdir(2) of an empty folder.
Outcome<FileSystemError> removeEmptyFolder(const QString &path);

// The names in a folder (hidden ones included, "." and ".." left out), in the
// order the file system lists them.
Result<QStringList, FileSystemError> folderEntries(const QString &path);

// Reads a whole regular file of at most `maximumSize` bytes. The size is
// checked before the file is opened, and the read stops one byte past the
// limit, so a file that grows meanwhile is refused as well. A FIFO or device
// is refused without blocking; with `followLastLink` false, so is a symbolic
// link as the last component.
Result<QByteArray, ReadFileError> readWholeFile(const QString &path, qint64 maximumSize, bool followLastLink);

// The modification time of the item itself (a final link is not followed).
std::optional<timespec> modificationTime(const QString &path);

// stat(2) of the item, following links: one metadata query.
Result<FileIdentity, FileSystemError> fileIdentity(const QString &path);

// The size of the item, following links; nothing when it cannot be read.
std::optional<qint64> fileSize(const QString &path);

// Moves `from` to `to`, which must not exist (renameat2 RENAME_NOREPLACE):
// an item that appeared there meanwhile is never replaced (EEXIST).
Outcome<FileSystemError> moveWithoutReplacing(const QString &from, const QString &to);

// Swaps two existing items in one step (renameat2 RENAME_EXCHANGE), so that
// at no moment does either name lack an item. EINVAL on a file system that
// cannot do it.
Outcome<FileSystemError> exchangeItems(const QString &first, const QString &second);

// Removes the item and, for a folder, everything in it. Links are removed,
// never followed, and the walk goes through open folders (never through a
// path that could be swapped for a link meanwhile). Nothing there is no
// failure.
Outcome<FileSystemError> removeItem(const QString &path);

// "." and ".." removed, repeated and trailing slashes dropped; no link is
// resolved.
QString standardizedPath(const QString &path);

// Every symbolic link in the path resolved and the result standardized. The
// longest leading part that exists is resolved; the rest is appended as it
// is, so a path that does not exist yet still resolves.
QString resolvingSymlinksInPath(const QString &path);

// The last path component (of the standardized path).
QString lastComponent(const QString &path);
// `name` inside `folder`: the folder's standardized path, "/", the name.
QString childPath(const QString &folder, const QString &name);

// The names in the open folder `folder` ("." and ".." left out), read
// through a descriptor of its own, so the caller's stays where it was;
// errno when the listing fails.
Result<QList<QByteArray>, int> entryNamesAt(int folder);

// Whether a name made for a file from free text (a clip name, a staged
// copy's name) leaves the character out: the nine that file systems, DAWs
// or file managers refuse or read as separators (/, backslash, :, ?, ",
// <, >, |, *), and control characters, which would end a name early in
// system calls or disguise it in listings.
bool isLeftOutOfFileNames(QChar character);

// The part of the last path component after its last "." ("" when there is
// none, and for a name that only starts with one).
QString pathExtension(const QString &path);
// The last path component without its extension and the "." before it.
QString lastComponentWithoutExtension(const QString &path);
// The folder that holds the item (standardized).
QString parentFolder(const QString &path);
// `path` is strictly inside `folder` (both standardized, whole components).
bool isInside(const QString &path, const QString &folder);

} // namespace FileSystem

} // namespace quillora
