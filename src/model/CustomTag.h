#pragma once

#include <QString>
#include <QUuid>

namespace quillora {

class JsonValueReader;
class JsonWriter;

// A voice-direction tag that the user added to the palette. Custom tags live
// in the application-wide custom tag file, not in a project.
struct CustomTag {
    QUuid id;
    QString label;                    // the tag's text without brackets
    QString category;                 // a TagCategory raw value, stored unchecked
    bool isEnabled = true;            // offered in the palette
    bool wasClassifiedByLLM = false;  // the category came from the language model

    // Lenient reading: each key may be missing (or null) and then takes its
    // default (a new id, "", "Emotion", enabled, not classified). A present
    // value of the wrong type fails the decoder.
    static CustomTag fromJson(JsonValueReader &value);
    // Always writes all five keys; "isEnabled" and "was_classified_by_llm"
    // keep their mixed spellings.
    void toJson(JsonWriter &writer) const;

    friend bool operator==(const CustomTag &, const CustomTag &) = default;
};

} // namespace quillora
