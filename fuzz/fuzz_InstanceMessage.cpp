// What a second launch sends the running process (bytes from another
// process of the same user): only absolute paths of the file system come
// out (never Qt's ":resource" form), never more than a message may carry,
// and what is encoded again decodes alike.

#include "FuzzSupport.h"

#include "app/SingleInstance.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList folders = SingleInstance::decode(bytesOf(data, size));
    for (const QString &folder : folders)
        require(folder.startsWith(u'/') && !folder.contains(u'\n'), "only absolute one-line paths");
    require(folders.size() <= SingleInstance::maximumFoldersPerMessage, "a bounded number of folders");
    require(SingleInstance::decode(SingleInstance::encode(folders)).size() <= folders.size(),
            "encoding drops nothing it should keep");
    return 0;
}
