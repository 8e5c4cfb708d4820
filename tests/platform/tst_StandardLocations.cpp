#include "platform/files/StandardLocations.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;

namespace {
mode_t permissionsOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}
} // namespace

class TestStandardLocations : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

private slots:
    void initTestCase()
    {
        // Each case works in its own temporary root.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    }

    void foldersAreNamedForTheApplication()
    {
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (cache.isEmpty() || data.isEmpty())
            QFAIL("XDG folders are not set: run under scripts/test-env");
        QCOMPARE(StandardLocations::cachesFolder(), cache + QStringLiteral("/Quillora"));
        QCOMPARE(StandardLocations::applicationDataFolder(), data + QStringLiteral("/Quillora"));
    }

    void privateTemporaryFolderIsOursAlone()
    {
        const auto folder = StandardLocations::privateTemporaryFolder();
        QVERIFY2(folder, folder ? "" : qPrintable(folder.error().description()));
        QCOMPARE(*folder, tmp.path() + QStringLiteral("/quillora-") + QString::number(::getuid()));
        const mode_t mode = permissionsOf(*folder);
        QVERIFY(S_ISDIR(mode));
        QCOMPARE(mode & 07777, mode_t(0700));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(*folder).constData(), &info), 0);
        QCOMPARE(info.st_uid, ::getuid());
        // Asking again answers the same folder.
        QCOMPARE(*StandardLocations::privateTemporaryFolder(), *folder);
        QDir(*folder).removeRecursively();
    }

    void anUnsafeFolderOfTheSameNameIsNeverUsed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to others") << "open";
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("plain file") << "file";
    }

    void anUnsafeFolderOfTheSameNameIsNeverUsed()
    {
        QFETCH(QString, kind);
        const QString name = tmp.path() + QStringLiteral("/quillora-") + QString::number(::getuid());
        QDir(name).removeRecursively();
        QFile::remove(name);
        QTemporaryDir elsewhere;
        if (kind == u"open") {
            QVERIFY(QDir().mkdir(name));
            QVERIFY(::chmod(QFile::encodeName(name).constData(), 0777) == 0);
        } else if (kind == u"link") {
            QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700) == 0);
            QVERIFY(QFile::link(elsewhere.path(), name));
        } else {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The first case makes this process's own folder; those of
        // processes that ended go then, others' are left alone.
        const QString ended = name + QStringLiteral("-%1-abcDEF").arg(test::endedProcessId());
        const QString running = name + QStringLiteral("-%1-ghiJKL").arg(::getpid());
        if (kind == u"open") {
            for (const QString &litter : {ended, running}) {
                QVERIFY(QDir().mkpath(litter + QStringLiteral("/audio")));
                QVERIFY(::chmod(QFile::encodeName(litter).constData(), 0700) == 0);
            }
        }
        const auto folder = StandardLocations::privateTemporaryFolder();
        QVERIFY(folder);
        QVERIFY(*folder != name);
        QVERIFY(folder->startsWith(name + QStringLiteral("-%1-").arg(::getpid())));
        if (kind == u"open") {
            QVERIFY(!QFileInfo::exists(ended));
            QVERIFY(QFileInfo::exists(running));
        }
        QVERIFY(!folder->startsWith(elsewhere.path()));
        QCOMPARE(permissionsOf(*folder) & 07777, mode_t(0700));
        QVERIFY(S_ISDIR(permissionsOf(*folder)));
        // The planted object is left as it was.
        if (kind == u"open")
            QCOMPARE(permissionsOf(name) & 07777, mode_t(0777));
        QDir(name).removeRecursively();
        QFile::remove(name);
    }

    // A Quillora that asks whether it is alone, and is told it is not, still
    // uses the caches folder: one launching after the other has quit must
    // not take this one's working files for left-overs. Another Quillora is
    // a lock on a description of the folder's own (flock(2) locks belong to
    // those, not to processes).
    void aQuilloraToldItIsNotAloneStillMarksTheFolder()
    {
        const QByteArray previous = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/cache")));
        const auto restore = qScopeGuard([&previous] { qputenv("XDG_CACHE_HOME", previous); });
        const QString caches = StandardLocations::cachesFolder();
        QVERIFY(QDir().mkpath(caches));
        const QByteArray path = QFile::encodeName(caches);
        const auto aLaunchIsAlone = [&path] {
            const int launch = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool alone = launch >= 0 && ::flock(launch, LOCK_EX | LOCK_NB) == 0;
            ::close(launch);
            return alone;
        };

        const int other = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_SH), 0);
        QVERIFY(!StandardLocations::isCachesFolderOnlyOurs());
        ::close(other); // that Quillora quits
        QVERIFY(!aLaunchIsAlone());

        // Told it is alone, it goes on marking the folder all the same.
        QVERIFY(StandardLocations::isCachesFolderOnlyOurs());
        QVERIFY(!aLaunchIsAlone());
    }

    // Another Quillora asking at the same moment holds the asking lock and,
    // while flock(2) changes its shared lock into an exclusive one, no lock
    // on the folder at all: a Quillora that asked then, out of turn, would
    // find the folder free and take the other's working files for
    // left-overs. It waits its turn, and finds the other there.
    void aQuilloraAsksWhetherItIsAloneOnlyInTurn()
    {
        const QByteArray previous = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/cache-turns")));
        const auto restore = qScopeGuard([&previous] { qputenv("XDG_CACHE_HOME", previous); });
        const QString caches = StandardLocations::cachesFolder();
        QVERIFY(QDir().mkpath(caches));
        StandardLocations::markCachesFolderInUse();
        // The other's descriptions of the folder and of the asking lock.
        const int other = ::open(QFile::encodeName(caches).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int turn = ::open(QFile::encodeName(caches + QStringLiteral("/.in-use-asking")).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(other >= 0 && turn >= 0);
        const auto closed = qScopeGuard([other, turn] {
            ::close(other);
            ::close(turn);
        });
        QCOMPARE(::flock(turn, LOCK_EX), 0);

        std::atomic<bool> answered = false;
        std::atomic<bool> alone = true;
        std::thread asking([&] {
            alone = StandardLocations::isCachesFolderOnlyOurs();
            answered = true;
        });
        // Out of turn it would have answered by now.
        QTest::qWait(1000);
        const bool answeredOutOfTurn = answered;
        // The other has its shared lock back, and its turn ends.
        QCOMPARE(::flock(other, LOCK_SH), 0);
        QCOMPARE(::flock(turn, LOCK_UN), 0);
        asking.join();
        QVERIFY(!answeredOutOfTurn);
        QVERIFY(!alone);
    }
};

QTEST_GUILESS_MAIN(TestStandardLocations)
#include "tst_StandardLocations.moc"
