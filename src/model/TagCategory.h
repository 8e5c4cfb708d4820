#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace quillora {

// The tag palette's categories. A custom tag stores the raw value as text,
// so the raw values are part of the stored form and never change.
enum class TagCategory { Stress, Emotion, Vocal, Pacing, Character };

// In declaration order.
inline constexpr std::array<TagCategory, 5> allTagCategories{
    TagCategory::Stress, TagCategory::Emotion, TagCategory::Vocal, TagCategory::Pacing,
    TagCategory::Character};

// "STRESS", "Emotion", "Vocal", "Pacing", "Character"; also the category's
// display text.
QString rawValue(TagCategory category);

// Exactly one of the raw values, byte for byte; anything else is no category.
std::optional<TagCategory> parseTagCategory(QStringView text);

inline size_t qHash(TagCategory category, size_t seed = 0) noexcept
{
    return ::qHash(int(category), seed);
}

} // namespace quillora
