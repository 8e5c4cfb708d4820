#pragma once

class QWidget;

namespace quillora {

// Centres a window on the screen it is on (the primary screen before it was
// ever shown).
void centerOnScreen(QWidget &window);

// Shows the window fully opaque in front of the others and makes it the
// active one.
void bringForward(QWidget &window);

} // namespace quillora
