#include "ui/SystemColors.h"

#include "ui/AppPalette.h"

namespace quillora::SystemColors {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The label levels are the text colour at falling opacities; the dark
// appearance needs a little more of it to read as well.
QColor textAt(const QPalette &palette, double light, double dark)
{
    return withAlpha(palette.color(QPalette::Active, QPalette::WindowText),
                     isDarkAppearance(palette) ? dark : light);
}

} // namespace

QColor label(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor secondaryLabel(const QPalette &palette)
{
    return textAt(palette, 0.6, 0.62);
}

QColor tertiaryLabel(const QPalette &palette)
{
    return textAt(palette, 0.4, 0.42);
}

QColor quaternaryLabel(const QPalette &palette)
{
    return textAt(palette, 0.24, 0.26);
}

QColor tertiaryFill(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor(118, 118, 128, 61) : QColor(118, 118, 128, 31);
}

QColor quaternaryFill(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor(116, 116, 128, 46) : QColor(116, 116, 128, 20);
}

QColor separator(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Base);
}

QColor windowBackground(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window);
}

QColor systemRed(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

} // namespace quillora::SystemColors
