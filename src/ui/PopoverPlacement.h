#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace quillora {

// Where a popover stands against the control that opened it.
enum class PopoverAnchoring {
    BelowCentred,       // under the control, centred on it
    BelowTrailing,      // under the control, trailing edges in line
    BesideTrailingEdge, // right of the control, centred on it; below (trailing) where that side has no room
};

// The frame, in screen coordinates, of a popover of `size` opened from a
// control at `anchor`, `gap` points away from it, kept inside `available`
// (the screen's area free of panels): under the control when it fits there,
// else over it; where neither side holds it whole, on the side with more
// room and only as tall as that room (the popover scrolls what is left).
// Sideways it is moved as far as needed to stay inside.
QRect popoverFrame(QSize size, const QRect &anchor, const QRect &available, PopoverAnchoring anchoring, int gap);

// Shows `popover` (a window of its own, such as a Qt::Popup) at its
// popoverFrame for `anchor` on the screen the control is on.
void popUpBeside(QWidget *popover, QWidget *anchor, PopoverAnchoring anchoring, int gap);

} // namespace quillora
