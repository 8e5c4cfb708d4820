#pragma once

#include "platform/net/HttpTransport.h"

#include <QByteArray>

namespace quillora {

// What only tests may do with a transport: trust a certificate authority of
// their own (the loopback TLS stand-ins) in place of the system's store.
struct HttpTransportTestAccess {
    // `pem`: one or more PEM certificates.
    static void trustOnly(HttpTransport &transport, QByteArray pem) { transport.trustOnly(std::move(pem)); }
};

} // namespace quillora
