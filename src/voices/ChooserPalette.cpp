/*
 * Maps the chooser's colour roles to colours, resolved from the given palette on each call.
 * Background greys are chosen by the dark or light appearance. Label and separator shades are the
 * active window-text colour with reduced alpha. Base, window and highlight are read straight from
 * the palette's active group. The two golds are fixed constants.
 */
#include "voices/ChooserPalette.h"

#include "ui/AppPalette.h"

namespace quillora::ChooserPalette {

namespace {

QColor grey(const QPalette &palette, double darkLevel, double lightLevel)
{
    // The footer in the light appearance gives 0.943 on every channel.
    const double level = isDarkAppearance(palette) ? darkLevel : lightLevel;
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// The window's text colour at the opacity the system's label colours give
// it (labels, secondary and tertiary labels, separators are the text colour
// thinned out, so they read on every background of the sheet).
QColor textShade(const QPalette &palette, double darkOpacity, double lightOpacity)
{
    // Reads the Active group, so an inactive window keeps the same shades.
    return withOpacity(palette.color(QPalette::Active, QPalette::WindowText),
                       isDarkAppearance(palette) ? darkOpacity : lightOpacity);
}

} // namespace

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies the existing alpha rather than replacing it: an already half-transparent colour
    // at 0.6 ends at 0.3.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor windowBackground(const QPalette &palette) { return palette.color(QPalette::Active, QPalette::Window); }
QColor textBackground(const QPalette &palette) { return palette.color(QPalette::Active, QPalette::Base); }
QColor filterBarBackground(const QPalette &palette) { return grey(palette, 0.16, 0.949); }
QColor columnHeaderBackground(const QPalette &palette) { return grey(palette, 0.14, 0.945); }
QColor footerBackground(const QPalette &palette) { return grey(palette, 0.13, 0.943); }
QColor creditsBackground(const QPalette &palette) { return grey(palette, 0.11, 0.933); }
QColor separator(const QPalette &palette) { return textShade(palette, 0.16, 0.12); }
QColor label(const QPalette &palette) { return textShade(palette, 0.85, 0.85); }
QColor secondaryLabel(const QPalette &palette) { return textShade(palette, 0.55, 0.5); }
QColor tertiaryLabel(const QPalette &palette) { return textShade(palette, 0.3, 0.3); }
QColor accent(const QPalette &palette) { return palette.color(QPalette::Active, QPalette::Highlight); }

const QColor &gold()
{
    // Built on first call and returned by reference, so all callers share one object.
    static const QColor colour = QColor::fromRgbF(227 / 255.0f, 179 / 255.0f, 65 / 255.0f);
    return colour;
}

const QColor &deepGold()
{
    static const QColor colour = QColor::fromRgbF(199 / 255.0f, 154 / 255.0f, 43 / 255.0f);
    return colour;
}

} // namespace quillora::ChooserPalette
