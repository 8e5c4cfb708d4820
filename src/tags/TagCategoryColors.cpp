/*
 * Gives each tag category its chip fill and chip text colour. Stress uses the system's own
 * colours, which follow the appearance by themselves; every other category listed gets a fixed
 * dark and light sRGB pair that appearanceAdaptiveColor picks between at drawing time.
 */
#include "tags/TagCategoryColors.h"

namespace quillora {

SRGBColor appearanceAdaptiveColor(std::optional<AppearanceName> bestMatch, SRGBColor dark, SRGBColor light)
{
    // An empty optional compares unequal to DarkAqua, so "no match" falls to light.
    return bestMatch == AppearanceName::DarkAqua ? dark : light;
}

TagChipColor backgroundColor(TagCategory category)
{
    switch (category) {
    case TagCategory::Stress:
        return {TagChipColor::System::ControlBackground, {}, {}};
    case TagCategory::Emotion:
        return {std::nullopt, {0.34, 0.17, 0.24}, {0.98, 0.92, 0.94}};
    case TagCategory::Vocal:
        return {std::nullopt, {0.28, 0.22, 0.10}, {0.96, 0.92, 0.80}};
    case TagCategory::Pacing:
        return {std::nullopt, {0.14, 0.30, 0.24}, {0.88, 0.96, 0.93}};
    case TagCategory::Character:
        return {std::nullopt, {0.14, 0.23, 0.34}, {0.90, 0.95, 0.98}};
    }
    // A value the switch does not list gets no system colour and black for both appearances.
    return {};
}

TagChipColor foregroundColor(TagCategory category)
{
    switch (category) {
    case TagCategory::Stress:
        return {TagChipColor::System::PrimaryLabel, {}, {}};
    case TagCategory::Emotion:
        return {std::nullopt, {1.0, 0.8, 0.87}, {0.6, 0.21, 0.34}};
    case TagCategory::Vocal:
        return {std::nullopt, {1.0, 0.88, 0.6}, {0.58, 0.42, 0.0}};
    case TagCategory::Pacing:
        return {std::nullopt, {0.74, 0.95, 0.86}, {0.06, 0.43, 0.34}};
    case TagCategory::Character:
        return {std::nullopt, {0.76, 0.89, 1.0}, {0.09, 0.37, 0.65}};
    }
    return {};
}

} // namespace quillora
