/*
 * Paints a fixed one-pixel-high strip, stretching horizontally, filled with the separator colour
 * that its own palette resolves to.
 */
#include "ui/Divider.h"

#include "ui/SystemColors.h"

#include <QPainter>

namespace quillora {

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), SystemColors::separator(palette()));
}

} // namespace quillora
