/*
 * Accepts a URL when its scheme is HTTPS in any letter case, or HTTP with a host that is
 * "localhost" in any case or parses as a loopback IP address; every other URL is refused.
 */
#include "platform/system/NetworkAddress.h"

#include <QHostAddress>

namespace quillora {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isSecureOrLoopbackAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host()));
}

} // namespace quillora
