#pragma once

#include <QStringView>

namespace quillora {

// The number of user-perceived characters (extended grapheme clusters) in the
// text, as ICU counts them: "é" written with a combining accent, a flag and a
// family emoji each count as one.
qsizetype graphemeCount(QStringView text);

} // namespace quillora
