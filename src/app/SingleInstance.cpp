#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora {

namespace {
constexpr qint64 maximumMessageSize = 1024 * 1024;
// Between looks at a socket whose owner is still starting up.
constexpr unsigned long ownerStartingPauseMs = 20;

bool peerIsSameUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}
} // namespace

SingleInstance::SingleInstance(QString socketPath, Clock &clock, QObject *parent)
    : QObject(parent)
    , socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
    , clock_(clock)
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock that says whose it is.
    delete server_;
    server_ = nullptr;
    if (ownershipLock_ >= 0)
        ::close(ownershipLock_);
}

QString SingleInstance::ownershipLockPath() const
{
    return socketPath_ + QStringLiteral(".lock");
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

QString SingleInstance::defaultSocketPath()
{
    // Qt checks that the runtime folder belongs to the user and is 0700.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quillora-instance"));
}

namespace {
// Marks a line that carries a path percent-encoded.
constexpr char escapedPathMark = '%';

bool hasControlCharacter(const QByteArray &bytes)
{
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
}
} // namespace

QByteArray SingleInstance::encode(const QStringList &folders)
{
    QByteArray bytes;
    for (const QString &folder : folders) {
        const QByteArray path = absoluteLaunchPath(folder).toUtf8();
        // A plain path goes as it is, so that an older Quillora running
        // still reads it.
        if (hasControlCharacter(path))
            bytes += escapedPathMark + path.toPercentEncoding("/") + '\n';
        else
            bytes += path + '\n';
    }
    return bytes;
}

QStringList SingleInstance::decode(const QByteArray &bytes)
{
    QStringList folders;
    qsizetype start = 0;
    while (start < bytes.size() && folders.size() < maximumFoldersPerMessage) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        if (line.startsWith(escapedPathMark))
            line = QByteArray::fromPercentEncoding(line.mid(1));
        const QString path = QString::fromUtf8(line);
        // No name of the file system holds a NUL.
        if (isAbsoluteFileSystemPath(path) && !path.contains(QChar(0)))
            folders.append(path);
        start = end + 1;
    }
    return folders;
}

QString SingleInstance::absoluteLaunchPath(const QString &path)
{
    if (path.isEmpty() || isAbsoluteFileSystemPath(path))
        return path;
    // Never through QFileInfo: it would keep ":name" as it is.
    return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
}

bool SingleInstance::isAbsoluteFileSystemPath(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

SingleInstance::Launch SingleInstance::handOffOrListen(const QStringList &folders)
{
    const QDeadlineTimer deadline(handOffTimeout_.count());
    for (;;) {
        switch (deliver(folders, int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        case Delivery::Taken:
            return Launch::HandedOver;
        case Delivery::NoAnswer:
            // Its socket took the connection: its owner lives, stopped or
            // hung, and keeps it.
            return Launch::OwnerNotAnswering;
        case Delivery::NoConnection:
            break;
        }
        if (takeOwnership())
            break;
        // The owner lives: it is starting (its socket comes in a moment),
        // or it does not answer; either way its socket stays.
        if (deadline.hasExpired())
            return Launch::OwnerNotAnswering;
        QThread::msleep(ownerStartingPauseMs);
    }
    // Nobody owns the socket: one left by a process that ended is removed.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(socketPath_))
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Launch::RunsHere;
}

namespace {
// Reads the running process's answer; false unless exactly `expected` came
// within the time.
bool awaitAnswer(QLocalSocket &socket, const QByteArray &expected, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit.count());
    QByteArray received;
    while (received.size() < expected.size()) {
        if (socket.bytesAvailable() <= 0) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || !socket.waitForReadyRead(int(left)))
                return false;
        }
        received += socket.read(expected.size() - received.size());
        if (!expected.startsWith(received))
            return false;
    }
    return true;
}
} // namespace

SingleInstance::Delivery SingleInstance::deliver(const QStringList &folders, int connectTimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectTimeoutMs))
        return Delivery::NoConnection;
    // Nothing goes to a process that has not answered: folders left in the
    // socket of a stopped one would open whenever it went on, long after
    // this launch said they had not been handed over.
    if (!awaitAnswer(socket, QByteArray(readyAnswer), answerTimeout_))
        return Delivery::NoAnswer;
    socket.write(encode(folders) + '\n');
    socket.flush();
    if (!awaitAnswer(socket, QByteArray(takenAnswer), answerTimeout_))
        return Delivery::NoAnswer;
    socket.disconnectFromServer();
    return Delivery::Taken;
}

bool SingleInstance::takeOwnership()
{
    if (ownershipLock_ >= 0)
        return true;
    // Close-on-exec: a program started from here must not keep the lock
    // after this process has ended.
    const int descriptor = ::open(QFile::encodeName(ownershipLockPath()).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // No lock can be made where the socket lives: nobody else could have
    // made one either, and the socket is judged as before, by its answer.
    if (descriptor < 0)
        return true;
    // The kernel lets the lock go when its holder ends, however it ends.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return !held;
    }
    ownershipLock_ = descriptor;
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        while (connections_.size() >= maximumOpenConnections)
            drop(connections_.constFirst());
        connections_.append(socket);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            connections_.removeOne(socket);
            socket->deleteLater();
        });
        clock_.singleShot(connectionTimeLimit, socket, [this, socket] { drop(socket); });
        socket->write(readyAnswer);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > maximumMessageSize) {
                drop(socket);
                return;
            }
            // A blank line ends the message.
            if (buffer->endsWith("\n\n") || *buffer == "\n") {
                const QStringList folders = decode(*buffer);
                buffer->clear();
                const QPointer<QLocalSocket> answering(socket);
                emit foldersReceived(folders);
                if (answering)
                    answering->write(takenAnswer);
            }
        });
    }
}

void SingleInstance::drop(QLocalSocket *socket)
{
    connections_.removeOne(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace quillora
