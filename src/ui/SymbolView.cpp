/*
 * Draws one symbol in a square as tall as the widget's font, centred in whatever space the widget
 * gets. The tint is taken from the widget's palette at each paint.
 */
#include "ui/SymbolView.h"

#include "ui/SymbolIcons.h"

#include <QEvent>
#include <QFontInfo>
#include <QPainter>

namespace quillora {

SymbolView::SymbolView(const QString &symbol, PaletteColor color, QWidget *parent)
    : QWidget(parent), symbol_(symbol), color_(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolView::sizeHint() const
{
    // A 13-pixel font asks for 13×13.
    const int side = QFontInfo(font()).pixelSize();
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The smaller side, centred: a 20×13 widget gives a 13 square starting 3.5 from the left.
    const int side = std::min(width(), height());
    const QPixmap pixmap = SymbolIcons::tinted(symbol_, side, color_(palette()), devicePixelRatioF());
    painter.drawPixmap(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), pixmap,
                       QRectF(pixmap.rect()));
}

void SymbolView::changeEvent(QEvent *event)
{
    // Makes the layout ask again for the hint, which now follows the new font.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace quillora
