/*
 * Checks FileSystem::standardizedPath against paths that should stay unchanged and against ones
 * with doubled or trailing slashes, "." and "..". Each row also checks that childPath appends a
 * name to the standardized form.
 */
#include "platform/files/FileSystem.h"

#include <QtTest>

using namespace quillora;

class TestFileSystem : public QObject {
    Q_OBJECT

private slots:
    void standardizedPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("standardized");
        // Names that only contain dots, such as "..b" or "b.", stay unchanged, and "~" is not
        // expanded.
        for (const char *clean : {"/", "/a", "/a/b.wav", "a", "a/b", "/a/.hidden", "/a/..b", "/a/b.", "~/x"})
            QTest::newRow(clean) << QString::fromLatin1(clean) << QString::fromLatin1(clean);
        QTest::newRow("empty") << "" << "";
        QTest::newRow("trailing slash") << "/a/b/" << "/a/b";
        QTest::newRow("doubled slash") << "/a//b" << "/a/b";
        QTest::newRow("leading doubled slash") << "//a" << "/a";
        QTest::newRow("dot") << "/a/./b" << "/a/b";
        QTest::newRow("dot last") << "/a/." << "/a";
        QTest::newRow("dot dot") << "/a/b/../c" << "/a/c";
        QTest::newRow("dot dot last") << "/a/b/.." << "/a";
        // ".." directly under the root is kept rather than dropped.
        QTest::newRow("above the root") << "/.." << "/..";
        QTest::newRow("relative dot first") << "./a" << "a";
        // A leading ".." in a relative path has nothing to cancel, so it stays.
        QTest::newRow("relative dot dot first") << "../a" << "../a";
        QTest::newRow("relative dot dot") << "a/../b" << "b";
        // A lone "." stays "." rather than becoming empty.
        QTest::newRow("only a dot") << "." << ".";
    }

    void standardizedPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, standardized);
        QCOMPARE(FileSystem::standardizedPath(path), standardized);
        const QString child = FileSystem::childPath(path, QStringLiteral("n"));
        // Among these rows, only "/" ends with a slash, so "/" gives "/n" and "/a/b/" gives
        // "/a/b/n". An empty path gives "/n".
        QCOMPARE(child, standardized + (standardized.endsWith(u'/') ? "n" : "/n"));
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_FileSystem.moc"
