/*
 * Draws only through the owner's function, antialiased; with no function set, nothing is drawn.
 */
#include "editor/RowPaintedButton.h"

#include <QPainter>

namespace quillora {

void RowPaintedButton::paintEvent(QPaintEvent *)
{
    if (!painter_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter_(painter, *this);
}

} // namespace quillora
