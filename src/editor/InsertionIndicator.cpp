#include "editor/InsertionIndicator.h"

#include <QPainter>

namespace quillora {

const QColor &reorderIndicatorColor()
{
    static const QColor colour = QColor::fromRgbF(0.5f, 0.47f, 0.87f, 1.0f);
    return colour;
}

InsertionIndicator::InsertionIndicator(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void InsertionIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(reorderIndicatorColor());
    const qreal radius = std::min(width(), height()) / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace quillora
