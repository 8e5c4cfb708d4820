/*
 * Paints the reorder mark as a hidden widget that ignores the mouse and uses one shared fill
 * colour. With no positive thickness set it draws a pill-shaped bar; otherwise it draws a dot at
 * the left followed by a thinner bar.
 */
#include "editor/InsertionIndicator.h"

#include <QPainter>

namespace quillora {

const QColor &reorderIndicatorColor()
{
    // A function-local static is built on the first call, so every indicator shares this one
    // colour.
    static const QColor colour = QColor::fromRgbF(0.5f, 0.47f, 0.87f, 1.0f);
    return colour;
}

InsertionIndicator::InsertionIndicator(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void InsertionIndicator::setLeadingDot(double barThickness)
{
    // An unchanged thickness skips the repaint.
    if (barThickness_ == barThickness)
        return;
    barThickness_ = barThickness;
    update();
}

void InsertionIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(reorderIndicatorColor());
    if (!hasLeadingDot()) {
        // A radius of half the shorter side makes the ends fully round: a 40 by 6 mark gets radius
        // 3.
        const qreal radius = std::min(width(), height()) / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        return;
    }
    const qreal dot = height();
    painter.drawEllipse(QRectF(0, 0, dot, dot));
    // For height 8 and thickness 2, the bar spans y 3 to 5 from x 8 to the right edge; max keeps
    // the width at 0 when the mark is narrower than the dot.
    painter.drawRect(QRectF(dot, (dot - barThickness_) / 2, std::max<qreal>(0, width() - dot), barThickness_));
}

} // namespace quillora
