#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace quillora {

namespace {
constexpr int handOffTimeoutMs = 2000;
constexpr qint64 maximumMessageSize = 1024 * 1024;

bool peerIsSameUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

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

bool SingleInstance::handOffOrListen(const QStringList &folders)
{
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(handOffTimeoutMs)) {
            socket.write(encode(folders) + '\n');
            socket.flush();
            socket.waitForBytesWritten(handOffTimeoutMs);
            socket.disconnectFromServer();
            return true;
        }
    }
    // Nobody answers: a socket left by a process that ended is removed.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return false;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > maximumMessageSize) {
                socket->abort();
                return;
            }
            // A blank line ends the message.
            if (buffer->endsWith("\n\n") || *buffer == "\n") {
                const QStringList folders = decode(*buffer);
                buffer->clear();
                emit foldersReceived(folders);
            }
        });
    }
}

} // namespace quillora
