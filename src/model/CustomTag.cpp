/*
 * Reads a custom tag from a JSON object, filling in defaults for absent keys, and writes one back
 * with every field in the same key order.
 */
#include "model/CustomTag.h"

#include "model/TagCategory.h"
#include "platform/formats/JsonReader.h"
#include "platform/formats/JsonWriter.h"

namespace quillora {

CustomTag CustomTag::fromJson(JsonValueReader &value)
{
    JsonObjectReader object = value.toObject();
    CustomTag tag;
    // A tag stored without an id gets a fresh id on each read, so its id stays the same only once
    // a written file carries it.
    tag.id = object.has(u"id") ? object.uuid(u"id") : QUuid::createUuid();
    tag.label = object.optionalString(u"label").value_or(QString());
    tag.category = object.optionalString(u"category").value_or(rawValue(TagCategory::Emotion));
    tag.isEnabled = object.optionalBoolean(u"isEnabled").value_or(true);
    tag.wasClassifiedByLLM = object.optionalBoolean(u"was_classified_by_llm").value_or(false);
    return tag;
}

void CustomTag::toJson(JsonWriter &w) const
{
    // The record's own field order; the file is written compact, unsorted.
    w.beginObject();
    w.key("id").uuid(id);
    w.key("label").string(label);
    w.key("category").string(category);
    w.key("isEnabled").boolean(isEnabled);
    w.key("was_classified_by_llm").boolean(wasClassifiedByLLM);
    w.endObject();
}

} // namespace quillora
