// The stored recent-projects list (a preferences file may be foreign or
// damaged): at most the list's limit is kept, and every entry resolves
// (only looking at the file system) to a folder or a reason.

#include "FuzzSupport.h"

#include "model/RecentProjectsStore.h"
#include "platform/files/Bookmarks.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<RecentProject> entries = RecentProjectsStore::decodeStored(bytesOf(data, size));
    require(entries.size() <= RecentProjectsStore::maxCount, "at most the list's limit is kept");
    FileSystemBookmarks bookmarks;
    for (const RecentProject &entry : entries) {
        RecentProjectsStore::failureKey(entry);
        const RecentProjectResolutionResult resolved = RecentProjectsStore::resolve(entry, bookmarks);
        require(resolved.has_value() || !resolved.error().isEmpty(), "a failed resolution has a reason");
        if (const auto folder = RecentProjectsStore::folderPath(entry.path)) {
            require(folder->startsWith(u'/'), "a stored folder is an absolute path");
            RecentProjectsStore::displayPath(*folder, QStringLiteral("/home/user"));
        }
    }
    return 0;
}
