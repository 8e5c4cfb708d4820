#pragma once

// What the tests of project audio on disk share: folders of their own for
// everything the code writes outside a project (tests run side by side in
// one environment), audio made by sox, and a listing of a folder tree that
// shows any change in it.

#include "platform/system/Preferences.h"
#include "support/ExternalTool.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace quillora::test {

// Points the temporary folder, the caches folder and the preferences of this
// test process at a folder of its own for the fixture's lifetime.
struct IsolatedLocations {
    QTemporaryDir root;
    OwnTemporaryFolder temporary;
    QByteArray previousCaches = qgetenv("XDG_CACHE_HOME");
    std::shared_ptr<Preferences> preferences;

    IsolatedLocations()
    {
        QDir().mkpath(root.filePath(QStringLiteral("cache")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
        preferences = std::make_shared<Preferences>(root.filePath(QStringLiteral("preferences.ini")));
        Preferences::setShared(preferences);
    }
    ~IsolatedLocations()
    {
        Preferences::setShared(nullptr);
        qputenv("XDG_CACHE_HOME", previousCaches);
    }
};

// Makes `path` with sox: `seconds` of a sine at `frequency` Hz (with a
// little noise, so that no two files are alike) in the given format.
inline bool makeSound(const QString &path, double seconds, int rate, int bits, int channels, int frequency = 440)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const ToolRun run = runTool(
        QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-b"), QString::number(bits),
         QStringLiteral("-c"), QString::number(channels), path, QStringLiteral("synth"), QString::number(seconds),
         QStringLiteral("sine"), QString::number(frequency), QStringLiteral("whitenoise"), QStringLiteral("vol"),
         QStringLiteral("0.5")});
    if (!run.succeeded())
        qWarning("sox failed: %s", qPrintable(run.describe()));
    return run.succeeded();
}

// Every item below `folder`, one line each: its relative path, its kind and,
// for a file, a hash of its bytes. Links are listed, never followed.
inline QStringList treeListing(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString line = base.relativeFilePath(path) + u'|';
        if (info.isSymLink())
            line += QStringLiteral("link->") + info.symLinkTarget();
        else if (info.isDir())
            line += QStringLiteral("folder");
        else if (info.isFile())
            line += QString::fromLatin1(
                QCryptographicHash::hash(readFileBytes(path), QCryptographicHash::Sha1).toHex());
        else
            line += QStringLiteral("special");
        lines.append(line);
    }
    lines.sort();
    return lines;
}

// The names in `folder` that contain `part`.
inline QStringList entriesContaining(const QString &folder, const QString &part)
{
    QStringList found;
    for (const QString &name : folderEntries(folder)) {
        if (name.contains(part))
            found.append(name);
    }
    return found;
}

// The samples of an audio file as sox reads them, in its own encoding,
// headers aside: equal bytes mean equal samples.
inline QByteArray soxSamples(const QString &path)
{
    const ToolRun run = runTool(QStringLiteral("sox"), {path, QStringLiteral("-t"), QStringLiteral("raw"),
                                                        QStringLiteral("-")});
    return run.succeeded() ? run.output : QByteArray("<sox failed: ") + run.describe().toUtf8() + '>';
}

} // namespace quillora::test
