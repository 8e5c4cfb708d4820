#pragma once

#include "document/TextRange.h"

#include <QObject>

#include <optional>

namespace quillora {

// A text editor whose selection can be asked for in source-text coordinates:
// the tag-aware line editor shows each tag as one pill character, so its own
// selection positions are not those of the line's text. Inserting a palette
// tag at the focused editor's selection asks through this.
class PlainTextSelectionProviding {
public:
    virtual ~PlainTextSelectionProviding() = default;
    // The selection in the line's text (a selection that covers a pill covers
    // its whole tag; a caret just after a pill lies after the tag's "]").
    virtual TextRange sourceSelectedRange() const = 0;
};

// The source selection of a focus object (QGuiApplication::focusObject())
// that provides one; none for anything else.
std::optional<TextRange> sourceSelectionOf(const QObject *focusObject);

} // namespace quillora

Q_DECLARE_INTERFACE(quillora::PlainTextSelectionProviding, "com.quillora.PlainTextSelectionProviding")
