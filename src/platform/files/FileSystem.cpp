/*
 * Implements path helpers and file-system operations over POSIX calls, reporting failures as
 * FileSystemError or ReadFileError values that carry the failing operation, errno and path. Paths
 * go to the system through QFile::encodeName and come back through decodeName. Most helpers first
 * pass their input through standardizedPath, which returns the string unchanged when it is already
 * clean. itemType, modificationTime and removeItem use lstat, so a link is examined as itself,
 * while exists, isFolder, fileSize and fileIdentity use stat and follow it. Recursive removal
 * walks open folder descriptors with fstatat, openat and unlinkat.
 */
#include "platform/files/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

QString FileSystemError::description() const
{
    // The default covers an operation value outside the switch.
    const char *what = "open";
    switch (operation) {
    case Operation::CreateFolder: what = "create the folder"; break;
    case Operation::Open: what = "open"; break;
    case Operation::Read: what = "read"; break;
    case Operation::Remove: what = "remove"; break;
    case Operation::List: what = "list the folder"; break;
    case Operation::Rename: what = "move"; break;
    case Operation::Sync: what = "flush to disk"; break;
    case Operation::Examine: what = "examine"; break;
    }
    // For example: Couldn't list the folder "/a/b": followed by the system's text for errorCode.
    return QStringLiteral("Couldn't %1 \"%2\": %3")
        .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errorCode)));
}

namespace FileSystem {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

std::optional<QString> realPath(const QString &path)
{
    char buffer[PATH_MAX];
    // realpath fails unless every component exists; the buffer is PATH_MAX bytes, as realpath
    // needs for a caller-supplied buffer.
    if (::realpath(encoded(path).constData(), buffer) == nullptr)
        return std::nullopt;
    return QFile::decodeName(buffer);
}

} // namespace

ItemType itemType(const QString &path)
{
    struct stat info {};
    // Any lstat failure, not only ENOENT, reads as Missing; a link reports SymbolicLink, not its
    // target's type.
    if (::lstat(encoded(path).constData(), &info) != 0)
        return ItemType::Missing;
    if (S_ISREG(info.st_mode))
        return ItemType::RegularFile;
    if (S_ISDIR(info.st_mode))
        return ItemType::Folder;
    if (S_ISLNK(info.st_mode))
        return ItemType::SymbolicLink;
    return ItemType::Other;
}

bool exists(const QString &path)
{
    struct stat info {};
    // stat follows links, so a dangling link counts as not existing.
    return ::stat(encoded(path).constData(), &info) == 0;
}

