/*
 * Builds the addresses of the help pages, most as fragments of one guide page, and opens them.
 * When the address is invalid or opening fails, it shows a warning alert with the address for the
 * user to open by hand. setURLOpener puts another opener in place of the desktop's.
 */
#include "ui/HelpLinks.h"

#include "ui/DialogPresenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace quillora::HelpLinks {

namespace {

QUrl productPage(const QString &fragment)
{
    QUrl url(QStringLiteral("https://quillora.app/guide"));
    // An empty fragment is not set, so guide() has no fragment part.
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

} // namespace

QUrl guide()
{
    // Built once, on the first call, and copied out after that.
    static const QUrl url = productPage({});
    return url;
}

QUrl pronunciation()
{
    static const QUrl url = productPage(QStringLiteral("pronunciation"));
    return url;
}

QUrl directing()
{
    static const QUrl url = productPage(QStringLiteral("directing"));
    return url;
}

QUrl connectElevenLabs()
{
    static const QUrl url = productPage(QStringLiteral("connect-elevenlabs"));
    return url;
}

QUrl keyboardShortcuts()
{
    static const QUrl url = productPage(QStringLiteral("shortcuts"));
    return url;
}

QUrl troubleshooting()
{
    static const QUrl url(QStringLiteral("https://quillora.app/troubleshooting"));
    return url;
}

QUrl support()
{
    static const QUrl url(QStringLiteral("https://quillora.app/support"));
    return url;
}

QUrl speechPromptingGuide()
{
    return QUrl(QStringLiteral("https://elevenlabs.io/docs/overview/capabilities/text-to-speech/best-practices"));
}

namespace {
std::function<bool(const QUrl &)> &urlOpener()
{
    static std::function<bool(const QUrl &)> open;
    return open;
}
} // namespace

bool open(const QUrl &url)
{
    // An invalid address is never handed to an opener; an empty opener means the desktop's
    // default.
    const std::function<bool(const QUrl &)> &opener = urlOpener();
    if (url.isValid() && (opener ? opener(url) : QDesktopServices::openUrl(url)))
        return true;
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = QCoreApplication::translate("HelpLinks", "No web browser opened the page.");
    request.informativeText =
        QCoreApplication::translate("HelpLinks", "Open this address in your browser:\n%1").arg(url.toString());
    request.buttons = {{QCoreApplication::translate("HelpLinks", "OK"), QMessageBox::AcceptRole}};
    // The single OK button is also what Escape and closing answer, so the alert closes with
    // Escape.
    request.cancelButton = 0;
    // The answer is ignored. The alert is a sheet on the active window, or application-modal when
    // no window is active.
    DialogPresenter::shared().presentAlert(QApplication::activeWindow(), request, [](int) {});
    return false;
}

} // namespace quillora::HelpLinks

namespace quillora {

void setURLOpener(std::function<bool(const QUrl &)> opener)
{
    HelpLinks::urlOpener() = std::move(opener);
}

} // namespace quillora
