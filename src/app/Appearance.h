#pragma once

#include <QString>

namespace quillora {

// Puts a stored theme ("appearance") in force for every window at once:
// "light" and "dark" the application's own palettes, any other value ("auto"
// included) the system's palette. Launch and Settings both come here, so
// opening Settings never changes the colours.
void applyAppearance(const QString &appearance);

// Makes tooltips wait as long as the stored "NSInitialToolTipDelay" says
// (the toolkit's own delay while it is absent). Installed once per process;
// the preference is read each time a tooltip is about to wake.
void installToolTipDelay();

} // namespace quillora