bool isFolder(const QString &path)
{
    struct stat info {};
    return ::stat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

Outcome<FileSystemError> createFolder(const QString &path, bool withParents)
{
    const QString clean = standardizedPath(path);
    auto makeOne = [](const QString &folder) -> Outcome<FileSystemError> {
        // The 0777 mode is narrowed by the process umask.
        if (::mkdir(encoded(folder).constData(), 0777) == 0)
            return {};
        const int error = errno;
        // EEXIST alone is not success: a file or other item with that name is still reported, with
        // EEXIST.
        if (error == EEXIST && isFolder(folder))
            return {};
        return failure(FileSystemError{FileSystemError::Operation::CreateFolder, error, folder});
    };
    // With an existing folder, the single mkdir fails with EEXIST and the branch above turns that
    // into success.
    if (!withParents || isFolder(clean))
        return makeOne(clean);
    // Create from the first missing ancestor down.
    QStringList missing;
    QString current = clean;
    // For "/a/b/c" where only "/a" exists, missing becomes ["/a/b", "/a/b/c"], so each parent is
    // made before its child.
    while (!current.isEmpty() && current != u"/" && !isFolder(current)) {
        missing.prepend(current);
        current = parentFolder(current);
    }
    for (const QString &folder : std::as_const(missing)) {
        if (auto made = makeOne(folder); !made)
            return made;
    }
    return {};
}

Outcome<FileSystemError> createEmptyFile(const QString &path, bool truncateExisting)
{
    // O_NOFOLLOW makes a final link fail instead of creating or truncating its target; O_NONBLOCK
    // keeps a FIFO from blocking the open. Without truncateExisting, an existing file keeps its
    // content.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (truncateExisting)
        flags |= O_TRUNC;
    const int fd = ::open(encoded(path).constData(), flags, 0666);
    if (fd < 0)
        return failure(FileSystemError{FileSystemError::Operation::Open, errno, path});
    ::close(fd);
    return {};
}

Outcome<FileSystemError> removeFile(const QString &path)
{
    if (::unlink(encoded(path).constData()) != 0)
        return failure(FileSystemError{FileSystemError::Operation::Remove, errno, path});
    return {};
}

Result<QString, FileSystemError> createUniqueFolder(const QString &parent, const QString &prefix)
{
    // mkdtemp replaces the six trailing X characters and creates the folder, failing rather than
    // reusing an existing name.
    const QString pattern = standardizedPath(parent) + u'/' + prefix + QStringLiteral("XXXXXX");
    QByteArray bytes = encoded(pattern);
    if (::mkdtemp(bytes.data()) == nullptr)
        return failure(FileSystemError{FileSystemError::Operation::CreateFolder, errno, pattern});
    // mkdtemp rewrites the buffer in place, so the created name is decoded from the same bytes.
    return QFile::decodeName(bytes);
}

Outcome<FileSystemError> removeEmptyFolder(const QString &path)
{
    if (::rmdir(encoded(path).constData()) != 0)
        return failure(FileSystemError{FileSystemError::Operation::Remove, errno, path});
    return {};
}

Result<QStringList, FileSystemError> folderEntries(const QString &path)
{
    DIR *folder = ::opendir(encoded(path).constData());
    if (!folder)
        return failure(FileSystemError{FileSystemError::Operation::List, errno, path});
    QStringList names;
    // readdir returns null both at the end and on error; clearing errno before each call tells the
    // two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.append(QFile::decodeName(name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        return failure(FileSystemError{FileSystemError::Operation::List, error, path});
    return names;
}

Result<QByteArray, ReadFileError> readWholeFile(const QString &path, qint64 maximumSize, bool followLastLink)
{
    const auto tooLarge = [](qint64 size) { return failure(ReadFileError{ReadFileError::Kind::TooLarge, size, {}}); };
    const auto systemFailure = [&](FileSystemError::Operation operation, int error) {
        return failure(ReadFileError{ReadFileError::Kind::System, 0, FileSystemError{operation, error, path}});
    };
    // An early refusal based on the stat size; the read loop enforces the limit again because the
    // file can grow after this check.
    if (const auto size = fileSize(path); size && *size > maximumSize)
        return tooLarge(*size);

    // O_NONBLOCK lets a FIFO open without waiting, so fstat can reject it below.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (!followLastLink)
        flags |= O_NOFOLLOW;
    const int fd = ::open(encoded(path).constData(), flags);
    if (fd < 0) {
        // ELOOP can also come from too many links in earlier components, so lstat confirms that
        // the final item is a link.
        if (errno == ELOOP && !followLastLink && itemType(path) == ItemType::SymbolicLink)
            return failure(ReadFileError{ReadFileError::Kind::SymbolicLink, 0, {}});
        return systemFailure(FileSystemError::Operation::Open, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return systemFailure(FileSystemError::Operation::Read, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return failure(ReadFileError{ReadFileError::Kind::NotRegularFile, 0, {}});
    }
    // Reading up to one byte past maximumSize shows that a file is too large without reading all
    // of it.
    const qint64 limit = maximumSize + 1;
    QByteArray bytes;
    // With st_size 100 and maximumSize 1000 the buffer starts at 101 bytes, so the read that
    // returns 0 needs no growth; a file that grew doubles the buffer, never past limit.
    bytes.resize(qsizetype(std::min<qint64>(info.st_size, maximumSize) + 1));
    qsizetype used = 0;
    while (used < limit) {
        if (used == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(qint64(bytes.size()) * 2, limit)));
        const ssize_t got = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return systemFailure(FileSystemError::Operation::Read, error);
        }
        if (got == 0)
            break;
        used += got;
    }
    ::close(fd);
    // used exceeds maximumSize only by reaching limit; the reported size is the larger of the stat
    // size and the bytes read.
    if (used > maximumSize)
        return tooLarge(std::max<qint64>(info.st_size, used));
    bytes.truncate(used);
    return bytes;
}

Result<QList<QByteArray>, int> entryNamesAt(int folder)
{
    // fdopendir takes over its descriptor and closedir closes it, so a dup is used and the
    // caller's `folder` stays open.
    const int own = ::dup(folder);
    DIR *listing = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!listing) {
        const int error = errno;
        if (own >= 0)
            ::close(own);
        return failure(error);
    }
    ::rewinddir(listing);
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        return failure(error);
    return names;
}

