/*
 * Checks FileSystemBookmarks. createBookmark turns an existing path into data, and resolveBookmark
 * turns that data back into a canonical path with an isStale flag, or into a BookmarkError of kind
 * NotFound, Corrupted or CannotCreate. Each test gets a fresh temporary directory from init.
 * path() builds absolute paths under that directory's canonical form, so they compare equal to
 * resolved paths. The cases cover a symlink in the path, a rename within the same parent, a new
 * folder under the old name, a move to another parent, malformed data and a missing target.
 */
#include "platform/files/Bookmarks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace quillora;
using Kind = BookmarkError::Kind;

class TestBookmarks : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    FileSystemBookmarks bookmarks;
    // Using the canonical path means expected paths match resolved ones even when the temporary
    // location itself goes through a link.
    QString path(const QString &relative) const { return QDir(dir->path()).canonicalPath() + u'/' + relative; }

private slots:
    // init runs before each test slot. Replacing the unique_ptr deletes the previous directory and
    // gives each test an empty one.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void findsTheFolderWhereItWas()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("Real/Show"))));
        // Link points at Real, and the bookmark is taken through Link.
        QCOMPARE(::symlink(QFile::encodeName(path(QStringLiteral("Real"))).constData(),
                           QFile::encodeName(path(QStringLiteral("Link"))).constData()), 0);
        const auto data = bookmarks.createBookmark(path(QStringLiteral("Link/Show")));
        QVERIFY(data);
        const auto resolved = bookmarks.resolveBookmark(*data);
        QVERIFY(resolved);
        // The canonical path: the link in the way is resolved.
        QCOMPARE(resolved->path, path(QStringLiteral("Real/Show")));
        QCOMPARE(resolved->isStale, false);
        // Each startAccessing is paired with a stopAccessing on the same path.
        QVERIFY(bookmarks.startAccessing(resolved->path));
        bookmarks.stopAccessing(resolved->path);
    }

    void followsARenameAndReportsItStale()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("Projects/Show"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("Projects/Other"))));
        const auto data = bookmarks.createBookmark(path(QStringLiteral("Projects/Show")));
        QVERIFY(data);
        QVERIFY(QDir().rename(path(QStringLiteral("Projects/Show")), path(QStringLiteral("Projects/Show (final)"))));
        const auto resolved = bookmarks.resolveBookmark(*data);
        QVERIFY(resolved);
        QCOMPARE(resolved->path, path(QStringLiteral("Projects/Show (final)")));
        // The rename is followed but reported stale, because the stored path no longer names the
        // folder.
        QCOMPARE(resolved->isStale, true);
    }

    void anotherFolderAtThePathIsStale()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("Show"))));
        const auto data = bookmarks.createBookmark(path(QStringLiteral("Show")));
        QVERIFY(data);
        // The original stays elsewhere (outside the folder a rename is
        // looked for in), and a new folder takes its name.
        QVERIFY(QDir().mkpath(path(QStringLiteral("Archive"))));
        QVERIFY(QDir().rename(path(QStringLiteral("Show")), path(QStringLiteral("Archive/Show"))));
        // A different folder now holds the old name. Resolution returns it but marks it stale.
        QVERIFY(QDir().mkpath(path(QStringLiteral("Show"))));
        const auto resolved = bookmarks.resolveBookmark(*data);
        QVERIFY(resolved);
        QCOMPARE(resolved->path, path(QStringLiteral("Show")));
        QCOMPARE(resolved->isStale, true);
    }

    void aVanishedFolderIsNotFound()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("A/Show"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("B"))));
        const auto data = bookmarks.createBookmark(path(QStringLiteral("A/Show")));
        QVERIFY(data);
        // Moved to another folder: beyond what a bookmark follows here.
        QVERIFY(QDir().rename(path(QStringLiteral("A/Show")), path(QStringLiteral("B/Show"))));
        const auto resolved = bookmarks.resolveBookmark(*data);
        QVERIFY(!resolved);
        QCOMPARE(resolved.error().kind, Kind::NotFound);
        // The error's description names the path the bookmark was made for.
        QVERIFY(resolved.error().description().contains(path(QStringLiteral("A/Show"))));
    }

    void refusesWhatIsNoBookmark_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        // The explicit size keeps the bytes after the NUL, which constructing from a plain char
        // pointer would drop.
        QTest::newRow("other data") << QByteArray("book\0mark", 9);
        QTest::newRow("no path") << QByteArray("quillora-bookmark 1\n12\n34\n0\n");
        QTest::newRow("relative path") << QByteArray("quillora-bookmark 1\n12\n34\n0\nhome/x");
        QTest::newRow("not a number") << QByteArray("quillora-bookmark 1\n1x\n34\n/x");
        QTest::newRow("too large") << QByteArray("quillora-bookmark 1\n99999999999999999999\n34\n/x");
        // 32 is the full length including "/x\0y", so the embedded NUL reaches the parser.
        QTest::newRow("NUL in path") << QByteArray("quillora-bookmark 1\n12\n34\n0\n/x\0y", 32);
    }

    void refusesWhatIsNoBookmark()
    {
        QFETCH(QByteArray, data);
        const auto resolved = bookmarks.resolveBookmark(data);
        QVERIFY(!resolved);
        // Every malformed input must be reported as Corrupted rather than NotFound.
        QCOMPARE(resolved.error().kind, Kind::Corrupted);
    }

    void cannotBookmarkWhatDoesNotExist()
    {
        const auto data = bookmarks.createBookmark(path(QStringLiteral("missing")));
        QVERIFY(!data);
        QCOMPARE(data.error().kind, Kind::CannotCreate);
        // The description names the path that could not be bookmarked.
        QVERIFY(data.error().description().contains(QStringLiteral("missing")));
    }
};

QTEST_GUILESS_MAIN(TestBookmarks)
#include "tst_Bookmarks.moc"
