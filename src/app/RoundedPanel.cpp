/*
 * Paints one rounded rectangle over the whole widget, taking fill and border colours from the
 * current palette at each paint; a null colour function means no fill or no border.
 */
#include "app/RoundedPanel.h"

#include <QPainter>

namespace quillora {

RoundedPanel::RoundedPanel(double cornerRadius, ColorOf fill, ColorOf stroke, QWidget *parent)
    : QWidget(parent), cornerRadius_(cornerRadius), fill_(std::move(fill)), stroke_(std::move(stroke))
{
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(stroke_ ? QPen(stroke_(palette()), 1) : QPen(Qt::NoPen));
    painter.setBrush(fill_ ? fill_(palette()) : QColor(Qt::transparent));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
}

} // namespace quillora
