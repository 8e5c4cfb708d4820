#pragma once

#include <QUrl>

#include <functional>

namespace quillora {

// The web pages the views link to: sections of the product's online guide,
// and the speech service's own prompting guide. Opened in the user's
// browser (tests install a handler for "https" to see what was opened).
namespace HelpLinks {

QUrl guide();             // "/guide"
QUrl pronunciation();     // "/guide#pronunciation"
QUrl directing();         // "/guide#directing"
QUrl connectElevenLabs(); // "/guide#connect-elevenlabs"
QUrl keyboardShortcuts(); // "/guide#shortcuts"
QUrl troubleshooting();   // "/troubleshooting"
QUrl support();           // "/support"
QUrl speechPromptingGuide(); // the service's text-to-speech best practices

// Hands the address to the desktop's URL opener; false when it could not.
bool open(const QUrl &url);

} // namespace HelpLinks

// Hands an address to the desktop (the user's browser) from a menu command;
// whether that worked is not examined. Tests replace the opener.
void openURL(const QUrl &url);
void setURLOpener(std::function<void(const QUrl &)> opener);

} // namespace quillora
