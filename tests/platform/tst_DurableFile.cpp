/*
 * Tests durable writing, copying and moving of files on a POSIX file system, mostly through a
 * fault-injecting set of file operations that can shorten writes, fail the nth call of an
 * operation with a chosen errno, run a hook before locking and count calls. The write path seen
 * here creates a temporary file exclusively, writes all of it, syncs and closes it, renames it
 * over the target and then syncs the folder; any failure before the rename leaves the old file and
 * no temporary file. A guarded write replaces only a file whose identity matches what its caller
 * read, or writes only where nothing exists, taking a lock on the target first.
 */
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/testing/FaultInjectingFileOperations.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <optional>
#include <semaphore>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using Op = FaultInjectingFileOperations::Operation;
using Step = DurableWriteError::Step;

namespace {
// Answers a marker rather than empty data when the file can't be opened, so a missing file never
// compares equal to empty contents.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
} // namespace

class TestDurableFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString target() const { return dir.filePath(QStringLiteral("Project.qlv")); }
    // Lists hidden and system entries too, so a leftover temporary file shows up in the
    // comparisons.
    QStringList folderEntries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    void init()
    {
        // Each test starts from an empty folder; the QTemporaryDir itself lives for the whole run.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void writesNewAndReplacesExistingFiles()
    {
        QVERIFY(writeFileDurably(target(), "first"));
        QCOMPARE(readAll(target()), QByteArray("first"));
        // Group-writable survives even though creation applies the umask.
        const mode_t previousMask = ::umask(022);
        // With umask 022 a freshly created file would lose group write, so 0664 surviving the
        // replace shows the new file takes on the old file's permissions.
        QVERIFY(::chmod(QFile::encodeName(target()).constData(), 0664) == 0);
        // 3 << 20 is 3145728 bytes, a 3 MiB replacement.
        QVERIFY(writeFileDurably(target(), QByteArray(3 << 20, 'x')));
        QCOMPARE(readAll(target()).size(), 3 << 20);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(target()).constData(), &info), 0);
        ::umask(previousMask);
        QCOMPARE(info.st_mode & 07777, mode_t(0664)); // permissions survive a replace
        // Only the target is left: the temporary file was renamed into place.
        QCOMPARE(folderEntries(), QStringList{"Project.qlv"});
    }

    // The guarded write replaces only the file its caller read, and a
    // refusal leaves the file and no temporary file; one that waits for the
    // lock of the file goes on once it is released, and then finds it is
    // another file.
    void aGuardedWriteReplacesOnlyWhatItsCallerRead()
    {
        // absent() succeeds only where no file exists yet; the result is the written file's
        // identity, the same one FileSystem reports.
        const auto first = writeFileDurablyIfUnchanged(target(), "first", ReplaceCondition::absent());
        QVERIFY(first);
        QCOMPARE(*first, *FileSystem::fileIdentity(target()));
        // A second absent() write finds the file first made and is refused as a change by another
        // program.
        const auto taken = writeFileDurablyIfUnchanged(target(), "taken", ReplaceCondition::absent());
        QVERIFY(!taken && taken.error().targetChanged);
        QCOMPARE(taken.error().description(), QStringLiteral("\"Project.qlv\" was changed by another program."));
        // unchanged(first) matches only while the target is still the file first wrote, so this
        // succeeds and a later write with the same stale identity is refused.
        const auto second = writeFileDurablyIfUnchanged(target(), "second", ReplaceCondition::unchanged(*first));
        QVERIFY(second);
        const auto stale = writeFileDurablyIfUnchanged(target(), "stale", ReplaceCondition::unchanged(*first));
        QVERIFY(!stale && stale.error().targetChanged);
        QCOMPARE(readAll(target()), QByteArray("second"));
        QCOMPARE(folderEntries(), QStringList{"Project.qlv"});

        // Another writer holds the lock of the file across its own check and
        // rename: this one is seen reaching the lock and waiting there, goes
        // on once it is released, and then finds the file it read is gone.
        const int held = ::open(QFile::encodeName(target()).constData(), O_RDONLY);
        // The lock is taken on the file second wrote, through this descriptor, and stays on it
        // even after the path is replaced.
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        FaultInjectingFileOperations operations;
        std::binary_semaphore atTheLock(0);
        // The hook runs just before the writer takes the lock, letting this thread know the writer
        // has got that far.
        operations.beforeLocking = [&atTheLock] { atTheLock.release(); };
        std::optional<Result<FileIdentity, DurableWriteError>> waiting;
        std::thread writer([&] {
            waiting = writeFileDurablyIfUnchanged(target(), "late", ReplaceCondition::unchanged(*second), operations);
        });
        // Waits up to 20 seconds; the result is checked only after join, since leaving the test
        // early with a joinable std::thread would terminate the program.
        const bool reachedTheLock = atTheLock.try_acquire_for(std::chrono::seconds(20));
        // The unguarded write replaces the path while the guarded writer is still blocked on the
        // lock.
        QVERIFY(writeFileDurably(target(), "theirs"));
        // Still waiting: its finished file has not been put anywhere.
        QCOMPARE(folderEntries().size(), 2);
        ::close(held);
        // Closing the descriptor released the lock, so the writer goes on and finishes.
        writer.join();
        QVERIFY(reachedTheLock);
        // No rename was tried: the writer saw the target had changed, and its temporary file is
        // gone too.
        QCOMPARE(operations.calls(Op::Rename), 0);
        QVERIFY(waiting && !*waiting && (*waiting).error().targetChanged);
        QCOMPARE(readAll(target()), QByteArray("theirs"));
        QCOMPARE(folderEntries(), QStringList{"Project.qlv"});
    }

    void shortWritesStillWriteEverything()
    {
        FaultInjectingFileOperations ops;
        // Each write call moves at most 7 bytes, so the 1003 bytes take at least 144 calls and the
        // writer must keep going after short writes.
        ops.limitWritesTo(7);
        const QByteArray data = QByteArray(1000, 'a') + "end";
        QVERIFY(writeFileDurably(target(), data, ops));
        QCOMPARE(readAll(target()), data);
        QVERIFY(ops.calls(Op::Write) > 100);
    }

    void anInterruptedWriteLeavesThePreviousFileIntact_data()
    {
        QTest::addColumn<Op>("operation");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("error");
        QTest::addColumn<Step>("step");
        // Each row fails the nth call of one operation with an errno and names the step the error
        // must report.
        QTest::newRow("create") << Op::CreateExclusive << 1 << EACCES << Step::Create;
        QTest::newRow("first write") << Op::Write << 1 << ENOSPC << Step::Write;
        QTest::newRow("later write") << Op::Write << 3 << EIO << Step::Write;
        QTest::newRow("fsync") << Op::Fsync << 1 << EIO << Step::Sync;
        QTest::newRow("close") << Op::Close << 1 << EIO << Step::Close;
        QTest::newRow("rename") << Op::Rename << 1 << EXDEV << Step::Rename;
    }

    void anInterruptedWriteLeavesThePreviousFileIntact()
    {
        QFETCH(Op, operation);
        QFETCH(int, nth);
        QFETCH(int, error);
        QFETCH(Step, step);
        QVERIFY(writeFileDurably(target(), "previous contents"));
        FaultInjectingFileOperations ops;
        // Four-byte writes split the 28 bytes of new contents into 7 calls, so failing the third
        // write stops it part way through the file.
        ops.limitWritesTo(4);
        ops.failOn(operation, nth, error);
        const auto result = writeFileDurably(target(), "new contents that never land", ops);
        QVERIFY(!result);
        QCOMPARE(result.error().step, step);
        QCOMPARE(result.error().errorCode, error);
        QVERIFY(result.error().description().contains(QStringLiteral("Project.qlv")));
        // Whatever step failed, the target still holds the previous contents.
        QCOMPARE(readAll(target()), QByteArray("previous contents"));
        // No temporary file is left behind.
        QCOMPARE(folderEntries(), QStringList{"Project.qlv"});
    }

    void aFailedFolderFlushIsReportedAfterTheRename()
    {
        QVERIFY(writeFileDurably(target(), "old"));
        FaultInjectingFileOperations ops;
        // The folder flush comes after the rename, so the new contents are already in place when
        // its failure is reported.
        ops.failOn(Op::FsyncFolder, 1, EIO);
        const auto result = writeFileDurably(target(), "new", ops);
        QVERIFY(!result);
        QCOMPARE(result.error().step, Step::SyncFolder);
        QCOMPARE(readAll(target()), QByteArray("new"));
        QCOMPARE(folderEntries(), QStringList{"Project.qlv"});
    }

    void aMissingFolderIsAnErrorNotACreation()
    {
        const QString nested = dir.filePath(QStringLiteral("gone/Project.qlv"));
        const auto result = writeFileDurably(nested, "x");
        QVERIFY(!result);
        // Creating the temporary file fails in a missing folder, and the folder is not created.
        QCOMPARE(result.error().step, Step::Create);
        QVERIFY(!QDir(dir.filePath(QStringLiteral("gone"))).exists());
    }

    void aChosenTemporaryNameIsUsedAndCleanedUp()
    {
        const QString temporary = dir.filePath(QStringLiteral("Project.qlv.1.tmp"));
        FaultInjectingFileOperations ops;
        QVERIFY(writeFileDurablyVia(temporary, target(), "first", ops));
        // The caller's temporary name is the first path the operations created.
        QCOMPARE(QFile::decodeName(ops.createdPaths().value(0)), temporary);
        QCOMPARE(readAll(target()), QByteArray("first"));
        QCOMPARE(folderEntries(), QStringList{"Project.qlv"});

        // Rename calls are counted across both writes, so the second rename is the one in this
        // write.
        ops.failOn(Op::Rename, 2, EIO);
        QVERIFY(!writeFileDurablyVia(temporary, target(), "second", ops));
        QCOMPARE(readAll(target()), QByteArray("first"));
        QCOMPARE(folderEntries(), QStringList{"Project.qlv"});

        // A name that is taken is never written over.
        QVERIFY(writeFileDurably(temporary, "someone else's"));
        // Exclusive creation refuses a temporary name that already exists, and that file keeps its
        // contents.
        const auto taken = writeFileDurablyVia(temporary, target(), "third");
        QVERIFY(!taken);
        QCOMPARE(taken.error().step, Step::Create);
        QCOMPARE(readAll(temporary), QByteArray("someone else's"));
    }

    void copiesARegularFileInBlocks()
    {
        const QString source = dir.filePath(QStringLiteral("take.wav"));
        QByteArray audio(3 << 20, '\0');
        // A repeating byte pattern of i * 7 cut to a char, so blocks copied out of place would not
        // match.
        for (qsizetype i = 0; i < audio.size(); ++i)
            audio[i] = char(i * 7);
        QVERIFY(writeFileDurably(source, audio));
        FaultInjectingFileOperations ops;
        QVERIFY(copyFileDurably(source, target(), ops));
        QCOMPARE(readAll(target()), audio);
        // At least three writes for 3 MiB shows the copy goes block by block, with a single folder
        // flush at the end.
        QVERIFY(ops.calls(Op::Write) >= 3);
        QCOMPARE(ops.calls(Op::FsyncFolder), 1);
    }

    void anInterruptedCopyLeavesThePreviousFileIntact()
    {
        const QString source = dir.filePath(QStringLiteral("take.wav"));
        QVERIFY(writeFileDurably(source, QByteArray(3 << 20, 'n')));
        QVERIFY(writeFileDurably(target(), "previous"));
        FaultInjectingFileOperations ops;
        // The second write fails after part of the source has already gone into the temporary
        // file.
        ops.failOn(Op::Write, 2, ENOSPC);
        const auto copied = copyFileDurably(source, target(), ops);
        QVERIFY(!copied);
        QCOMPARE(copied.error().step, Step::Write);
        QCOMPARE(readAll(target()), QByteArray("previous"));
        QCOMPARE(folderEntries(), (QStringList{"Project.qlv", "take.wav"}));
    }

    void copiesNeitherLinksNorSpecialFiles()
    {
        const QString real = dir.filePath(QStringLiteral("real.wav"));
        const QString link = dir.filePath(QStringLiteral("link.wav"));
        const QString fifo = dir.filePath(QStringLiteral("fifo.wav"));
        QVERIFY(writeFileDurably(real, "audio"));
        QCOMPARE(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // A link, a FIFO, a missing path and a folder are each refused while reading the source,
        // and the error names the source.
        for (const QString &source : {link, fifo, dir.filePath(QStringLiteral("missing.wav")), dir.path()}) {
            const auto copied = copyFileDurably(source, target());
            QVERIFY(!copied);
            QCOMPARE(copied.error().step, Step::ReadSource);
            QVERIFY(copied.error().description().contains(QFileInfo(source).fileName()));
        }
        QVERIFY(!QFile::exists(target()));
        // Only the three files made above remain: no target and no temporary file.
        QCOMPARE(folderEntries(), (QStringList{"fifo.wav", "link.wav", "real.wav"}));
    }

    void movesOnlyALoneRegularFileAndNeverOverAnything()
    {
        const QString file = dir.filePath(QStringLiteral("take.wav"));
        QVERIFY(writeFileDurably(file, "audio"));
        QVERIFY(writeFileDurably(target(), "kept"));
        FaultInjectingFileOperations ops;
        // The move will not replace an existing target and reports EEXIST from the rename step.
        auto moved = moveFileDurablyWithoutReplacing(file, target(), ops);
        QVERIFY(!moved);
        QCOMPARE(moved.error().step, Step::Rename);
        QCOMPARE(moved.error().errorCode, EEXIST);
        QCOMPARE(readAll(target()), QByteArray("kept"));

        // A link, a FIFO, or a file with a second name elsewhere stays put.
        const QString link = dir.filePath(QStringLiteral("link.wav"));
        const QString fifo = dir.filePath(QStringLiteral("fifo.wav"));
        const QString twin = dir.filePath(QStringLiteral("twin.wav"));
        QCOMPARE(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(writeFileDurably(twin, "shared"));
        // A hard link gives twin a second name, which also keeps it from moving.
        QCOMPARE(::link(QFile::encodeName(twin).constData(), QFile::encodeName(dir.filePath("twin2.wav")).constData()), 0);
        const QString free = dir.filePath(QStringLiteral("moved.wav"));
        for (const QString &source : {link, fifo, twin}) {
            moved = moveFileDurablyWithoutReplacing(source, free, ops);
            QVERIFY(!moved);
            QCOMPARE(moved.error().step, Step::ReadSource);
        }
        // None of the refused sources reached the free name.
        QVERIFY(!QFile::exists(free));

        // A lone file moves, flushed with its new folder.
        const int flushes = ops.calls(Op::FsyncFolder);
        QVERIFY(moveFileDurablyWithoutReplacing(file, free, ops));
        QCOMPARE(readAll(free), QByteArray("audio"));
        QVERIFY(!QFile::exists(file));
        // The successful move flushes the folder once.
        QCOMPARE(ops.calls(Op::FsyncFolder), flushes + 1);
    }
};

QTEST_GUILESS_MAIN(TestDurableFile)
#include "tst_DurableFile.moc"
