/*
 * Voice is stored as "voice" and every other mode as "text"; parsing accepts only those two exact
 * strings.
 */
#include "model/DirectionMode.h"

namespace quillora {

QString rawValue(DirectionMode mode)
{
    return mode == DirectionMode::Voice ? QStringLiteral("voice") : QStringLiteral("text");
}

std::optional<DirectionMode> parseDirectionMode(QStringView text)
{
    if (text == u"text")
        return DirectionMode::Text;
    if (text == u"voice")
        return DirectionMode::Voice;
    return std::nullopt;
}

} // namespace quillora
