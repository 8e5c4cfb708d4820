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

QUrl speechPromptingGuide()
{
    return QUrl(QStringLiteral("https://elevenlabs.io/docs/overview/capabilities/text-to-speech/best-practices"));
}

bool open(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace quillora::HelpLinks
