#pragma once

class QWidget;

namespace quillora {

// Centres a window on the screen it is on (the primary screen before it was
// ever shown).
void centerOnScreen(QWidget &window);

} // namespace quillora
