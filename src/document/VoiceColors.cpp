/*
 * Converts voice stripe colours to and from their stored hex text and supplies the fallback gray;
 * none of it keeps state. A colour read by colorFromHex prints back through colorHexString as the
 * same six digits, in upper case.
 */
#include "document/VoiceColors.h"

#include <algorithm>
#include <cmath>

namespace quillora {

std::optional<QColor> colorFromHex(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QStringView digits(*text);
    // Both ends are stripped of "#" and spaces, so "  ##ff00aa " leaves "ff00aa", while "ff 00aa"
    // keeps its inner space and is refused below.
    const auto isPadding = [](QChar c) { return c == u'#' || c == u' '; };
    while (!digits.isEmpty() && isPadding(digits.front()))
        digits = digits.sliced(1);
    while (!digits.isEmpty() && isPadding(digits.back()))
        digits.chop(1);
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    // Exactly six digits: no sign, prefix or space that a number parser
    // would let through.
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), isHexDigit))
        return std::nullopt;
    // Six hex digits fit in 24 bits, so the parse cannot overflow; "1A2B3C" gives 0x1A2B3C, split
    // into 0x1A, 0x2B and 0x3C.
    const uint value = digits.toUInt(nullptr, 16);
    return QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QString colorHexString(const QColor &color)
{
    // Extended sRGB keeps components outside 0...1 as they are.
    const QColor srgb = color.toExtendedRgb();
    // A component of 1.0 gives 255 and 0.5 gives 128, since 127.5 rounds away from zero.
    const auto component = [](float value) { return uint(qint64(std::round(double(value) * 255.0))); };
    return QString::asprintf("#%02X%02X%02X", component(srgb.redF()), component(srgb.greenF()),
                             component(srgb.blueF()));
}

QColor standardGrayColor()
{
    return QColor::fromRgb(142, 142, 147);
}

} // namespace quillora
