// What a second launch sends the running process (bytes from another
// process of the same user): only absolute paths of the file system come
// out (never Qt's ":resource" form, never a NUL), never more than a message
// may carry, and what is encoded again decodes alike, whatever characters
// the names hold.

#include "FuzzSupport.h"

#include "app/SingleInstance.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList folders = SingleInstance::decode(bytesOf(data, size));
    for (const QString &folder : folders)
        require(folder.startsWith(u'/') && !folder.contains(QChar(0)), "only absolute paths without a NUL");
    require(folders.size() <= SingleInstance::maximumFoldersPerMessage, "a bounded number of folders");
    require(SingleInstance::decode(SingleInstance::encode(folders)) == folders, "encoded again, decoded alike");
    return 0;
}
