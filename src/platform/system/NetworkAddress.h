#pragma once

#include <QString>
#include <QUrl>

namespace quillora {

// "localhost" or a loopback IP address (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString &host);

// Whether what travels to the address is safe from the network: HTTPS, or
// plain HTTP to this machine (the loopback stand-ins of tests).
bool isSecureOrLoopbackAddress(const QUrl &url);

} // namespace quillora
