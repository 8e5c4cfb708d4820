/*
 * A null focus object, or one whose class does not declare the interface, fails the cast and gives
 * none.
 */
#include "document/PlainTextSelectionProviding.h"

namespace quillora {

std::optional<TextRange> sourceSelectionOf(const QObject *focusObject)
{
    if (const auto *provider = qobject_cast<const PlainTextSelectionProviding *>(focusObject))
        return provider->sourceSelectedRange();
    return std::nullopt;
}

} // namespace quillora
