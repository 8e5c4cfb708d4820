#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace quillora {

struct BookmarkError {
    enum class Kind {
        CannotCreate, // the item could not be examined (errorCode says why)
        Corrupted,    // the data is not a bookmark
        NotFound,     // nothing with the bookmark's identity or path exists any more
    };
    Kind kind = Kind::NotFound;
    int errorCode = 0; // errno, for CannotCreate
    QString path;      // the item's path as far as it is known
    // A user-facing text, in the platform's words.
    QString description() const;
};

// Where a bookmark led.
struct ResolvedBookmark {
    QString path;
    // The bookmark no longer matches what it found (the item was renamed, or
    // another item now sits at its path): it should be made again.
    bool isStale = false;
};

// Lasting references to files and folders the user chose (a recent
// project): kept as data, they find the item again after a restart, and tell
// when it was renamed or replaced. Implementations are thread-safe: bookmarks
// are resolved on background threads.
class Bookmarks {
public:
    virtual ~Bookmarks() = default;

    // Bookmark data for an existing item.
    virtual Result<QByteArray, BookmarkError> createBookmark(const QString &path) = 0;
    // Finds the item again: found (not stale), moved or replaced (stale), or
    // missing / unreadable (an error).
    virtual Result<ResolvedBookmark, BookmarkError> resolveBookmark(QByteArrayView data) = 0;
    // The span in which a resolved item is used. Every successful start is
    // matched by one stop. Nothing has to be granted for it here, so the
    // file-system bookmarks do nothing in either.
    virtual bool startAccessing(const QString &path) = 0;
    virtual void stopAccessing(const QString &path) = 0;

    // The process-wide instance; setShared() replaces it (tests), nullptr
    // restores the file-system one.
    static std::shared_ptr<Bookmarks> shared();
    static void setShared(std::shared_ptr<Bookmarks> bookmarks);
};

// Linux: a bookmark records the item's canonical path (every link resolved)
// with its device and inode. Resolving finds the item at that path when its
// identity still matches; else a renamed item with the same identity in the
// same parent folder (stale); else whatever now exists at the path (stale).
// No scope needs opening: start and stop access do nothing.
class FileSystemBookmarks final : public Bookmarks {
public:
    Result<QByteArray, BookmarkError> createBookmark(const QString &path) override;
    Result<ResolvedBookmark, BookmarkError> resolveBookmark(QByteArrayView data) override;
    bool startAccessing(const QString &) override { return true; }
    void stopAccessing(const QString &) override {}
};

} // namespace quillora
