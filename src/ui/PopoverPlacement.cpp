#include "ui/PopoverPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quillora {

namespace {

// `start` moved as little as needed for `length` to lie within the span.
int keptWithin(int start, int length, int spanStart, int spanLength)
{
    return std::clamp(start, spanStart, std::max(spanStart, spanStart + spanLength - length));
}

} // namespace

QRect popoverFrame(QSize size, const QRect &anchor, const QRect &available, PopoverAnchoring anchoring, int gap)
{
    const int width = std::min(size.width(), available.width());
    int height = std::min(size.height(), available.height());
    const int anchorRight = anchor.x() + anchor.width();
    const int anchorBottom = anchor.y() + anchor.height();
    int x = 0;
    int y = 0;
    if (anchoring == PopoverAnchoring::BesideTrailingEdge
        && anchorRight + gap + width <= available.x() + available.width()) {
        x = anchorRight + gap;
        y = anchor.y() + anchor.height() / 2 - height / 2;
    } else {
        x = anchoring == PopoverAnchoring::BelowCentred ? anchor.x() + (anchor.width() - width) / 2
                                                         : anchorRight - width;
        const int roomBelow = available.y() + available.height() - (anchorBottom + gap);
        const int roomAbove = anchor.y() - gap - available.y();
        if (height <= roomBelow) {
            y = anchorBottom + gap;
        } else if (height <= roomAbove) {
            y = anchor.y() - gap - height;
        } else if (std::max(roomBelow, roomAbove) > 0) {
            // Neither side holds it whole: the roomier side, cut to fit.
            if (roomBelow >= roomAbove) {
                height = roomBelow;
                y = anchorBottom + gap;
            } else {
                height = roomAbove;
                y = available.y();
            }
        } else {
            // The control itself is outside the area: the popover is not.
            y = anchorBottom + gap;
        }
    }
    return QRect(keptWithin(x, width, available.x(), available.width()),
                 keptWithin(y, height, available.y(), available.height()), width, height);
}

void popUpBeside(QWidget *popover, QWidget *anchor, PopoverAnchoring anchoring, int gap)
{
    popover->adjustSize();
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = QGuiApplication::screenAt(anchorRect.center());
    if (!screen)
        screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 14, 1 << 14));
    const QRect frame = popoverFrame(popover->size(), anchorRect, available, anchoring, gap);
    // The frame is the popover's own area: a popup has no window frame.
    popover->setGeometry(frame);
    popover->show();
}

} // namespace quillora
