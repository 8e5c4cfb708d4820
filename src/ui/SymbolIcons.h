#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringView>

namespace quillora {

// The symbols the views name ("play.fill", "chevron.down", ...) as icons of
// the freedesktop icon theme, with Adwaita (monochrome symbolic icons) as the
// theme that is always there to fall back on. Symbols are template images:
// views draw them tinted in the colour of the control that shows them, so
// they follow its state and the light or dark appearance.
namespace SymbolIcons {

struct Entry {
    const char *symbol;
    const char *themeIconName;
};

// Every symbol name in use, with its icon-theme name.
const QList<Entry> &table();

// The icon-theme name of a symbol; empty for a symbol not in the table.
QString themeIconName(QStringView symbol);

// Makes the installed icon themes findable (the offscreen platform and
// desktops without a platform theme know none) and Adwaita the fallback
// theme. Called once by the application and by tests that draw icons.
void installIconThemes();

// The theme's icon of a symbol (null for an unknown symbol).
QIcon icon(QStringView symbol);

// The symbol drawn in one colour, `points` square at the UI's size, for a
// screen of the given pixel ratio. Null for an unknown symbol.
QPixmap tinted(QStringView symbol, double points, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace SymbolIcons

} // namespace quillora
