#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace quillora {

// Voice stripe colours and their stored text, "#" and six upper-case
// hexadecimal digits.

// The colour of stripe text: leading and trailing "#" and spaces are
// ignored, then exactly six hexadecimal digits (either case) must remain.
std::optional<QColor> colorFromHex(const std::optional<QString> &text);
// "#RRGGBB" of the colour's sRGB components times 255, rounded half away
// from zero and not clamped.
QString colorHexString(const QColor &color);
// The stripe of a line whose voice has no usable colour.
QColor standardGrayColor();

} // namespace quillora
