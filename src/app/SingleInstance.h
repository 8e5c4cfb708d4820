#pragma once

#include "platform/system/Clock.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace quillora {

// One Quillora per user session: a later launch hands its folders to the
// running process over a local socket in the user's private runtime folder
// and ends. The running process takes folders only from a peer of its own
// user (checked with the socket's credentials).
//
// The process that listens holds a lock on "<socket>.lock" for as long as it
// runs; a launch removes a socket file only when it can take that lock, so a
// socket whose owner still lives (however busy) is never replaced. The
// listener keeps a bounded number of connections, each for a bounded time:
// peers that connect and never finish cannot use up its descriptors.
//
// A connection that the system accepted proves nothing: it takes them on
// behalf of a process that is stopped or hung. So the running process
// answers: "ready" as it takes a connection, "taken" once it has the
// folders. A launch sends its folders only after "ready" and ends as handed
// over only after "taken"; without them in time, nothing was handed over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Launch {
        HandedOver,        // a running Quillora took the folders: end
        RunsHere,          // this process is the one that runs
        OwnerNotAnswering, // a running Quillora did not answer in time: end
    };

    // Connections kept at once; a newer one pushes out the oldest.
    static constexpr qsizetype maximumOpenConnections = 16;
    // How long one connection may stay open (a launch needs milliseconds).
    static constexpr std::chrono::milliseconds connectionTimeLimit{10'000};

    // `socketPath` empty: "quillora-instance" in the user's runtime folder.
    // Connection time limits run on `clock`.
    explicit SingleInstance(QString socketPath = {}, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Waits for at most the hand-off time (2 s unless set) for a running
    // Quillora's socket to take the connection, then for at most the answer
    // time (10 s unless set) for each of its two answers.
    Launch handOffOrListen(const QStringList &folders);
    void setHandOffTimeout(std::chrono::milliseconds timeout) { handOffTimeout_ = timeout; }
    void setAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }
    // The running process's answers, each a line of its own.
    static constexpr char readyAnswer[] = "ready\n";
    static constexpr char takenAnswer[] = "taken\n";
    bool isListening() const;
    const QString &socketPath() const { return socketPath_; }
    QString ownershipLockPath() const;

    static QString defaultSocketPath();
    // What travels on the socket: one absolute path a line, UTF-8; a path
    // holding a line break or another control character (a folder may be
    // named so) travels as "%" and the path's percent-encoded bytes, a line
    // that an older Quillora skips as no absolute path. Decoding keeps at
    // most `maximumFoldersPerMessage` folders: a launch names a few, and
    // each one taken costs the running process an open.
    static constexpr qsizetype maximumFoldersPerMessage = 64;
    static QByteArray encode(const QStringList &folders);
    static QStringList decode(const QByteArray &bytes);
    // Whether the text names an absolute path of the file system (Qt would
    // also take ":name", a path among its built-in resources).
    static bool isAbsoluteFileSystemPath(const QString &path);
    // A path named on the command line, made absolute against the working
    // folder (a relative ":name" is a file of that name there).
    static QString absoluteLaunchPath(const QString &path);

signals:
    void foldersReceived(const QStringList &folders);

private:
    enum class Delivery { Taken, NoConnection, NoAnswer };
    Delivery deliver(const QStringList &folders, int connectTimeoutMs);
    bool takeOwnership();
    void acceptConnections();
    void drop(QLocalSocket *socket);

    QString socketPath_;
    Clock &clock_;
    std::chrono::milliseconds handOffTimeout_{2000};
    // Long enough for a running Quillora that is busy starting up or
    // opening a project; a stopped one never answers.
    std::chrono::milliseconds answerTimeout_{10'000};
    int ownershipLock_ = -1;
    QLocalServer *server_ = nullptr;
    QList<QLocalSocket *> connections_; // oldest first
};

} // namespace quillora
