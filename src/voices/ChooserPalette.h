#pragma once

#include <QColor>
#include <QPalette>

namespace quillora {

// The voice chooser's colours. Most follow the window's palette (so they
// follow the appearance the moment it changes: resolve them when drawing,
// never keep them); four greys step down in brightness from the filter bar
// to the credits strip, and two golds mark favourites and the high-quality
// badge.
namespace ChooserPalette {

QColor windowBackground(const QPalette &palette);
QColor textBackground(const QPalette &palette);
QColor filterBarBackground(const QPalette &palette);     // white level 0.16 dark, 0.949 light
QColor columnHeaderBackground(const QPalette &palette);  // 0.14 dark, 0.945 light
QColor footerBackground(const QPalette &palette);        // 0.13 dark, 0.943 light
QColor creditsBackground(const QPalette &palette);       // 0.11 dark, 0.933 light
QColor separator(const QPalette &palette);
QColor label(const QPalette &palette);
QColor secondaryLabel(const QPalette &palette);
QColor tertiaryLabel(const QPalette &palette);
QColor accent(const QPalette &palette);
const QColor &gold();     // 227, 179, 65
const QColor &deepGold(); // 199, 154, 43

// The colour at `opacity` times its own alpha.
QColor withOpacity(QColor color, double opacity);

} // namespace ChooserPalette

} // namespace quillora
