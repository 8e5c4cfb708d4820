/*
 * Paints a RoundedShape: an optional fill and an optional stroke, coloured from the palette, in
 * the rectangle or as a circle. RoundedFrame paints its shape over its whole area and repaints
 * when given a new one.
 */
#include "ui/RoundedFrame.h"

#include <QPainter>
#include <QPainterPath>

namespace quillora {

void paintRoundedShape(QPainter &painter, const QRectF &rect, const RoundedShape &shape, const QPalette &palette,
                       double fillOpacity)
{
    // The caller's pen, brush and hints come back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = rect;
    if (shape.circle) {
        const double side = std::min(rect.width(), rect.height());
        // 40 by 24 becomes a centred 24 by 24 square, radius 12.
        area = QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    }
    const double radius = shape.circle ? area.width() / 2 : shape.radius;
    if (shape.fill) {
        QColor fill = shape.fill(palette);
        fill.setAlphaF(float(fill.alphaF() * fillOpacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(area, radius, radius);
    }
    if (shape.stroke && shape.strokeWidth > 0) {
        // Half the stroke width in, so the stroke lies inside the fill's edge.
        const double inset = shape.strokeWidth / 2;
        QPen pen(shape.stroke(palette), shape.strokeWidth);
        if (shape.dashed)
            pen.setDashPattern({3 / shape.strokeWidth, 3 / shape.strokeWidth});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double innerRadius = std::max(0.0, radius - inset);
        painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), innerRadius, innerRadius);
    }
    painter.restore();
}

RoundedFrame::RoundedFrame(RoundedShape shape, QWidget *parent) : QWidget(parent), shape_(std::move(shape)) {}

void RoundedFrame::setShape(RoundedShape shape)
{
    shape_ = std::move(shape);
    update();
}

void RoundedFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintRoundedShape(painter, QRectF(rect()), shape_, palette());
}

} // namespace quillora
