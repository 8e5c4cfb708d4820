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

// A reply's body kept in a file from the moment each of its bytes arrives,
// so that a process killed meanwhile leaves every byte that had come: the
// transport's thread copies the bytes into a shared mapping of the file,
// which no kill can take back and no write waits on. A second file beside
// it (headPath()) holds what the head declared, how much of the body came
// and whether it came whole, so that the next run tells a whole body from a
// cut one (arrivalOf). Both files are made, given room and cut to size on a
// disk lane, never on the transport's thread: a transfer that outruns them
// waits for them. Where they cannot be made or given room (a full disk),
// the body goes on in memory, and isInFile() says so.
//
// The sink takes only a successful reply (2xx); any other stays the
// transfer's. The files stay when the object goes: they are the caller's.
class HttpBodyFile final : public HttpBodySink {
public:
    struct Options {
        QString path;              // the body's file, which must not exist
        qint64 largest = 16 << 20; // the most the body may hold
        // What the file holds before the body, the same size whatever it is
        // asked (a header that makes raw samples an audio file): asked with
        // the length the head declared, and again with the length that came.
        std::function<QByteArray(std::optional<qint64> bodyBytes)> prefix;
        QByteArray tag; // the caller's words, kept in the head file (what it asked for)
        // Runs on the lane before either file is made (a note that names the
        // body's file), so that whatever moment a kill comes, what is in the
        // files is named.
        std::function<void()> beforeFiles;
        std::shared_ptr<OrderedDiskWork::Lane> lane;
        FileOperations *operations = &FileOperations::system();
    };

    // Asks the lane to make the files at once: they are usually there
    // before the reply's head.
    static std::shared_ptr<HttpBodyFile> make(Options options);
    ~HttpBodyFile() override;

    // The head file of a body's file.
    static QString headPath(const QString &bodyPath);

    // --- HttpBodySink (the transport's thread)
    bool begin(int status, const HttpHeaders &headers, std::optional<qint64> declaredLength,
               std::function<void()> resume) override;
    bool take(QByteArrayView bytes) override;
    void restart() override;
    void end(bool whole) override;

    // --- After end()
    const QString &path() const;
    // Whether the body is in the file (else in memory: the file could not
    // be made or given room).
    bool isInFile() const;
    // The whole body, wherever it is; valid while this object lives.
    QByteArrayView body() const;
    // The same as bytes of its own (shared, not copied, when in memory).
    QByteArray bodyBytes() const;
    qint64 prefixSize() const;
    int status() const { return status_; }
    const HttpHeaders &headers() const { return headers_; }

    // Once the lane has cut the file to its prefix and body (a body whose
    // length was not declared had room past its end), `done` runs on the
    // owner's thread; when the owner went first, `dropped` runs in its place
    // (on any thread).
    void whenSettled(QObject *owner, std::function<void()> done, std::function<void()> dropped = {});

    // What a body's head file says of it: written by a process that may
    // have ended at any moment. Read as outside input.
    struct Arrival {
        enum class State { NoHead, Receiving, Whole, Cut };
        State state = State::NoHead;
        std::optional<qint64> declaredLength;
        qint64 received = 0;
        qint64 prefixBytes = 0;
        int status = 0;
        QByteArray contentType;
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
    void requestRoom(qint64 bodyBytes);
    void moveToMemory();
    void writeHead();

    std::shared_ptr<Shared> d_;
    // The transport's thread only.
    std::function<void()> resume_;
    qint64 received_ = 0;
    qint64 populateAsked_ = 0;
    bool inMemory_ = false;
    QByteArray memory_;
    int status_ = 0;
    HttpHeaders headers_;
};

} // namespace quillora
