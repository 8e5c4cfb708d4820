#pragma once

// A loopback server on a thread of its own, so that what it sends is not
// the measuring thread's work, and the moment its last byte went out is
// its own to note.

#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

namespace quillora::bench {

// Nanoseconds on one clock for every thread.
inline qint64 sharedClockNow()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed();
}

// `Server` is a test::LoopbackHttpServer; `setUp` readies it on its thread
// before it listens.
template <typename Server>
class ServerThread {
public:
    explicit ServerThread(const std::function<void(Server &)> &setUp)
    {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &context_,
            [this, setUp] {
                server_ = new Server;
                QObject::connect(server_, &test::LoopbackHttpServer::replyWritten, server_,
                                 [this] { lastByte_ = sharedClockNow(); }, Qt::DirectConnection);
                setUp(*server_);
                if (server_->listen())
                    baseURL_ = server_->baseURL();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    QString baseURL() const { return baseURL_; }
    // When the last reply's last byte was handed to the kernel
    // (sharedClockNow()).
    qint64 lastByte() const { return lastByte_; }
    void onServer(const std::function<void(Server &)> &work)
    {
        QMetaObject::invokeMethod(&context_, [this, work] { work(*server_); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread thread_;
    QObject context_;
    Server *server_ = nullptr;
    QString baseURL_;
    std::atomic<qint64> lastByte_{0};
};

} // namespace quillora::bench
