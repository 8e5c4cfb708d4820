// The custom tag file: records are read one by one, only records with a
// label are tags (so a file never reads as more tags than it has room for),
// and what was read is written and read back unchanged.

#include "FuzzSupport.h"

#include "platform/formats/JsonWriter.h"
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
    JsonWriter writer;
    writer.beginArray();
    for (const CustomTag &tag : contents.tags) {
        TagItem::canonicalKey(tag.label);
        CustomTagStore::normalizedTagText(tag.label);
        tag.toJson(writer);
    }
    writer.endArray();
    require(!writer.failed(), "the tags read can be written");
    const CustomTagFileContents reread = CustomTagStore::decode(writer.take());
    require(!reread.isPartial() && reread.tags == contents.tags, "written tags read back unchanged");
    return 0;
}
