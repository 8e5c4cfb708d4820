#pragma once

namespace quillora {

// Plugs the inspector sidebar and the script editor into every project
// window, with the sheets they open (the voice chooser with spoken
// previews, the pronunciation list).
void installProjectWindowViews();

} // namespace quillora
