#pragma once

#include "ui/AppPalette.h"

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

namespace quillora {

// A colour as a view asks for it: worked out from the palette the view is
// drawn with, so that it follows the light or dark appearance.
using PaletteColor = std::function<QColor(const QPalette &)>;

PaletteColor fixedColor(const QColor &color);
PaletteColor adaptiveColor(const AdaptiveColor &color);
PaletteColor paletteRole(QPalette::ColorRole role);
// The colour at `opacity` times its own alpha.
PaletteColor withOpacity(PaletteColor color, double opacity);

// Colours named by their role (label levels, separator, fills, the
// backgrounds of text and controls), derived from the application's palette:
// the label levels are the text colour at falling opacities, fills and
// separators the text colour faintly over the background.
namespace SystemColors {

QColor label(const QPalette &palette);
QColor secondaryLabel(const QPalette &palette);
QColor tertiaryLabel(const QPalette &palette);
QColor quaternaryLabel(const QPalette &palette);
QColor separator(const QPalette &palette);
QColor tertiaryFill(const QPalette &palette);    // a control's quiet fill
QColor quaternaryFill(const QPalette &palette);
QColor textBackground(const QPalette &palette);    // behind editable text
QColor controlBackground(const QPalette &palette); // behind lists and controls
QColor windowBackground(const QPalette &palette);
QColor yellow(const QPalette &palette);
QColor systemRed(const QPalette &palette);

} // namespace SystemColors

// Gives a widget's text (or another role) a colour from its palette and
// keeps it so when the palette changes (appearance switched, reparented).
void setForegroundColor(QWidget *widget, PaletteColor color, QPalette::ColorRole role = QPalette::WindowText);

// Qt never hands a new application palette to a widget styled by a style
// sheet, nor to anything inside one: those keep the colours of the moment
// their sheet was applied. From this call on, every change of the
// application palette applies each sheet afresh, so those widgets follow the
// appearance like all others. Installed once; later calls do nothing.
void followApplicationPaletteInStyleSheets();

} // namespace quillora
