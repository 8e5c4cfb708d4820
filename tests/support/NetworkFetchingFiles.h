#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>

namespace quillora::test {

// A TCP listener on the loopback interface that counts the connections made
// to it and closes each at once: a file that makes a reader fetch an
// address pointing here is caught whatever the reader makes of the answer.
class ConnectionCounter {
public:
    ConnectionCounter();
    ~ConnectionCounter();
    ConnectionCounter(const ConnectionCounter &) = delete;
    ConnectionCounter &operator=(const ConnectionCounter &) = delete;

    bool isListening() const { return socket_ >= 0; }
    quint16 port() const { return port_; }
    // Connections accepted so far, after taking those still waiting.
    int connections();

private:
    void acceptWaiting();

    int socket_ = -1;
    quint16 port_ = 0;
    std::atomic<int> count_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread acceptor_;
};

// Text files that FFmpeg would take for a playlist, manifest or script naming
// further files, each pointing at http://127.0.0.1:<port>/, under the names
// of audio files.
struct NetworkFetchingFile {
    QString kind;     // for test rows: "HLS playlist", ...
    QString fileName; // "take.wav", "take.mp3", ...
    QByteArray bytes;
};
QList<NetworkFetchingFile> networkFetchingFiles(quint16 port);

} // namespace quillora::test
