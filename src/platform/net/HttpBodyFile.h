#pragma once

#include "platform/files/FileOperations.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/net/HttpTransport.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// A reply's body kept in a file as it arrives, so that a process killed
// meanwhile leaves what had come. The transport's thread only copies the
// bytes into memory of the body's own (pieces used again once the file
// holds their bytes); a writer of the body's own (a thread) puts
// them into the file, and then counts them in a second file beside it
// (headPath()), which also holds what the head declared and whether the
// body came whole, so that the next run tells a whole body from a cut one
// (arrivalOf). No file page is touched on the transport's thread and the
// transfer never waits for the disk: bytes the disk cannot take yet wait
// in memory, within the request's bound.
//
// Both files are made on the caller's lane (its note that names them runs
// first there). Where the first place has no room (at the start or part
// way), the body moves to `fallbackPath`; where no place has room, it goes
// on in memory, and isInFile() says so.
//
// The sink takes only a successful reply (2xx, never a part: 206); any
// other stays the transfer's. The files stay when the object goes: they
// are the caller's.
class HttpBodyFile final : public HttpBodySink {
public:
    struct Options {
        QString path;              // the body's file, which must not exist
        // The same name in another place, for when the first has no room
        // (none: the body goes on in memory there).
        QString fallbackPath;
        qint64 largest = 16 << 20; // the most the body may hold
        // What the file holds before the body, the same size whatever it is
        // asked (a header that makes raw samples an audio file): asked with
        // the length the head declared, and again with the length that came.
        std::function<QByteArray(std::optional<qint64> bodyBytes)> prefix;
        QByteArray tag; // the caller's words, kept in the head file (what it asked for)
        // Runs on the lane before the files are made at a place, with the
        // body's path there (a note that names the body's file), so that
        // whatever moment a kill comes, what is in the files is named.
        std::function<void(const QString &path)> beforeFiles;
        std::shared_ptr<OrderedDiskWork::Lane> lane;
        FileOperations *operations = &FileOperations::system();
    };

    // Asks the lane to make the files at once: they are usually there
    // before the reply's head.
    static std::shared_ptr<HttpBodyFile> make(Options options);
    ~HttpBodyFile() override;

    // The head file of a body's file.
    static QString headPath(const QString &bodyPath);

    // On the lane, right before the request may leave: until then the head
    // says that nothing was sent (NotSent), from then on that the request
    // may have gone (NoHead).
    void noteSending();

    // --- HttpBodySink (the transport's thread)
    bool begin(int status, const HttpHeaders &headers, std::optional<qint64> declaredLength,
               std::function<void()> resume) override;
    bool take(QByteArrayView bytes) override;
    void restart() override;
    void end(bool whole) override;

    // --- After end()
    // Where the body's file is (the fallback once the body moved there);
    // final once settled.
    QString path() const;
    // Whether the body is in a file, or on its way there; final once
    // settled (else in memory: no place had room).
    bool isInFile() const;
    // The whole body, wherever it is, once settled (a body in memory from
    // the end on); valid while this object lives. A body in its file is a
    // read-only mapping of it: read it off the window's thread.
    QByteArrayView body() const;
    // The same as bytes of its own.
    QByteArray bodyBytes() const;
    qint64 prefixSize() const;
    int status() const { return status_; }
    const HttpHeaders &headers() const { return headers_; }

    // Once the writer has put every byte in the file, written how the body
    // ended and cut the file to its prefix and body (a body whose length
    // was not declared had room past its end), `done` runs on the owner's
    // thread; when the owner went first, `dropped` runs in its place (on
    // any thread).
    void whenSettled(QObject *owner, std::function<void()> done, std::function<void()> dropped = {});

    // What a body's head file says of it: written by a process that may
    // have ended at any moment. Read as outside input.
    struct Arrival {
        // NotSent: the files were made, the request had not left. NoHead:
        // the request may have gone, no reply had come (what an earlier
        // version's heads say before the request, too).
        enum class State { NoHead, Receiving, Whole, Cut, NotSent };
        State state = State::NoHead;
        std::optional<qint64> declaredLength;
        qint64 received = 0;
        qint64 prefixBytes = 0;
        int status = 0;
        QByteArray contentType;
        // Every Content-Encoding of the reply, joined by ", "; a list too
        // long for its room ends in a coding no reader takes for identity.
        QByteArray contentEncoding;
        QByteArray tag;
        qint64 fileSize = 0; // the body file's, as found

        // The whole body came: the transfer said so, or every byte the head
        // declared is in the file (a kill right after the last one).
        bool isWhole() const
        {
            const bool all = state == State::Whole
                || (state == State::Receiving && declaredLength && received == *declaredLength);
            return all && fileSize >= prefixBytes + received;
        }
    };
    static std::optional<Arrival> arrivalOf(const QString &bodyPath);
    // The same from the head file's bytes; fileSize stays 0.
    static std::optional<Arrival> readHead(const QByteArray &headFile);
    // Cuts a body file left by a process that ended to what arrived.
    static Outcome<int> cutToArrival(const QString &bodyPath, const Arrival &arrival);

    struct Shared;

private:
    explicit HttpBodyFile(Options options);

    std::shared_ptr<Shared> d_;
    // The transport's thread only.
    qint64 received_ = 0;
    bool overflowed_ = false;
    int status_ = 0;
    HttpHeaders headers_;
};

} // namespace quillora
