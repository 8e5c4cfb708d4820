/*
 * Wraps FileSystemBookmarks, forwarding each call after updating counters and scripted flags under
 * one mutex. One condition variable signals both a resolution arriving at the hold and the hold's
 * release, letting a test thread wait for resolutions parked on other threads.
 */
#include "platform/testing/FakeBookmarks.h"

#include <cerrno>
#include <chrono>

namespace quillora {

FakeBookmarks::~FakeBookmarks()
{
    // Lets go any resolution still parked at the hold before the members it waits on are
    // destroyed.
    releaseResolutions();
}

void FakeBookmarks::setCreationFails(bool fails)
{
    std::lock_guard lock(mutex_);
    creationFails_ = fails;
}

void FakeBookmarks::holdResolutions()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeBookmarks::releaseResolutions()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Wakes every parked resolution; each re-checks held_ and goes on.
    changed_.notify_all();
}

bool FakeBookmarks::waitForHeldResolutions(int count, int timeoutMilliseconds)
{
    std::unique_lock lock(mutex_);
    // Counts resolutions parked right now, not all resolutions so far; on timeout the predicate's
    // last value is returned.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                             [&] { return waiting_ >= count; });
}

int FakeBookmarks::resolutionCount() const
{
    std::lock_guard lock(mutex_);
    return resolutions_;
}

int FakeBookmarks::startCount() const
{
    std::lock_guard lock(mutex_);
    return starts_;
}

int FakeBookmarks::stopCount() const
{
    std::lock_guard lock(mutex_);
    return stops_;
}

Result<QByteArray, BookmarkError> FakeBookmarks::createBookmark(const QString &path)
{
    {
        std::lock_guard lock(mutex_);
        if (creationFails_)
            return failure(BookmarkError{BookmarkError::Kind::CannotCreate, EACCES, path});
    }
    return real_.createBookmark(path);
}

Result<ResolvedBookmark, BookmarkError> FakeBookmarks::resolveBookmark(QByteArrayView data)
{
    {
        std::unique_lock lock(mutex_);
        ++resolutions_;
        // Announcing the arrival before waiting is what wakes waitForHeldResolutions.
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        --waiting_;
    }
    // The real resolution runs with the lock released, so released resolutions do not wait on one
    // another.
    return real_.resolveBookmark(data);
}

bool FakeBookmarks::startAccessing(const QString &path)
{
    std::lock_guard lock(mutex_);
    ++starts_;
    return real_.startAccessing(path);
}

void FakeBookmarks::stopAccessing(const QString &path)
{
    std::lock_guard lock(mutex_);
    ++stops_;
    real_.stopAccessing(path);
}

} // namespace quillora
