// Starts a TLS stand-in, says its port, and waits to be killed: the process
// that tst_LoopbackTlsServer kills under its stand-in.

#include "support/LoopbackTlsServer.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    quillora::test::LoopbackTlsServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.problem()));
        return 1;
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    for (;;)
        pause();
}
