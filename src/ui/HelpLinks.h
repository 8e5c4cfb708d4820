#pragma once

#include <QUrl>

namespace quillora {

// The pages of the product's online guide that the views link to, opened
// in the user's browser (tests install a handler for "https" to see what
// was opened).
namespace HelpLinks {

QUrl connectElevenLabs(); // "/guide#connect-elevenlabs"

// Hands the address to the desktop's URL opener; false when it could not.
bool open(const QUrl &url);

} // namespace HelpLinks

} // namespace quillora