QString lastComponent(const QString &path)
{
    const QString clean = standardizedPath(path);
    // "/x/y" gives "y", "a" gives "a" (lastIndexOf -1 plus one is 0), and "/" gives an empty
    // string.
    return clean.mid(clean.lastIndexOf(u'/') + 1);
}

QString childPath(const QString &folder, const QString &name)
{
    // Built in one allocation: opening a project makes a path per take.
    const QString clean = standardizedPath(folder);
    QString path;
    path.reserve(clean.size() + 1 + name.size());
    path.append(clean);
    // Only the root ends in a slash after standardizing, so "/" gives "/name", not "//name".
    if (!clean.endsWith(u'/'))
        path.append(u'/');
    path.append(name);
    return path;
}

Outcome<FileSystemError> moveWithoutReplacing(const QString &from, const QString &to)
{
    // RENAME_NOREPLACE makes the check and the move one step: EEXIST if `to` exists. The error
    // names `to`.
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) != 0)
        return failure(FileSystemError{FileSystemError::Operation::Rename, errno, to});
    return {};
}

Outcome<FileSystemError> exchangeItems(const QString &first, const QString &second)
{
    // RENAME_EXCHANGE swaps the two names in one step; both must exist.
    if (::renameat2(AT_FDCWD, encoded(first).constData(), AT_FDCWD, encoded(second).constData(), RENAME_EXCHANGE)
        != 0)
        return failure(FileSystemError{FileSystemError::Operation::Rename, errno, second});
    return {};
}

namespace {

// Empties the open folder `folder` (whose path is `path`, for messages) and
// closes it. The names are read first and removed afterwards, so the listing
// never changes under the reading.
Outcome<FileSystemError> removeContents(int folder, const QString &path)
{
    const auto names = entryNamesAt(folder);
    Outcome<FileSystemError> result;
    if (!names)
        result = failure(FileSystemError{FileSystemError::Operation::List, names.error(), path});
    // A listing failure is recorded and the loop runs over nothing, so the folder is still closed
    // below.
    for (const QByteArray &name : names ? *names : QList<QByteArray>()) {
        // The first failure stops the removal; later entries are left in place.
        if (!result)
            break;
        const QString child = path + u'/' + QFile::decodeName(name);
        const auto fail = [&] { result = failure(FileSystemError{FileSystemError::Operation::Remove, errno, child}); };
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry gone since the listing counts as removed.
            if (errno != ENOENT)
                fail();
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            // fstatat did not follow links, so a link is unlinked itself, never its target.
            if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
                fail();
            continue;
        }
        // O_NOFOLLOW: if the entry was swapped for a link after fstatat, the open fails instead of
        // descending through it.
        const int inner = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            fail();
            continue;
        }
        // The recursive call closes `inner`; the subfolder is removed only once it has been
        // emptied.
        if (result = removeContents(inner, child); result && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
            fail();
    }
    ::close(folder);
    return result;
}

} // namespace

Outcome<FileSystemError> removeItem(const QString &path)
{
    const QByteArray name = encoded(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT ? Outcome<FileSystemError>{}
                               : failure(FileSystemError{FileSystemError::Operation::Remove, errno, path});
    if (!S_ISDIR(info.st_mode))
        return removeFile(path);
    // O_NOFOLLOW makes the open fail if a link replaced the folder after lstat.
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return failure(FileSystemError{FileSystemError::Operation::Remove, errno, path});
    // removeContents closes the descriptor on every path, success or failure.
    if (auto emptied = removeContents(folder, standardizedPath(path)); !emptied)
        return emptied;
    if (::rmdir(name.constData()) != 0)
        return failure(FileSystemError{FileSystemError::Operation::Remove, errno, path});
    return {};
}

std::optional<timespec> modificationTime(const QString &path)
{
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0)
        return std::nullopt;
    // lstat, so a link gives its own modification time, not its target's.
    return info.st_mtim;
}

