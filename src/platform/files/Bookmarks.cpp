/*
 * Turns a path into bookmark data and back again. createBookmark canonicalises the path and
 * records its device, inode, birth time and path as line-separated text behind a fixed header.
 * resolveBookmark parses that text with readNumber and trusts the recorded path only while the
 * identity there still matches. Otherwise it scans the parent folder for the same identity, then
 * falls back to whatever now sits at the path, marking both cases stale. One shared instance,
 * created on first use and replaceable, lives behind a mutex.
 */
#include "platform/files/Bookmarks.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quillora {

QString BookmarkError::description() const
{
    // NotFound, and any kind not listed, leaves the switch and gets the not-found text below.
    switch (kind) {
    case Kind::CannotCreate:
        return QStringLiteral("Couldn't make a bookmark of \"%1\": %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errorCode)));
    case Kind::Corrupted:
        return QStringLiteral("The bookmark data isn't in the correct format.");
    case Kind::NotFound:
        break;
    }
    return QStringLiteral("The item \"%1\" couldn't be found: it was moved or deleted.").arg(path);
}

namespace {

std::mutex bookmarksMutex;
// A function-local static, read and written only under bookmarksMutex, because the shared_ptr
// itself is not atomic.
std::shared_ptr<Bookmarks> &bookmarksInstance()
{
    static std::shared_ptr<Bookmarks> instance;
    return instance;
}

// "quillora-bookmark 1", device, inode, birth time (nanoseconds since the
// epoch, 0 where the file system keeps none), then the canonical path's
// bytes (which may hold line feeds, so they come last), separated by line
// feeds. The birth time tells a reused inode number from the item itself.
constexpr QByteArrayView header = "quillora-bookmark 1\n";

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    quint64 birth = 0;
    // A zero birth time on either side matches any birth time, so items on file systems without
    // one compare by device and inode alone.
    bool sameItem(const Identity &other) const
    {
        return device == other.device && inode == other.inode
            && (birth == 0 || other.birth == 0 || birth == other.birth);
    }
};

std::optional<Identity> identityOf(const QByteArray &path, bool followLinks)
{
    struct statx info {};
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.constData(), flags, STATX_INO | STATX_BTIME, &info) != 0)
        return std::nullopt;
    Identity identity{quint64(makedev(info.stx_dev_major, info.stx_dev_minor)), quint64(info.stx_ino), 0};
    if (info.stx_mask & STATX_BTIME)
        identity.birth = quint64(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec;
    return identity;
}

std::optional<quint64> readNumber(QByteArrayView &rest)
{
    const qsizetype end = rest.indexOf('\n');
    // A missing line feed (-1) or an empty field (0) fails; 20 digits is the most a quint64 can
    // need.
    if (end <= 0 || end > 20)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : rest.first(end)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        // Refuses a step that would pass the maximum. For example, with value 1844674407370955161,
        // digit 6 fails because (max-6)/10 is 1844674407370955160, while digit 5 passes and yields
        // exactly the maximum.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // Consumes the field and its line feed, so the next call reads the next field.
    rest = rest.sliced(end + 1);
    return value;
}

} // namespace

std::shared_ptr<Bookmarks> Bookmarks::shared()
{
    std::lock_guard lock(bookmarksMutex);
    auto &instance = bookmarksInstance();
    if (!instance)
        instance = std::make_shared<FileSystemBookmarks>();
    return instance;
}

void Bookmarks::setShared(std::shared_ptr<Bookmarks> bookmarks)
{
    std::lock_guard lock(bookmarksMutex);
    bookmarksInstance() = std::move(bookmarks);
}

Result<QByteArray, BookmarkError> FileSystemBookmarks::createBookmark(const QString &path)
{
    char canonical[PATH_MAX];
    // realpath resolves every link, so the bookmark names the item itself and not a link to it;
    // errno tells why it failed.
    if (::realpath(QFile::encodeName(path).constData(), canonical) == nullptr)
        return failure(BookmarkError{BookmarkError::Kind::CannotCreate, errno, path});
    const QByteArray canonicalPath(canonical);
    const auto identity = identityOf(canonicalPath, false);
    if (!identity)
        return failure(BookmarkError{BookmarkError::Kind::CannotCreate, errno, path});
    QByteArray data(header.data(), header.size());
    data += QByteArray::number(identity->device) + '\n';
    data += QByteArray::number(identity->inode) + '\n';
    data += QByteArray::number(identity->birth) + '\n';
    data += canonicalPath;
    return data;
}

Result<ResolvedBookmark, BookmarkError> FileSystemBookmarks::resolveBookmark(QByteArrayView data)
{
    if (!data.startsWith(header))
        return failure(BookmarkError{BookmarkError::Kind::Corrupted, 0, {}});
    QByteArrayView rest = data.sliced(header.size());
    const auto device = readNumber(rest);
    const auto inode = readNumber(rest);
    const auto birth = readNumber(rest);
    // The path must be absolute and free of NUL, since it is handed to system calls as a C string.
    if (!device || !inode || !birth || !rest.startsWith('/') || rest.contains('\0'))
        return failure(BookmarkError{BookmarkError::Kind::Corrupted, 0, {}});
    const QByteArray recorded = rest.toByteArray();
    const Identity wanted{*device, *inode, *birth};
    const QString recordedPath = QFile::decodeName(recorded);

    // The path is followed here, so a link now standing at the canonical path is judged by its
    // target's identity.
    const auto atPath = identityOf(recorded, true);
    if (atPath && atPath->sameItem(wanted))
        return ResolvedBookmark{recordedPath, false};

    // A rename keeps the identity: look for it beside the old name.
    const qsizetype slash = recorded.lastIndexOf('/');
    // "/a" gives "/" (slash at 0), and "/a/b" gives "/a".
    const QByteArray parent = slash <= 0 ? QByteArray("/") : recorded.left(slash);
    if (DIR *folder = ::opendir(parent.constData())) {
        std::optional<QByteArray> moved;
        while (const dirent *entry = ::readdir(folder)) {
            // d_ino is not compared: on some file systems (overlays) it
            // differs from what lstat reports.
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // Avoids a doubled slash for entries of the root folder.
            const QByteArray candidate = (parent == "/" ? parent : parent + '/') + entry->d_name;
            // Not following links means a link in the folder has its own identity and never
            // matches the item.
            if (const auto found = identityOf(candidate, false); found && found->sameItem(wanted)) {
                moved = candidate;
                break;
            }
        }
        ::closedir(folder);
        if (moved)
            return ResolvedBookmark{QFile::decodeName(*moved), true};
    }
    // Something else now occupies the path: it is returned, but stale.
    if (atPath)
        return ResolvedBookmark{recordedPath, true};
    return failure(BookmarkError{BookmarkError::Kind::NotFound, 0, recordedPath});
}

} // namespace quillora
