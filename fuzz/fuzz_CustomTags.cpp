// The custom tag file: records are read one by one, only records with a
// label are tags (so a file never reads as more tags than it has room for),
// what was read can be saved again, and what the store writes is a fixed
// point: read back and written again, it is the same file. (The writer
// replaces what a file cannot hold, such as a lone surrogate, so the tags
// read back may differ from the first ones; the written file never does.)

#include "FuzzSupport.h"

#include "tags/CustomTagStore.h"
#include "tags/TagItem.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const CustomTagFileContents contents = CustomTagStore::decode(bytesOf(data, size));
    require(!contents.unreadable || contents.tags.isEmpty(), "an unreadable file gives no tags");
    // The smallest record that reads, {"label":""}, takes 12 bytes.
    require(contents.tags.size() * 12 <= qsizetype(size), "no more tags than records with a label");
    for (const CustomTag &tag : contents.tags) {
        TagItem::canonicalKey(tag.label);
        CustomTagStore::normalizedTagText(tag.label);
    }
    const QByteArray written = CustomTagStore::encode(contents.tags);
    require(written.size() <= CustomTagStore::maximumFileSize, "the tags read can be saved");
    const CustomTagFileContents reread = CustomTagStore::decode(written);
    require(!reread.isPartial() && reread.tags.size() == contents.tags.size(), "written tags all read back");
    for (qsizetype i = 0; i < reread.tags.size(); ++i) {
        const CustomTag &before = contents.tags.at(i);
        const CustomTag &after = reread.tags.at(i);
        require(after.id == before.id && after.isEnabled == before.isEnabled
                    && after.wasClassifiedByLLM == before.wasClassifiedByLLM,
                "written tags keep their ids and flags");
    }
    require(CustomTagStore::encode(reread.tags) == written, "written tags read back and written again are the same");
    return 0;
}
