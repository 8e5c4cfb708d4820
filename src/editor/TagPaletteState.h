#pragma once

#include "model/TagCategory.h"
#include "tags/TagCategoryColors.h"
#include "tags/TagItem.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>

class QPalette;

namespace quillora {

class ProjectController;
class ProjectLine;

// What the tag palette and the delivery-tips button show, read afresh from
// the window's controller: whether there is a palette (exactly one selected
// line of the active tab, generating with "v3"), which model the tips are
// for, and the texts that follow the palette's form. Headless.
namespace TagPaletteState {

// The categories with a menu (compact) or a row (expanded), in order;
// STRESS has neither, only its own control.
inline constexpr std::array<TagCategory, 4> categories{TagCategory::Emotion, TagCategory::Vocal, TagCategory::Pacing,
                                                       TagCategory::Character};

// The one selected line of the active tab, if exactly one is selected.
std::optional<ProjectLine> selectedLine(const ProjectController &store);
bool showsTagToolbar(const ProjectController &store);
// "v3", "Flash" or the line's other model; "v2" with no selected line.
QString deliveryTipsModel(const ProjectController &store);
// "Expressive" for "v3", "Draft" for "Flash", else "Standard".
QString deliveryTipsModelLabel(const ProjectController &store);
// "Delivery Tips · " + the label.
QString deliveryTipsButtonText(const ProjectController &store);

// The item the STRESS control hands to insertTag: a new one on every use.
TagItem stressItem();

QString toggleSymbol(bool expanded);
QString toggleHelp(bool expanded);
// The stress shortcut as the desktop writes it ("Alt+Shift+S").
QString stressShortcutText();

// A category colour as drawn in this palette (system colours from it).
QColor resolvedChipColor(const TagChipColor &color, const QPalette &palette);

} // namespace TagPaletteState

} // namespace quillora
