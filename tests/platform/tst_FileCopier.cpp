// Folder trees copied file by file, by one thread or several: every byte,
// permission and name arrives, and a link anywhere stops the copy.

#include "platform/files/FileCopier.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;

namespace {

// Closes the file before chmod so the bytes are written before the mode is set, and sets the mode
// with chmod so it comes out exactly as asked. Returns false if the open, a short write or the
// chmod fails.
bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A file that cannot be opened reads as a marker instead of empty bytes, so it never compares
// equal to a truly empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Uses lstat so a link reports its own mode, not its target's. The 07777 mask drops the file-type
// bits and keeps permissions plus setuid, setgid and sticky bits. Returns 0 if lstat fails.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every file under `root` by its path below it, with its bytes and mode.
QMap<QString, std::pair<QByteArray, mode_t>> tree(const QString &root)
{
    QMap<QString, std::pair<QByteArray, mode_t>> files;
    // Hidden is needed for the ".hidden" file to be listed. Only files are listed, so an empty
    // folder never shows up here.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are paths relative to `root`, so two trees at different places compare entry by
        // entry.
        files.insert(QDir(root).relativeFilePath(path), {readFile(path), modeOf(path)});
    }
    return files;
}

} // namespace

class TestFileCopier : public QObject {
    Q_OBJECT

private slots:
    void copiesEveryFileOfATree_data()
    {
        QTest::addColumn<int>("parallelCopies");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("four at once") << 4;
        QTest::newRow("as the storage allows") << 0;
    }
    void copiesEveryFileOfATree()
    {
        QFETCH(int, parallelCopies);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("Show.qlv"));
        const QString generated = source + QStringLiteral("/Audio Files/Generated");
        QVERIFY(QDir().mkpath(generated));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/Audio Files/Empty")));
        // A fixed seed gives the same bytes on every run.
        QRandomGenerator random(7);
        for (int i = 0; i < 40; ++i) {
            // Sizes step by 37 KiB from an empty file at i = 0. At i = 3, 3 MiB is added: 113664 +
            // 3145728 bytes. Every size is a multiple of 4, so filling size/4 words covers each
            // byte.
            QByteArray bytes(i * 37 * 1024 + (i == 3 ? (3 << 20) : 0), Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            // One file at 0600 checks that a mode other than the default is carried over.
            QVERIFY(writeFile(generated + QStringLiteral("/take %1.wav").arg(i), bytes, i == 5 ? 0600 : 0644));
        }
        // The name starts with a dot and holds a newline.
        QVERIFY(writeFile(source + QStringLiteral("/Audio Files/.hidden\nname"), "odd name"));
        QVERIFY(writeFile(source + QStringLiteral("/project.json"), "{}", 0640));
        // A file of the same name at the destination is replaced.
        const QString destination = dir.filePath(QStringLiteral("Copy"));
        QVERIFY(QDir().mkpath(destination));
        // The old content is longer than "{}" and its mode is 0644, so leftover bytes or the old
        // mode would show up in the tree comparison.
        QVERIFY(writeFile(destination + QStringLiteral("/project.json"), "old and longer"));

        FileCopier copier(FileOperations::system(), parallelCopies);
        const auto copied = copier.copyFolder(source, destination);
        // error() is only read when the copy failed.
        QVERIFY2(copied, qPrintable(copied ? QString() : copied.error().description()));
        // The trees are compared only after flush succeeds.
        QVERIFY(copier.flush());
        // The comparison covers names, bytes and modes in one go.
        QCOMPARE(tree(destination), tree(source));
        // The tree holds files only, so the empty folder is checked here on its own.
        QVERIFY(QFileInfo(destination + QStringLiteral("/Audio Files/Empty")).isDir());
    }

    void aLinkAnywhereStopsTheCopy_data()
    {
        QTest::addColumn<int>("parallelCopies");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("four at once") << 4;
    }
    void aLinkAnywhereStopsTheCopy()
    {
        QFETCH(int, parallelCopies);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("Show.qlv"));
        const QString generated = source + QStringLiteral("/Audio Files/Generated");
        QVERIFY(QDir().mkpath(generated));
        for (int i = 0; i < 8; ++i)
            QVERIFY(writeFile(generated + QStringLiteral("/take %1.wav").arg(i), QByteArray(1000, char(i))));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("secret")), "private"));
        // The link sits inside the source tree but points at a file outside it.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("secret")), generated + QStringLiteral("/take 9.wav")));

        FileCopier copier(FileOperations::system(), parallelCopies);
        const auto copied = copier.copyFolder(source, dir.filePath(QStringLiteral("Copy")));
        QVERIFY(!copied);
        QCOMPARE(copied.error().kind, FileCopyError::Kind::SymbolicLink);
        // The reported item is the link's path in the source tree, not the path of its target.
        QCOMPARE(copied.error().item, generated + QStringLiteral("/take 9.wav"));
        QCOMPARE(copied.error().description(), QStringLiteral("\"take 9.wav\" is a symbolic link."));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Copy/Audio Files/Generated/take 9.wav"))));
    }
};

QTEST_GUILESS_MAIN(TestFileCopier)
#include "tst_FileCopier.moc"
