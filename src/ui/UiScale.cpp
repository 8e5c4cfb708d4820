/*
 * Keeps the preference value as it was read or written and derives the factor in force from it on
 * each query through UiScaleRules. changed fires only when that derived factor moves, not when the
 * stored number alone does.
 */
#include "ui/UiScale.h"

#include "platform/system/Preferences.h"
#include "ui/WidgetSupport.h"


#include <algorithm>
#include <cmath>

namespace quillora {

namespace UiScaleRules {

namespace {

bool inBounds(double value)
{
    return value >= minimum && value <= maximum;
}

} // namespace

double effective(double stored)
{
    // NaN fails isfinite; 3.0 becomes 1.5 and 0.5 becomes 0.8.
    if (!std::isfinite(stored) || stored <= 0)
        return neutral;
    return std::clamp(stored, minimum, maximum);
}

double zoomedIn(double stored)
{
    const double next = (inBounds(stored) ? stored : effective(stored)) + step;
    // From 1.45 the step gives 1.55, stored as 1.5; likewise zoomedOut from 0.85 gives 0.75,
    // stored as 0.8.
    return next > maximum ? maximum : next;
}

double zoomedOut(double stored)
{
    const double next = (inBounds(stored) ? stored : effective(stored)) - step;
    return next <= minimum ? minimum : next;
}

std::optional<double> boundedAtLaunch(double stored)
{
    // 2.0 gives 1.5 to write back. 0.5 gives nothing and stays stored, though value() reads 0.8.
    if (stored > maximum)
        return maximum;
    return std::nullopt;
}

} // namespace UiScaleRules

UiScale &UiScale::shared()
{
    return applicationObject<UiScale>();
}

UiScale::UiScale() : stored_(Preferences::shared().uiScale()) {}

void UiScale::setStoredValue(double value)
{
    // The preference is written before adopt emits changed.
    Preferences::shared().setNumber(PreferenceKey::uiScale, value);
    adopt(value);
}

void UiScale::reload()
{
    adopt(Preferences::shared().uiScale());
}

void UiScale::applyLaunchBound()
{
    if (const std::optional<double> bounded = UiScaleRules::boundedAtLaunch(stored_))
        setStoredValue(*bounded);
}

void UiScale::adopt(double stored)
{
    const double before = value();
    stored_ = stored;
    // Compares factors, not stored values: going from 1.6 to 1.7 leaves both at 1.5 and emits
    // nothing.
    if (value() != before)
        emit changed(value());
}

} // namespace quillora
