/*
 * Builds each help page address from one fixed host plus a path and anchor, caching each in a
 * function-local static. Every open goes through a replaceable opener that defaults to
 * QDesktopServices::openUrl.
 */
#include "app/HelpLinks.h"

#include <QDesktopServices>

namespace quillora {

namespace {
QUrl page(const char *pathAndAnchor)
{
    return QUrl(QStringLiteral("https://quillora.app") + QString::fromUtf8(pathAndAnchor));
}
std::function<void(const QUrl &)> &opener()
{
    // The function-local static exists on first use whatever the static initialisation order, and
    // setURLOpener overwrites this same object.
    static std::function<void(const QUrl &)> open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return open;
}
} // namespace

QUrl HelpLinks::guide() { static const QUrl url = page("/guide"); return url; }
QUrl HelpLinks::keyboardShortcuts() { static const QUrl url = page("/guide#shortcuts"); return url; }
QUrl HelpLinks::troubleshooting() { static const QUrl url = page("/troubleshooting"); return url; }
QUrl HelpLinks::support() { static const QUrl url = page("/support"); return url; }
QUrl HelpLinks::directing() { static const QUrl url = page("/guide#directing"); return url; }
QUrl HelpLinks::pronunciation() { static const QUrl url = page("/guide#pronunciation"); return url; }
QUrl HelpLinks::connectElevenLabs() { static const QUrl url = page("/guide#connect-elevenlabs"); return url; }

void openURL(const QUrl &url) { opener()(url); }
void setURLOpener(std::function<void(const QUrl &)> open) { opener() = std::move(open); }

} // namespace quillora
