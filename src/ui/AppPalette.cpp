/*
 * Defines the application's colours: fixed colours and dark/light pairs made by two macros as
 * function-local statics, tag colours per category, label colours as the window text at a
 * per-level opacity, and the light and dark application palettes built from a few base colours.
 * isDarkAppearance judges appearance by the lightness of the palette's active window colour, and
 * labelColor uses it to pick opacities.
 */
#include "ui/AppPalette.h"

namespace quillora {

bool isDarkAppearance(const QPalette &palette)
{
    // HSL lightness is (max + min) / 2: the dark palette's window 0x25262a gives (42 + 37) / 2 /
    // 255 ≈ 0.15, the light one's 0xf4f2ec gives 240 / 255 ≈ 0.94.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

namespace {

QColor srgb(double red, double green, double blue, double alpha = 1.0)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

} // namespace

namespace AppPalette {

// Each accessor builds its colour once, on first call, and returns a reference to the same static
// from then on.
#define QUILLORA_FIXED_COLOR(name, r, g, b)                                                        \
    const QColor &name()                                                                           \
    {                                                                                              \
        static const QColor color = srgb(r, g, b);                                                 \
        return color;                                                                              \
    }

// The four dark components come first and the four light ones second, matching the order of the
// AdaptiveColor initialiser.
#define QUILLORA_ADAPTIVE_COLOR(name, dr, dg, db, da, lr, lg, lb, la)                              \
    const AdaptiveColor &name()                                                                    \
    {                                                                                              \
        static const AdaptiveColor color{srgb(dr, dg, db, da), srgb(lr, lg, lb, la)};              \
        return color;                                                                              \
    }

// Fixed colours ignore appearance; the tag colours below are the dots and fills of the tag
// categories.
QUILLORA_FIXED_COLOR(accent, 0.357, 0.435, 0.91)
QUILLORA_FIXED_COLOR(accentPressed, 0.239, 0.31, 0.722)
QUILLORA_FIXED_COLOR(navy, 0.165, 0.208, 0.471)
QUILLORA_FIXED_COLOR(tagEmotion, 0.6, 0.208, 0.337)
QUILLORA_FIXED_COLOR(tagVocal, 0.58, 0.416, 0.0)
QUILLORA_FIXED_COLOR(tagPacing, 0.059, 0.431, 0.337)
QUILLORA_FIXED_COLOR(tagCharacter, 0.094, 0.373, 0.647)

QUILLORA_ADAPTIVE_COLOR(editorBackground, 0.105, 0.108, 0.12, 1, 0.984, 0.98, 0.965, 1)
QUILLORA_ADAPTIVE_COLOR(toolbarBackground, 0.128, 0.132, 0.145, 1, 0.984, 0.98, 0.965, 1)
QUILLORA_ADAPTIVE_COLOR(sidebarBackground, 0.145, 0.15, 0.165, 1, 0.957, 0.949, 0.925, 1)
QUILLORA_ADAPTIVE_COLOR(sidebarDivider, 0.67, 0.71, 1, 0.24, 0.165, 0.208, 0.471, 0.15)
QUILLORA_ADAPTIVE_COLOR(inspectorTint, 0.67, 0.71, 1, 0.18, 0.165, 0.208, 0.471, 0.1)
QUILLORA_ADAPTIVE_COLOR(inspectorFieldBackground, 0.22, 0.225, 0.245, 0.82, 1, 1, 1, 0.58)
QUILLORA_ADAPTIVE_COLOR(inspectorFieldBorder, 0.67, 0.71, 1, 0.44, 0.239, 0.31, 0.722, 0.34)
QUILLORA_ADAPTIVE_COLOR(lineRowBackground, 0.155, 0.16, 0.176, 1, 1, 1, 0.992, 1)
QUILLORA_ADAPTIVE_COLOR(lineRowSelectedBackground, 0.18, 0.202, 0.265, 1, 0.946, 0.958, 1, 1)
QUILLORA_ADAPTIVE_COLOR(inputBackground, 0.118, 0.123, 0.138, 1, 1, 1, 1, 1)
QUILLORA_ADAPTIVE_COLOR(cardBackground, 0.185, 0.19, 0.208, 0.96, 1, 1, 0.992, 0.96)
QUILLORA_ADAPTIVE_COLOR(fieldBorder, 0.67, 0.71, 1, 0.24, 0.165, 0.208, 0.471, 0.16)
QUILLORA_ADAPTIVE_COLOR(focusBorder, 0.5, 0.57, 1, 0.58, 0.239, 0.31, 0.722, 0.48)
QUILLORA_ADAPTIVE_COLOR(accentWash, 0.357, 0.435, 0.91, 0.16, 0.357, 0.435, 0.91, 0.06)
QUILLORA_ADAPTIVE_COLOR(accentWashStrong, 0.357, 0.435, 0.91, 0.22, 0.357, 0.435, 0.91, 0.16)
QUILLORA_ADAPTIVE_COLOR(subtleBorder, 0.67, 0.71, 1, 0.42, 0.239, 0.31, 0.722, 0.25)
QUILLORA_ADAPTIVE_COLOR(panelBackground, 0.185, 0.19, 0.208, 0.98, 1, 1, 0.992, 0.98)
QUILLORA_ADAPTIVE_COLOR(panelAccentWash, 0.357, 0.435, 0.91, 0.14, 0.357, 0.435, 0.91, 0.06)
QUILLORA_ADAPTIVE_COLOR(panelBorder, 0.67, 0.71, 1, 0.4, 0.239, 0.31, 0.722, 0.32)
QUILLORA_ADAPTIVE_COLOR(panelStrongBorder, 0.67, 0.71, 1, 0.52, 0.239, 0.31, 0.722, 0.42)

} // namespace AppPalette

namespace SystemColor {
// Defined with the same macro, which stays defined until the #undef further down.
QUILLORA_ADAPTIVE_COLOR(green, 0.188, 0.82, 0.345, 1, 0.157, 0.608, 0.263, 1)
QUILLORA_ADAPTIVE_COLOR(orange, 1, 0.624, 0.039, 1, 0.851, 0.447, 0.0, 1)
} // namespace SystemColor

namespace AppPalette {

#undef QUILLORA_FIXED_COLOR
#undef QUILLORA_ADAPTIVE_COLOR

// Stress takes the palette's active highlight, so it follows the palette; the other categories are
// fixed.
QColor tagFill(TagCategory category, const QPalette &palette)
{
    switch (category) {
    case TagCategory::Stress:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case TagCategory::Emotion:
        return tagEmotion();
    case TagCategory::Vocal:
        return tagVocal();
    case TagCategory::Pacing:
        return tagPacing();
    case TagCategory::Character:
        return tagCharacter();
    }
    // A value outside the enumerators falls back to the vocal colour.
    return tagVocal();
}

QColor labelColor(LabelLevel level, const QPalette &palette)
{
    // The opacities of the system label colours, per appearance.
    const bool dark = isDarkAppearance(palette);
    // 0.85 is the starting value, so a level outside the switch gets the primary opacity.
    double opacity = 0.85;
    switch (level) {
    case LabelLevel::Primary:
        opacity = 0.85;
        break;
    case LabelLevel::Secondary:
        opacity = dark ? 0.55 : 0.5;
        break;
    case LabelLevel::Tertiary:
        opacity = dark ? 0.25 : 0.26;
        break;
    case LabelLevel::Quaternary:
        opacity = 0.1;
        break;
    }
    // For example, Secondary in dark appearance is the active window text at alpha 0.55.
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace AppPalette

namespace {

// One palette from its few base colours; the disabled group greys the texts.
QPalette makePalette(const QColor &window, const QColor &base, const QColor &alternateBase, const QColor &text,
                     const QColor &button, const QColor &placeholder, const QColor &disabledText, bool dark)
{
    // setColor without a group sets the colour in all groups; the disabled entries are overwritten
    // at the end.
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, alternateBase);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(0x3a, 0x3c, 0x42) : QColor(0xff, 0xff, 0xf4));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, AppPalette::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, AppPalette::accent());
    palette.setColor(QPalette::LinkVisited, AppPalette::accentPressed());
    // The 3-D shades some styles draw frames with.
    palette.setColor(QPalette::Light, button.lighter(dark ? 130 : 110));
    palette.setColor(QPalette::Midlight, button.lighter(dark ? 115 : 105));
    palette.setColor(QPalette::Mid, button.darker(dark ? 110 : 125));
    palette.setColor(QPalette::Dark, button.darker(dark ? 130 : 160));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Runs after the all-group settings above, so only the disabled group's text roles are greyed.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x4a, 0x4d, 0x55) : QColor(0xc8, 0xc8, 0xcc));
    return palette;
}

} // namespace

// The placeholder's alpha 0x66 is 102 / 255 = 0.4 and the disabled text's 0x59 is about 0.35 of
// the same near-black.
QPalette lightApplicationPalette()
{
    return makePalette(QColor(0xf4, 0xf2, 0xec), Qt::white, QColor(0xf7, 0xf6, 0xf2), QColor(0x1d, 0x1d, 0x1f),
                       QColor(0xfb, 0xfa, 0xf7), QColor(0x1d, 0x1d, 0x1f, 0x66), QColor(0x1d, 0x1d, 0x1f, 0x59),
                       false);
}

// Here the placeholder's alpha 0x59 is about 0.35 and the disabled text's 0x4d about 0.3 of the
// near-white text.
QPalette darkApplicationPalette()
{
    return makePalette(QColor(0x25, 0x26, 0x2a), QColor(0x1e, 0x1f, 0x23), QColor(0x2a, 0x2b, 0x30),
                       QColor(0xec, 0xec, 0xee), QColor(0x32, 0x33, 0x38), QColor(0xec, 0xec, 0xee, 0x59),
                       QColor(0xec, 0xec, 0xee, 0x4d), true);
}

} // namespace quillora
