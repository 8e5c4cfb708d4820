#pragma once

#include <QColor>
#include <QPalette>

namespace quillora {

// The platform's named system colours the design uses beside its own
// (AppPalette), made from the palette in force so that they follow the
// light and dark appearance: the four levels of label text, the fills of
// controls, the separator line.
namespace SystemColors {

QColor label(const QPalette &palette);           // primary text
QColor secondaryLabel(const QPalette &palette);
QColor tertiaryLabel(const QPalette &palette);
QColor quaternaryLabel(const QPalette &palette);
QColor tertiaryFill(const QPalette &palette);    // a control's quiet fill
QColor quaternaryFill(const QPalette &palette);
QColor separator(const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor windowBackground(const QPalette &palette);
QColor systemRed(const QPalette &palette);

} // namespace SystemColors

} // namespace quillora
