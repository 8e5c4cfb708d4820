#pragma once

#include <QString>

namespace quillora {

// Puts a stored theme ("appearance") in force for every window at once:
// "light" and "dark" the application's own palettes, any other value ("auto"
// included) the system's palette.
void applyAppearance(const QString &appearance);

} // namespace quillora
