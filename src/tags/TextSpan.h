#pragma once

#include <QtGlobal>

#include <algorithm>

namespace quillora {

// A stretch of text in UTF-16 units, as QString counts them: where it starts
// and how long it is. Signed, so that arithmetic on positions never wraps.
struct TextSpan {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    // From two converted ends; a negative length becomes 0.
    static TextSpan between(qsizetype start, qsizetype end) { return {start, std::max<qsizetype>(0, end - start)}; }

    friend bool operator==(const TextSpan &, const TextSpan &) = default;
};

} // namespace quillora
