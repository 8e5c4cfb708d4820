#pragma once

#include "model/TagCategory.h"

#include <optional>

namespace quillora {

// A colour in sRGB, components 0...1, always opaque.
struct SRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const SRGBColor &, const SRGBColor &) = default;
};

// The two appearances a chip colour is chosen between.
enum class AppearanceName { DarkAqua, Aqua };

// Picks the dark triple when the drawing appearance best matches dark aqua,
// the light triple in every other case (aqua, or no match at all).
SRGBColor appearanceAdaptiveColor(std::optional<AppearanceName> bestMatch, SRGBColor dark, SRGBColor light);

// A palette chip colour: one of the system's own colours, which follow the
// appearance by themselves, or a fixed pair resolved at drawing time.
struct TagChipColor {
    enum class System { ControlBackground, PrimaryLabel };
    std::optional<System> system;
    SRGBColor dark;
    SRGBColor light;

    // The fixed pair resolved for an appearance (not for a system colour).
    SRGBColor resolved(std::optional<AppearanceName> bestMatch) const
    {
        return appearanceAdaptiveColor(bestMatch, dark, light);
    }
    friend bool operator==(const TagChipColor &, const TagChipColor &) = default;
};

// The chip fill and the chip text of a category.
TagChipColor backgroundColor(TagCategory category);
TagChipColor foregroundColor(TagCategory category);

} // namespace quillora
