#pragma once

#include "model/TagCategory.h"

#include <QColor>
#include <QPalette>

namespace quillora {

// Whether a palette is a dark appearance: judged by the lightness of its
// window colour, the way a reader sees it.
bool isDarkAppearance(const QPalette &palette);

// A colour with one value in the light appearance and one in the dark.
struct AdaptiveColor {
    QColor dark;
    QColor light;

    QColor resolved(bool darkAppearance) const { return darkAppearance ? dark : light; }
    QColor resolved(const QPalette &palette) const { return resolved(isDarkAppearance(palette)); }
};

// The program's named colours, used by the views of every area in place of
// system colours: fixed sRGB components, so that the program looks the same
// under every desktop theme; each built once.
namespace AppPalette {

// Fixed colours, the same in both appearances.
const QColor &accent();
const QColor &accentPressed();
const QColor &navy();
const QColor &tagEmotion();
const QColor &tagVocal();
const QColor &tagPacing();
const QColor &tagCharacter();

// The fill of a tag pill and of a category in the category picker. Stress has
// no colour of its own: it takes the palette's accent (highlight) colour.
QColor tagFill(TagCategory category, const QPalette &palette);

// The system's four levels of label text: the palette's text colour at the
// opacity of each level (primary for body text, secondary for captions,
// tertiary for minor marks, quaternary for disabled glyphs).
enum class LabelLevel { Primary, Secondary, Tertiary, Quaternary };
QColor labelColor(LabelLevel level, const QPalette &palette);

// Appearance-dependent colours.
const AdaptiveColor &editorBackground();
const AdaptiveColor &toolbarBackground();
const AdaptiveColor &sidebarBackground();
const AdaptiveColor &sidebarDivider();
const AdaptiveColor &inspectorTint();
const AdaptiveColor &inspectorFieldBackground();
const AdaptiveColor &inspectorFieldBorder();
const AdaptiveColor &lineRowBackground();
const AdaptiveColor &lineRowSelectedBackground();
const AdaptiveColor &inputBackground();
const AdaptiveColor &cardBackground();
const AdaptiveColor &fieldBorder();
const AdaptiveColor &focusBorder();
const AdaptiveColor &accentWash();
const AdaptiveColor &accentWashStrong();
const AdaptiveColor &subtleBorder();
const AdaptiveColor &panelBackground();
const AdaptiveColor &panelAccentWash();
const AdaptiveColor &panelBorder();
const AdaptiveColor &panelStrongBorder();

} // namespace AppPalette

// Signal colours the views ask for by name ("green" for what went well,
// "orange" for a warning); Qt's palette has no such roles.
namespace SystemColor {
const AdaptiveColor &green();
const AdaptiveColor &orange();
} // namespace SystemColor

// The application's light and dark palettes: what the stored appearance
// ("light", "dark") puts in force, and what the screenshots render with.
// Highlight is the program's accent in both.
QPalette lightApplicationPalette();
QPalette darkApplicationPalette();

} // namespace quillora
