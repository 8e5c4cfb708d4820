#pragma once

#include <QtGlobal>

namespace quillora {

// A caret or selected range in a line's plain text, in UTF-16 units.
struct TextRange {
    quint64 location = 0;
    quint64 length = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

} // namespace quillora
