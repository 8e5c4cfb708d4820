#pragma once

#include <QUrl>

#include <functional>

namespace quillora {

// The online help pages (one host, fixed paths and anchors).
namespace HelpLinks {
QUrl guide();
QUrl keyboardShortcuts();
QUrl troubleshooting();
QUrl support();
QUrl directing();
QUrl pronunciation();
QUrl connectElevenLabs();
} // namespace HelpLinks

// Hands an address to the desktop (the user's browser); whether that
// worked is not examined. Tests replace the opener.
void openURL(const QUrl &url);
void setURLOpener(std::function<void(const QUrl &)> opener);

} // namespace quillora
