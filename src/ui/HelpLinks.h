#pragma once

#include <QUrl>

namespace quillora {

// The web pages the views link to: sections of the product's online guide,
// and the speech service's own prompting guide. Opened in the user's
// browser (tests install a handler for "https" to see what was opened).
namespace HelpLinks {

QUrl guide();             // "/guide"
QUrl pronunciation();     // "/guide#pronunciation"
QUrl directing();         // "/guide#directing"
QUrl connectElevenLabs(); // "/guide#connect-elevenlabs"
QUrl speechPromptingGuide(); // the service's text-to-speech best practices

// Hands the address to the desktop's URL opener; false when it could not.
bool open(const QUrl &url);

} // namespace HelpLinks

} // namespace quillora
