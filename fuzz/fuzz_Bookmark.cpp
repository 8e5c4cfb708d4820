// Bookmark data, which comes from the recent-projects list: resolving it
// only looks at the file system and never fails without saying why.

#include "FuzzSupport.h"

#include "platform/files/Bookmarks.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FileSystemBookmarks bookmarks;
    const auto resolved = bookmarks.resolveBookmark(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (resolved)
        require(resolved->path.startsWith(u'/'), "a bookmark resolves to an absolute path");
    else
        require(!resolved.error().description().isEmpty(), "a bookmark that does not resolve says why");
    return 0;
}
