/*
 * Maps tag categories to their fixed stored text and back, using one table of names for both
 * directions.
 */
#include "model/TagCategory.h"

namespace quillora {

QString rawValue(TagCategory category)
{
    switch (category) {
    case TagCategory::Stress: return QStringLiteral("STRESS");
    case TagCategory::Emotion: return QStringLiteral("Emotion");
    case TagCategory::Vocal: return QStringLiteral("Vocal");
    case TagCategory::Pacing: return QStringLiteral("Pacing");
    case TagCategory::Character: return QStringLiteral("Character");
    }
    // Reached only by a value outside the enum, which gets empty text.
    return {};
}

std::optional<TagCategory> parseTagCategory(QStringView text)
{
    // Compares the text against each raw value in turn, so "stress" finds no category and only
    // "STRESS" gives Stress.
    for (TagCategory category : allTagCategories)
        if (text == rawValue(category))
            return category;
    return std::nullopt;
}

} // namespace quillora
