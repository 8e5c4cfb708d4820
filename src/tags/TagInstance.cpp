/*
 * Builds a tag instance's text id from line id and key, and hashes the four fields equality
 * compares.
 */
#include "tags/TagInstance.h"

#include "platform/formats/UuidText.h"

namespace quillora {

QString TagInstance::id() const
{
    return uuidText(lineId) + u':' + normalizedKey;
}

size_t qHash(const TagInstance &tag, size_t seed) noexcept
{
    return qHashMulti(seed, tag.lineId, tag.tagText, tag.normalizedKey, tag.category);
}

} // namespace quillora
