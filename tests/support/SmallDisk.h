#pragma once

// A disk of a few megabytes at a folder, for what only a disk that fills
// up shows (a reply that fits where its conversion does not): a tmpfs
// mounted over the folder while the object lives, seen by every process,
// so a child process fills it as the test does. Mounting needs the
// privilege to mount; without it, problem() says so and the test skips.
// Never the real disk filled.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace quillora::test {

class SmallDisk {
public:
    SmallDisk(const QString &folder, qint64 bytes) : folder_(folder)
    {
        QDir().mkpath(folder_);
        if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options(bytes).constData())
            != 0) {
            problem_ = QStringLiteral("no small disk could be mounted at %1 (%2): mounting takes the privilege to mount")
                           .arg(folder_, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk()
    {
        // Lazily: a file a process still holds open lets it go later.
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return mounted_; }
    const QString &problem() const { return problem_; }
    // Room freed (or taken): the disk's size, what it holds kept.
    bool resize(qint64 bytes)
    {
        return mounted_
            && ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       options(bytes).constData())
            == 0;
    }

private:
    static QByteArray options(qint64 bytes) { return "size=" + QByteArray::number(bytes) + ",mode=0700"; }

    QString folder_;
    QString problem_;
    bool mounted_ = false;
};

} // namespace quillora::test