Result<FileIdentity, FileSystemError> fileIdentity(const QString &path)
{
    struct stat info {};
    // stat follows links, so the identity is that of the target.
    if (::stat(encoded(path).constData(), &info) != 0)
        return failure(FileSystemError{FileSystemError::Operation::Examine, errno, path});
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), qint64(info.st_mtim.tv_sec),
                        qint64(info.st_mtim.tv_nsec)};
}

std::optional<qint64> fileSize(const QString &path)
{
    struct stat info {};
    if (::stat(encoded(path).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_size);
}

namespace {

// Whether cleaning would leave the path as it is: the root, or components
// none of which is empty (no doubled or trailing slash), "." or "..".
bool isStandardized(QStringView path)
{
    if (path == u"/")
        return true;
    if (path.isEmpty())
        return false;
    qsizetype start = path.startsWith(u'/') ? 1 : 0;
    for (;;) {
        const qsizetype slash = path.indexOf(u'/', start);
        const QStringView component = path.sliced(start, (slash < 0 ? path.size() : slash) - start);
        // "a//b", "a/", "./a" and "a/../b" all give a rejected component and are cleaned; "/a/b"
        // and "a" pass.
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

} // namespace

QString standardizedPath(const QString &path)
{
    // Most paths are clean already, and cleaning copies them.
    if (isStandardized(path))
        return path;
    // cleanPath resolves "." and "..", collapses doubled slashes and drops a trailing one; the
    // chop covers anything left except the root.
    QString clean = QDir::cleanPath(path);
    if (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    return clean;
}

QString resolvingSymlinksInPath(const QString &path)
{
    // A relative path is first made absolute against the current folder.
    const QString clean = standardizedPath(QDir::current().absoluteFilePath(path));
    if (auto resolved = realPath(clean))
        return *resolved;
    // Resolve the longest leading part that exists and keep the rest.
    QString head = clean;
    QStringList tail;
    // For "/home/u/new/file" with "new" missing, tail grows to ["new", "file"] until "/home/u"
    // resolves to R, and the result is R/new/file.
    while (!head.isEmpty() && head != u"/") {
        const qsizetype slash = head.lastIndexOf(u'/');
        tail.prepend(head.mid(slash + 1));
        // A slash at index 0 means the parent is the root.
        head = slash <= 0 ? QStringLiteral("/") : head.left(slash);
        if (auto resolved = realPath(head)) {
            QString result = *resolved;
            for (const QString &piece : std::as_const(tail)) {
                if (!result.endsWith(u'/'))
                    result += u'/';
                result += piece;
            }
            return standardizedPath(result);
        }
    }
    // Reached only if not even the root resolves; the cleaned absolute path is returned
    // unresolved.
    return clean;
}

bool isLeftOutOfFileNames(QChar character)
{
    switch (character.unicode()) {
    // Both kinds of path separator, the other listed characters, and below any control character
    // are rejected.
    case u'/': case u'\\': case u':': case u'?': case u'"': case u'<': case u'>': case u'|': case u'*':
        return true;
    default:
        return character.category() == QChar::Other_Control;
    }
}

QString pathExtension(const QString &path)
{
    const QString name = QFileInfo(standardizedPath(path)).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot <= 0 covers no dot and a leading dot only: ".profile" has no extension, "a.tar.gz" gives
    // "gz".
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString lastComponentWithoutExtension(const QString &path)
{
    const QString name = QFileInfo(standardizedPath(path)).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // As above, ".profile" is kept whole and "a.tar.gz" gives "a.tar".
    if (dot <= 0)
        return name;
    return name.left(dot);
}

QString parentFolder(const QString &path)
{
    const QString clean = standardizedPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    // A single relative component such as "a" has "." as its parent.
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return clean.left(slash);
}

bool isInside(const QString &path, const QString &folder)
{
    const QString inner = standardizedPath(path);
    QString outer = standardizedPath(folder);
    if (!outer.endsWith(u'/'))
        outer += u'/';
    // The appended slash keeps "/a/bc" from counting as inside "/a/b", and requiring a longer path
    // means a folder is not inside itself.
    return inner.size() > outer.size() && inner.startsWith(outer);
}

} // namespace FileSystem

} // namespace quillora
