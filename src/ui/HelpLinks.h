#pragma once

#include <QUrl>

#include <functional>

namespace quillora {

// The web pages the views link to: sections of Quillora's online guide,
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

// Hands the address to the user's browser. When nothing opens it, an
// alert on the active window says so and shows the address, so that a click
// is never lost without a word. Answers whether it opened.
bool open(const QUrl &url);

} // namespace HelpLinks

// What hands an address to the desktop (answering whether a browser took
// it); tests replace it, nullptr puts the desktop's own back.
void setURLOpener(std::function<bool(const QUrl &)> opener);

} // namespace quillora
