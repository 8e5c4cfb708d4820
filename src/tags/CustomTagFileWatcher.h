#pragma once

#include "platform/files/FileSystem.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <optional>

namespace quillora {

// Tells when the custom tag file changed: at once for a change this process
// wrote (CustomTagStore), and for one another Quillora wrote as soon as the
// file system reports it (the file's folder and the file are watched, and
// the file's identity compared with the one last seen). Every window
// follows it, so a tag changed anywhere shows everywhere. Main thread; one
// for the application.
class CustomTagFileWatcher : public QObject {
    Q_OBJECT

public:
    static CustomTagFileWatcher &shared();

    // Watches the file at CustomTagStore::fileURL() (again, when that moved).
    void watch();
    // This process replaced the file: told at once.
    void noteWritten();

signals:
    void changed();

private:
    CustomTagFileWatcher();
    void examine();
    void watchPaths();

    QFileSystemWatcher watcher_;
    QString file_;
    std::optional<FileIdentity> seen_;
};

} // namespace quillora
