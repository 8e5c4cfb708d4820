#pragma once

#include <QString>
#include <QUuid>

namespace quillora {

// A voice-direction tag that the user added to the palette. Custom tags live
// in the application-wide custom tag file, not in a project.
struct CustomTag {
    QUuid id;
    QString label;                    // the tag's text without brackets
    QString category;                 // a TagCategory raw value, stored unchecked
    bool isEnabled = true;            // offered in the palette
    bool wasClassifiedByLLM = false;  // the category came from the language model

    friend bool operator==(const CustomTag &, const CustomTag &) = default;
};

} // namespace quillora
