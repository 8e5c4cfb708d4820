/*
 * ConnectionCounter opens a loopback listener on a port the kernel chooses. A background thread
 * polls it, then accepts, counts and at once closes each connection. connections() waits until no
 * connection is queued before reading the count. networkFetchingFiles builds HLS, DASH and FFmpeg
 * concat texts whose URLs point at that port.
 */
#include "support/NetworkFetchingFiles.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora::test {

ConnectionCounter::ConnectionCounter()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On failure socket_ stays -1, so isListening() is false and no thread starts.
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zero-initialised address asks for port 0, so the kernel picks a free port, and
    // getsockname reads it back.
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    socket_ = fd;
    port_ = ntohs(address.sin_port);
    // The 20 ms poll timeout lets the thread notice stopping_ within about that time.
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting{socket_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) > 0)
                acceptWaiting();
        }
    });
}

ConnectionCounter::~ConnectionCounter()
{
    // The thread is joined before the socket is closed, so it never polls a closed descriptor.
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    if (socket_ >= 0)
        ::close(socket_);
}

void ConnectionCounter::acceptWaiting()
{
    for (;;) {
        // SOCK_NONBLOCK applies to the accepted socket, not the listener.
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        ++count_;
        ::close(client);
    }
}

int ConnectionCounter::connections()
{
    pollfd waiting{socket_, POLLIN, 0};
    // Only the acceptor accepts; a connection still queued is waited for.
    while (socket_ >= 0 && ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN))
        ::usleep(1000);
    return count_;
}

QList<NetworkFetchingFile> networkFetchingFiles(quint16 port)
{
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port) + '/';
    const QByteArray hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                           "#EXTINF:10.0,\n"
        + base + "segment0.mp3\n#EXTINF:10.0,\n" + base + "segment1.mp3\n#EXT-X-ENDLIST\n";
    const QByteArray dash = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                            "mediaPresentationDuration=\"PT10S\" minBufferTime=\"PT1S\" "
                            "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n"
                            " <BaseURL>"
        + base
        + "</BaseURL>\n <Period>\n  <AdaptationSet mimeType=\"audio/mp4\">\n"
          "   <Representation id=\"a\" bandwidth=\"64000\" codecs=\"mp4a.40.2\" audioSamplingRate=\"44100\">\n"
          "    <BaseURL>audio.m4a</BaseURL>\n"
          "   </Representation>\n  </AdaptationSet>\n </Period>\n</MPD>\n";
    const QByteArray concat = "ffconcat version 1.0\nfile '" + base + "part.wav'\n";
    // The same text appears under several audio names, giving five rows.
    return {
        {QStringLiteral("HLS playlist"), QStringLiteral("take.wav"), hls},
        {QStringLiteral("HLS playlist"), QStringLiteral("take.mp3"), hls},
        {QStringLiteral("DASH manifest"), QStringLiteral("take.wav"), dash},
        {QStringLiteral("DASH manifest"), QStringLiteral("take.mp3"), dash},
        {QStringLiteral("concat script"), QStringLiteral("take.m4a"), concat},
    };
}

} // namespace quillora::test
