#include "ui/HelpLinks.h"

#include <QDesktopServices>

namespace quillora::HelpLinks {

namespace {

QUrl productPage(const QString &fragment)
{
    QUrl url(QStringLiteral("https://quillora.app/guide"));
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

} // namespace

QUrl guide()
{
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

bool open(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace quillora::HelpLinks

namespace quillora {

namespace {
std::function<void(const QUrl &)> &urlOpener()
{
    static std::function<void(const QUrl &)> open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return open;
}
} // namespace

void openURL(const QUrl &url)
{
    urlOpener()(url);
}

void setURLOpener(std::function<void(const QUrl &)> opener)
{
    urlOpener() = std::move(opener);
}

} // namespace quillora
