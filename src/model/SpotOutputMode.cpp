/*
 * Converts spot output modes to and from their stored text, and reads the chosen mode from the
 * preferences.
 */
#include "model/SpotOutputMode.h"

#include "platform/system/Preferences.h"

namespace quillora {

QString rawValue(SpotOutputMode mode)
{
    // Every mode except Individual is written as "continuous", which matches the reading side's
    // fallback, so each mode round-trips.
    return mode == SpotOutputMode::Individual ? QStringLiteral("individual") : QStringLiteral("continuous");
}

SpotOutputMode spotOutputModeFromStoredText(QStringView text)
{
    return text == u"individual" ? SpotOutputMode::Individual : SpotOutputMode::Continuous;
}

SpotOutputMode currentSpotOutputMode()
{
    return spotOutputModeFromStoredText(Preferences::shared().multiLineSpotOutputMode());
}

} // namespace quillora
