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
    void acceptConnections();

    QString socketPath_;
    QLocalServer *server_ = nullptr;
};

} // namespace quillora
