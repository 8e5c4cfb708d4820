#pragma once

#include "platform/files/Bookmarks.h"

#include <condition_variable>
#include <mutex>

namespace quillora {

// Bookmarks over the real file-system ones, with what tests need to script:
// creation that fails, resolutions held back until the test lets them go
// (a slow volume), and counts of resolutions and of access starts and stops.
class FakeBookmarks final : public Bookmarks {
public:
    ~FakeBookmarks() override;

    void setCreationFails(bool fails);
    // While held, resolveBookmark waits inside the call until released.
    void holdResolutions();
    void releaseResolutions();
    // Waits (on the real clock, bounded) until `count` resolutions are
    // waiting at the hold; false when they do not arrive.
    bool waitForHeldResolutions(int count, int timeoutMilliseconds = 5000);

    int resolutionCount() const;
    int startCount() const;
    int stopCount() const;

    Result<QByteArray, BookmarkError> createBookmark(const QString &path) override;
    Result<ResolvedBookmark, BookmarkError> resolveBookmark(QByteArrayView data) override;
    bool startAccessing(const QString &path) override;
    void stopAccessing(const QString &path) override;

private:
    FileSystemBookmarks real_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool creationFails_ = false;
    bool held_ = false;
    int waiting_ = 0;
    int resolutions_ = 0;
    int starts_ = 0;
    int stops_ = 0;
};

} // namespace quillora
