#include "ui/HelpLinks.h"

#include <QDesktopServices>

namespace quillora::HelpLinks {

namespace {

QUrl guidePage(const QString &fragment)
{
    QUrl url(QStringLiteral("https://quillora.app/guide"));
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

} // namespace

QUrl connectElevenLabs()
{
    static const QUrl url = guidePage(QStringLiteral("connect-elevenlabs"));
    return url;
}

bool open(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace quillora::HelpLinks
