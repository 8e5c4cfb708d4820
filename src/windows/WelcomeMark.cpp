/*
 * Draws the app's mark: a rounded square tile in the accent colour, centred in any rectangle, with
 * a white filled curve and a short round-capped white stroke on it. Every coordinate is a fraction
 * of the tile's side, so one routine serves every size. WelcomeMarkView is a fixed square widget
 * that paints the mark over its whole area, and wordmarkLines gives the name as a single line of
 * text.
 */
#include "windows/WelcomeMark.h"

#include "ui/AppPalette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillora {

void paintWelcomeMark(QPainter &painter, const QRectF &rect)
{
    // A rounded accent tile carrying a quill stroke: reads in both
    // appearances at 28 and 96 points.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The tile is square and takes the shorter side, so a 96 by 60 rectangle gets a 60 by 60 tile
    // centred in it and the mark never stretches.
    const double side = std::min(rect.width(), rect.height());
    const QRectF tile(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::accent());
    // Corner radius is 22 % of the side: about 21.1 at 96 points, about 6.2 at 28.
    painter.drawRoundedRect(tile, side * 0.22, side * 0.22);
    QPainterPath quill;
    quill.moveTo(tile.left() + side * 0.28, tile.bottom() - side * 0.22);
    quill.cubicTo(tile.left() + side * 0.38, tile.top() + side * 0.55, tile.left() + side * 0.55,
                  tile.top() + side * 0.30, tile.right() - side * 0.22, tile.top() + side * 0.20);
    quill.cubicTo(tile.right() - side * 0.30, tile.top() + side * 0.45, tile.left() + side * 0.52,
                  tile.top() + side * 0.62, tile.left() + side * 0.34, tile.bottom() - side * 0.30);
    quill.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(quill);
    // The stroke width has a floor of 1. At 28 points it is 28 × 0.045 = 1.26, but below about 22
    // points it would drop under one pixel.
    QPen nib(Qt::white, std::max(1.0, side * 0.045), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(nib);
    painter.drawLine(QPointF(tile.left() + side * 0.28, tile.bottom() - side * 0.22),
                     QPointF(tile.left() + side * 0.22, tile.bottom() - side * 0.15));
    // Pairs with the save above, so the caller's pen, brush and render hints come back unchanged.
    painter.restore();
}

QStringList wordmarkLines() { return {QStringLiteral("QUILLORA")}; }

WelcomeMarkView::WelcomeMarkView(int side, QWidget *parent)
    : QWidget(parent)
{
    // A fixed square size keeps rect() square, so the tile fills the whole widget.
    setFixedSize(side, side);
}

void WelcomeMarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintWelcomeMark(painter, rect());
}

} // namespace quillora
