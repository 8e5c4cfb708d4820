#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace quillora {

// One Quillora per user session: a later launch hands its folders to the
// running process over a local socket in the user's private runtime folder
// and ends. The running process takes folders only from a peer of its own
// user (checked with the socket's credentials).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: "quillora-instance" in the user's runtime folder.
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another process took the folders (this one should end);
    // false when this process is now the one that listens.
    bool handOffOrListen(const QStringList &folders);
    const QString &socketPath() const { return socketPath_; }

    static QString defaultSocketPath();
    // What travels on the socket: one absolute path a line, UTF-8.
    static QByteArray encode(const QStringList &folders);
    static QStringList decode(const QByteArray &bytes);

signals:
    void foldersReceived(const QStringList &folders);

private:
    void acceptConnections();

    QString socketPath_;
    QLocalServer *server_ = nullptr;
};

} // namespace quillora
