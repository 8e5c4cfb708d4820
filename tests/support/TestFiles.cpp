#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace quillora::test {

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList folderEntries(const QString &folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    names.sort();
    return names;
}

bool makeSymlink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// A short name: socket paths below it must stay within the system's limit.
OwnTemporaryFolder::OwnTemporaryFolder()
    : folder_(QDir::tempPath() + QStringLiteral("/t-XXXXXX")), previous_(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(folder_.path()));
}

OwnTemporaryFolder::~OwnTemporaryFolder()
{
    qputenv("TMPDIR", previous_);
}

} // namespace quillora::test
