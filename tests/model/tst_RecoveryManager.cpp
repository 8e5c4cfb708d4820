/*
 * Tests a recovery manager that turns project edits into a debounced snapshot file in the
 * project's hidden folder, guarded by a lock record and by session records for each open manager.
 * Each test gets a fresh temporary project folder from init. Managers are built over a provider
 * lambda that returns the member project, or nothing when providerHasProject is false, and over a
 * FakeClock, so waits are driven by clock.advance instead of real time. Fault-injecting file
 * operations, forked children and real sleep processes stand in for failed writes and for other
 * holders of the lock.
 */
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "model/RecoveryManager.h"
#include "platform/files/FileSystem.h"
#include "platform/testing/CapturingOutput.h"
#include "platform/testing/CapturingTraceSink.h"
#include "platform/testing/FakeClock.h"
#include "platform/testing/FaultInjectingFileOperations.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;
using namespace std::chrono_literals;
using Op = FaultInjectingFileOperations::Operation;

namespace {

// Sets a file's modification time to a whole second (a link itself, not its
// target).
bool setModified(const QString &path, time_t seconds)
{
    // Access and modification times both get the same whole second with zero nanoseconds, so
    // comparisons with the project file's time are exact to the second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

// Every manager made here shares the member clock, folder and project, so edits to project after
// scheduling show up in the next snapshot.
class TestRecoveryManager : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The project folder, named Show, inside the per-test temporary directory; init resets it
    // before each test.
    QString folder;
    Project project{QStringLiteral("Show")};
    // When false, the provider returns nullopt, which stands for a window with no project to save.
    bool providerHasProject = true;
    // Advancing this clock fires due timers at once, which is why a write count can be checked
    // right after clock.advance.
    FakeClock clock;

    // With no name this gives the hidden folder itself; otherwise it gives a file inside it.
    QString hidden(const QString &name = {}) const
    {
        return name.isEmpty() ? folder + QStringLiteral("/.quillora") : folder + QStringLiteral("/.quillora/") + name;
    }

    // The hidden folder's entries but the session records of open managers.
    QStringList recoveryEntries() const
    {
        // Session records are filtered out because a live manager keeps one whose name the test
        // does not fix.
        QStringList entries = folderEntries(hidden());
        entries.removeIf([](const QString &name) { return name.startsWith(QStringLiteral("session-")); });
        return entries;
    }

    // The waits are passed explicitly as a 2 s debounce and a 20 s latency bound; writes, when
    // given, is bumped from didWriteSnapshot on each completed snapshot.
    std::unique_ptr<RecoveryManager> makeManager(int *writes = nullptr,
                                                 FileOperations &ops = FileOperations::system())
    {
        auto manager = std::make_unique<RecoveryManager>(
            folder,
            [this]() -> std::optional<Project> {
                if (!providerHasProject)
                    return std::nullopt;
                return project;
            },
            clock, 2s, 20s, ops);
        if (writes)
            manager->didWriteSnapshot = [writes] { ++*writes; };
        return manager;
    }

private slots:
    // Each test starts from a new temporary directory and a project created on disk, which yields
    // Show.qlv and a hidden folder already holding cache-index.json.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        folder = dir->filePath(QStringLiteral("Show"));
        providerHasProject = true;
        project = Project(QStringLiteral("Show"));
        QVERIFY(ProjectStore::createProject(folder, QStringLiteral("Show"), project));
    }

    // beginSession makes the lock at once, before any snapshot is due.
    void aSingleEditWritesOneSnapshotTwoSecondsLater()
    {
        int writes = 0;
        auto manager = makeManager(&writes);
        manager->beginSession();
        QVERIFY(QFile::exists(hidden(QStringLiteral("recovery.lock"))));

        // A fixed modification time makes the snapshot comparable with encodeProject's output for
        // the same in-memory project.
        project.modifiedAt = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        manager->scheduleSnapshot();
        // The pending date is the time of the first unsaved change, here the moment of scheduling.
        QCOMPARE(manager->firstPendingSnapshotDate(), clock.now());
        // At 1999 ms nothing is written; the write lands exactly at 2000 ms.
        clock.advance(1999ms);
        QCOMPARE(writes, 0);
        clock.advance(1ms);
        QCOMPARE(writes, 1);
        QVERIFY(!manager->isSnapshotPending());
        QCOMPARE(manager->firstPendingSnapshotDate(), std::nullopt);
        // A minute later there is still only one write: without a new schedule, nothing repeats.
        clock.advance(1min);
        QCOMPARE(writes, 1);
        // Byte for byte a project file, with the in-memory modification time.
        QCOMPARE(readFileBytes(hidden(QStringLiteral("recovery.snapshot"))), *encodeProject(project));
        // No temporary file is left beside the snapshot.
        QCOMPARE(recoveryEntries(), (QStringList{"cache-index.json", "recovery.lock", "recovery.snapshot"}));
    }

    void theWaitsAreTwoAndTwentySecondsUnlessGiven()
    {
        // No waits are passed, so the defaults apply.
        RecoveryManager manager(folder, [this]() -> std::optional<Project> { return project; }, clock);
        QCOMPARE(manager.debounceNanoseconds(), std::chrono::nanoseconds(2s));
        QCOMPARE(manager.maximumLatencyNanoseconds(), std::chrono::nanoseconds(20s));
        QList<qint64> writtenAt;
        const auto start = clock.elapsed();
        manager.didWriteSnapshot = [&] { writtenAt.append((clock.elapsed() - start).count()); };
        manager.scheduleSnapshot();
        clock.advance(1999ms);
        QVERIFY(writtenAt.isEmpty());
        clock.advance(1ms);
        QCOMPARE(writtenAt, QList<qint64>{2000});
        // Edits at every second from 2 s to 26 s keep restarting the debounce. The latency bound
        // counts from the first edit after the previous snapshot, 2000 ms, so a write is forced at
        // 2000 + 20000 = 22000. The last edit's debounce would end at 28000, past the 27000 the
        // clock reaches.
        for (int second = 0; second < 25; ++second) {
            manager.scheduleSnapshot();
            clock.advance(1s);
        }
        QCOMPARE(writtenAt, (QList<qint64>{2000, 22000}));
    }

    void steadyEditingIsCoveredEveryTwentySeconds()
    {
        int writes = 0;
        QList<qint64> writtenAt;
        auto manager = makeManager();
        const auto start = clock.elapsed();
        manager->didWriteSnapshot = [&] {
            ++writes;
            writtenAt.append((clock.elapsed() - start).count());
        };
        // Edits arrive at 0 s through 44 s, one per second, so the debounce never runs out inside
        // the loop.
        for (int second = 0; second < 45; ++second) {
            manager->scheduleSnapshot();
            clock.advance(1s);
        }
        // The first window runs from the first edit at 0 s; the second from
        // the first edit after that snapshot, at 20 s.
        QCOMPARE(writtenAt, (QList<qint64>{20000, 40000}));
        // The loop left the clock at 45 s; 2 s more passes 46 s, when the last edit's debounce
        // ends.
        clock.advance(2s);
        QCOMPARE(writtenAt.last(), 46000); // the last edit at 44 s, plus 2 s
    }

    // finish removes the snapshot, the lock and temporary files named
    // recovery.snapshot.<uuid>.tmp. It leaves recovery.snapshots.tmp, which does not match that
    // pattern, and it cancels the pending snapshot.
    void finishRemovesTheRecoveryFilesAndCancels()
    {
        int writes = 0;
        auto manager = makeManager(&writes);
        manager->scheduleSnapshot();
        manager->flushSnapshot();
        QCOMPARE(writes, 1);
        QVERIFY(writeFileBytes(hidden(QStringLiteral("recovery.snapshot.0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1.tmp")), "x"));
        QVERIFY(writeFileBytes(hidden(QStringLiteral("recovery.snapshots.tmp")), "not ours"));
        manager->scheduleSnapshot();
        manager->finish();
        QCOMPARE(recoveryEntries(), (QStringList{"cache-index.json", "recovery.snapshots.tmp"}));
        clock.advance(1min);
        QCOMPARE(writes, 1);
        // The next change marks the project open again.
        manager->scheduleSnapshot();
        QVERIFY(QFile::exists(hidden(QStringLiteral("recovery.lock"))));
    }

    // Without a project, scheduling does nothing: no pending snapshot, no write, and no lock.
    void nothingIsScheduledWithoutAProject()
    {
        int writes = 0;
        auto manager = makeManager(&writes);
        providerHasProject = false;
        manager->scheduleSnapshot();
        QVERIFY(!manager->isSnapshotPending());
        manager->flushSnapshot();
        clock.advance(1min);
        QCOMPARE(writes, 0);
        QVERIFY(!QFile::exists(hidden(QStringLiteral("recovery.lock"))));
    }

    // Destroying a manager cancels its timers but keeps the lock, as a crash would; only finish
    // removes it.
    void aDestroyedManagerWritesNothing()
    {
        int writes = 0;
        auto manager = makeManager(&writes);
        manager->scheduleSnapshot();
        manager.reset();
        clock.advance(1min);
        QCOMPARE(writes, 0);
        QCOMPARE(clock.activeTimerCount(), 0);
        QVERIFY(QFile::exists(hidden(QStringLiteral("recovery.lock"))));
    }

    // A snapshot is offered only when both the lock and the snapshot exist, and the project file
    // is missing, unreadable or older. The "no lock" and "no snapshot" rows pass unreadable as
    // true and are still refused.
    void offersASnapshotOnlyWhenItIsWorthIt_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<QString>("projectFile"); // "missing", "older", "same", "newer"
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("offered");
        QTest::newRow("project file missing") << true << true << "missing" << false << true;
        QTest::newRow("project file unreadable") << true << true << "newer" << true << true;
        QTest::newRow("snapshot newer") << true << true << "older" << false << true;
        QTest::newRow("same time") << true << true << "same" << false << false;
        QTest::newRow("project file newer") << true << true << "newer" << false << false;
        QTest::newRow("no lock") << false << true << "missing" << true << false;
        QTest::newRow("no snapshot") << true << false << "missing" << true << false;
    }

    void offersASnapshotOnlyWhenItIsWorthIt()
    {
        QFETCH(bool, lock);
        QFETCH(bool, snapshot);
        QFETCH(QString, projectFile);
        QFETCH(bool, unreadable);
        QFETCH(bool, offered);
        // The snapshot's time is fixed at 1700000000, and the project file is set one second
        // before, the same second, or one second after it.
        const QString file = folder + QStringLiteral("/Show.qlv");
        if (lock)
            QVERIFY(writeFileBytes(hidden(QStringLiteral("recovery.lock")), {}));
        if (snapshot) {
            QVERIFY(writeFileBytes(hidden(QStringLiteral("recovery.snapshot")), "{}"));
            QVERIFY(setModified(hidden(QStringLiteral("recovery.snapshot")), 1700000000));
        }
        if (projectFile == u"missing")
            QVERIFY(QFile::remove(file));
        else
            QVERIFY(setModified(file, 1700000000 + (projectFile == u"older" ? -1 : projectFile == u"newer" ? 1 : 0)));
        const std::optional<QString> expected =
            offered ? std::optional<QString>(hidden(QStringLiteral("recovery.snapshot"))) : std::nullopt;
        // This is called statically with the folder; the project file's own path is checked below
        // as well.
        QCOMPARE(RecoveryManager::recoverableSnapshotURL(folder, unreadable), expected);
        // The project file's location finds the same folder.
        if (projectFile != u"missing")
            QCOMPARE(RecoveryManager::recoverableSnapshotURL(file, unreadable), expected);
    }

    // Another Quillora on the same folder (another runtime folder, a shared
    // folder): a real process of ours stands in for it. A live holder's
    // files are its own; those of a holder that ended with unsaved work wait
    // for the user's choice, and no other manager writes over them or
    // removes them meanwhile.
    void theLockAndSnapshotOfAnotherProcessAreLeftAlone_data()
    {
        // Only a live process here and a record naming another host count as held; ended, reused,
        // earlier-boot and empty records count as abandoned.
        QTest::addColumn<QString>("holder"); // whose lock it is
        QTest::addColumn<bool>("heldElsewhere");
        QTest::newRow("a live process") << "live" << true;
        QTest::newRow("an ended process") << "ended" << false;
        QTest::newRow("a reused process id") << "reused" << false;
        // The same id and start time, but counted from an earlier start of
        // the computer: a crash before a restart.
        QTest::newRow("a process of an earlier boot") << "reboot" << false;
        QTest::newRow("another computer") << "host" << true;
        QTest::newRow("an empty lock") << "empty" << false;
        QTest::newRow("this process") << "self" << false;
    }

    void theLockAndSnapshotOfAnotherProcessAreLeftAlone()
    {
        QFETCH(QString, holder);
        QFETCH(bool, heldElsewhere);
        // abandoned means a foreign lock whose holder is gone, so its snapshot must wait for the
        // user; this process's own lock is not abandoned.
        const bool abandoned = !heldElsewhere && holder != u"self";
        QProcess other;
        // A sleep child gives a real live process id to build a lock record from.
        other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(other.waitForStarted());
        // The record carries "started ", "boot " and "host " fields; each replace below alters one
        // so it no longer matches the live process or this computer.
        QByteArray record = RecoveryManager::lockRecord(other.processId());
        if (holder == u"ended") {
            other.kill();
            QVERIFY(other.waitForFinished());
        } else if (holder == u"reused") {
            record.replace(QByteArray("started "), QByteArray("started 1"));
        } else if (holder == u"reboot") {
            record.replace(QByteArray("boot "), QByteArray("boot earlier-"));
        } else if (holder == u"host") {
            record.replace(QByteArray("host "), QByteArray("host elsewhere-"));
        } else if (holder == u"empty") {
            record.clear();
        } else if (holder == u"self") {
            record = RecoveryManager::lockRecord(QCoreApplication::applicationPid());
        }
        const QString lock = hidden(QStringLiteral("recovery.lock"));
        const QString snapshot = hidden(QStringLiteral("recovery.snapshot"));
        QVERIFY(writeFileBytes(lock, record));
        QVERIFY(writeFileBytes(snapshot, "their unsaved work"));
        QVERIFY(setModified(folder + QStringLiteral("/Show.qlv"), 1700000000));
        // The snapshot is ten seconds newer than the project file, so it is worth offering
        // whenever no live holder has it.
        QVERIFY(setModified(snapshot, 1700000010));
        QCOMPARE(RecoveryManager::isLockHeldElsewhere(folder), heldElsewhere);
        QCOMPARE(RecoveryManager::isOpenElsewhere(folder), heldElsewhere);
        // A live holder is no crash: nothing to recover, nothing to discard.
        QCOMPARE(RecoveryManager::recoverableSnapshotURL(folder, false).has_value(), !heldElsewhere);

        ScopedStandardOutputCapture output;
        auto manager = makeManager();
        int told = 0;
        manager->protectionChanged = [&told] { ++told; };
        manager->scheduleSnapshot();
        manager->flushSnapshot();
        // The foreign snapshot survives the flush when held elsewhere or abandoned; a lock of this
        // process is simply written over.
        QCOMPARE(readFileBytes(snapshot) == "their unsaved work", heldElsewhere || abandoned);
        // The window hears that its changes have no recovery copy.
        QCOMPARE(manager->unprotectedReason().has_value(), heldElsewhere || abandoned);
        // protectionChanged fires once, on the change to unprotected.
        QCOMPARE(told, heldElsewhere || abandoned ? 1 : 0);
        manager->finish();
        // finish removes only this manager's own snapshot, never one it refused to touch.
        QCOMPARE(QFile::exists(snapshot), heldElsewhere || abandoned);
        if (abandoned) {
            QCOMPARE(readFileBytes(lock), record);
            QVERIFY(RecoveryManager::recoverableSnapshotURL(folder, false));
            // Opening that snapshot is the user's choice to carry it on.
            manager->takeOverAbandonedSnapshot();
            QCOMPARE(readFileBytes(lock), RecoveryManager::lockRecord(QCoreApplication::applicationPid()));
            manager->flushSnapshot();
            QVERIFY(readFileBytes(snapshot) != "their unsaved work");
            QVERIFY(!manager->unprotectedReason());
            QCOMPARE(told, 2);
            manager->finish();
            QVERIFY(!QFile::exists(snapshot));
            // That choice was for that snapshot only: one that another
            // session leaves later waits to be offered in its turn.
            QVERIFY(writeFileBytes(lock, record));
            QVERIFY(writeFileBytes(snapshot, "a later session's work"));
            manager->scheduleSnapshot();
            manager->flushSnapshot();
            QCOMPARE(readFileBytes(snapshot), QByteArray("a later session's work"));
            QCOMPARE(readFileBytes(lock), record);
            QVERIFY(manager->unprotectedReason());
            return;
        }
        // The static removal deletes abandoned or own files but keeps those of a live holder.
        RecoveryManager::removeRecoveryArtifacts(folder);
        QCOMPARE(QFile::exists(lock), heldElsewhere);
        QCOMPARE(QFile::exists(snapshot), heldElsewhere);
        if (!heldElsewhere)
            return;
        QCOMPARE(readFileBytes(lock), record);

        // A holder that ends without saving leaves its snapshot to be
        // offered, not taken over.
        other.kill();
        QVERIFY(other.waitForFinished());
        if (holder == u"host")
            QVERIFY(writeFileBytes(lock, {}));
        QVERIFY(!RecoveryManager::isLockHeldElsewhere(folder));
        const QByteArray left = readFileBytes(lock);
        manager->scheduleSnapshot();
        manager->flushSnapshot();
        // The manager leaves the dead holder's lock and snapshot as they were; they stay offered
        // until discarded.
        QCOMPARE(readFileBytes(lock), left);
        QCOMPARE(readFileBytes(snapshot), QByteArray("their unsaved work"));
        QVERIFY(RecoveryManager::recoverableSnapshotURL(folder, false));
        // Once the user discarded it, the next change takes the lock over.
        RecoveryManager::removeRecoveryArtifacts(folder);
        manager->scheduleSnapshot();
        QCOMPARE(readFileBytes(lock), RecoveryManager::lockRecord(QCoreApplication::applicationPid()));
        manager->flushSnapshot();
        QVERIFY(!manager->unprotectedReason());
    }

    // The lock records the project file the session read; a snapshot over a
    // file saved again since (by another process) is offered whatever its
    // age, and said to be so.
    void aSnapshotOverAFileSavedSinceIsOfferedAndToldSo()
    {
        const QString file = folder + QStringLiteral("/Show.qlv");
        // The lock records the identity of the project file the session read.
        QVERIFY(setModified(file, 1700000000));
        const auto read = FileSystem::fileIdentity(file);
        QVERIFY(read);
        // endedProcessId gives the id of a process that has already ended, so the lock is not
        // held.
        const qint64 gone = endedProcessId();
        QVERIFY(gone > 0);
        QVERIFY(writeFileBytes(hidden(QStringLiteral("recovery.lock")), RecoveryManager::lockRecord(gone, *read)));
        QVERIFY(writeFileBytes(hidden(QStringLiteral("recovery.snapshot")), "{}"));
        QVERIFY(setModified(hidden(QStringLiteral("recovery.snapshot")), 1700000000));
        // The snapshot's time equals the file's and the base is unchanged, so nothing is offered.
        QCOMPARE(RecoveryManager::recoverableSnapshotURL(folder, false), std::nullopt);
        QVERIFY(!RecoveryManager::snapshotBaseChanged(folder));
        // The same file copied with its times (as `cp -a` of the folder, or
        // a move to another disk, leaves it): another inode, no other save.
        QVERIFY(QFile::copy(file, file + QStringLiteral(".copy")));
        QVERIFY(setModified(file + QStringLiteral(".copy"), 1700000000));
        QVERIFY(QFile::remove(file) && QFile::rename(file + QStringLiteral(".copy"), file));
        QVERIFY(FileSystem::fileIdentity(file)->inode != read->inode);
        QVERIFY(!RecoveryManager::snapshotBaseChanged(folder));

        Project saved = project;
        saved.projectName = QStringLiteral("Saved by another");
        // A real save with other content, set back to the same second, makes the snapshot offered
        // despite its equal age, and snapshotBaseChanged reports it.
        QVERIFY(ProjectStore::saveProject(saved, folder, file));
        QVERIFY(setModified(file, 1700000000));
        QCOMPARE(RecoveryManager::recoverableSnapshotURL(folder, false),
                 std::optional<QString>(hidden(QStringLiteral("recovery.snapshot"))));
        QVERIFY(RecoveryManager::snapshotBaseChanged(folder));

        // A manager records the file its project is based on.
        auto manager = makeManager();
        // projectFileBase supplies the identity that beginSession writes into the lock record.
        manager->projectFileBase = [&] { return std::optional<FileIdentity>(*FileSystem::fileIdentity(file)); };
        RecoveryManager::removeRecoveryArtifacts(folder);
        manager->beginSession();
        QCOMPARE(readFileBytes(hidden(QStringLiteral("recovery.lock"))),
                 RecoveryManager::lockRecord(QCoreApplication::applicationPid(), *FileSystem::fileIdentity(file)));
    }

    // Without its project file a snapshot may be the only copy: nothing
    // removes it, not even its own manager's finish.
    void nothingRemovesASnapshotWhoseProjectFileIsMissing()
    {
        // With the project file gone, finish and the static removal both keep the lock and the
        // snapshot.
        auto manager = makeManager();
        manager->scheduleSnapshot();
        manager->flushSnapshot();
        QVERIFY(QFile::remove(folder + QStringLiteral("/Show.qlv")));
        manager->finish();
        RecoveryManager::removeRecoveryArtifacts(folder);
        QCOMPARE(recoveryEntries(), (QStringList{"cache-index.json", "recovery.lock", "recovery.snapshot"}));
    }

    // A holder killed a moment ago whose parent has not reaped it yet: its id
    // still answers, but it holds nothing, and its snapshot is offered.
    void aKilledHolderNotYetReapedHoldsNothing()
    {
        // The forked child only pauses, so it lives until killed.
        const pid_t holder = ::fork();
        QVERIFY(holder >= 0);
        if (holder == 0)
            for (;;)
                ::pause();
        // The guard kills and reaps the child on every way out, including a failed QVERIFY.
        const auto reap = qScopeGuard([holder] {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        });
        const QString snapshot = hidden(QStringLiteral("recovery.snapshot"));
        QVERIFY(writeFileBytes(hidden(QStringLiteral("recovery.lock")), RecoveryManager::lockRecord(holder)));
        QVERIFY(writeFileBytes(snapshot, "their unsaved work"));
        QVERIFY(setModified(folder + QStringLiteral("/Show.qlv"), 1700000000));
        QVERIFY(setModified(snapshot, 1700000010));
        QVERIFY(RecoveryManager::isLockHeldElsewhere(folder));

        QCOMPARE(::kill(holder, SIGKILL), 0);
        // Ended, and left unreaped.
        siginfo_t ended{};
        // WNOWAIT leaves the killed child unreaped, so kill with signal 0 still succeeds, yet the
        // lock must count as not held.
        QCOMPARE(::waitid(P_PID, id_t(holder), &ended, WEXITED | WNOWAIT), 0);
        QCOMPARE(::kill(holder, 0), 0);
        QVERIFY(!RecoveryManager::isLockHeldElsewhere(folder));
        QVERIFY(!RecoveryManager::isOpenElsewhere(folder));
        QVERIFY(RecoveryManager::recoverableSnapshotURL(folder, false).has_value());
    }

    // Every open manager marks the project open, lock or no lock, for as
    // long as it lives: in this process (another window) or elsewhere.
    void aProjectOpenElsewhereIsKnownWithoutItsLock()
    {
        // openSessions reports whether a manager in this process has the folder open.
        const auto openHere = [this] { return RecoveryManager::openSessions(folder).inThisProcess; };
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(other.waitForStarted());
        QVERIFY(!openHere());
        auto manager = makeManager();
        manager->beginSession();
        // Its own session does not count as open elsewhere.
        QVERIFY(!RecoveryManager::isOpenElsewhere(folder)); // only this process
        QVERIFY(openHere());
        const QStringList ours = folderEntries(hidden()).filter(QStringLiteral("session-"));
        QCOMPARE(ours.size(), 1);
        // A hand-written session record for the live sleep process stands in for another program's
        // open window.
        QVERIFY(writeFileBytes(hidden(QStringLiteral("session-theirs")), RecoveryManager::lockRecord(other.processId())));
        // finish removes the lock, but the session record stays while the manager lives.
        manager->finish(); // saved: no lock, the project still open
        QVERIFY(RecoveryManager::isOpenElsewhere(folder));
        QVERIFY(openHere());
        other.kill();
        QVERIFY(other.waitForFinished());
        // Once that process ends it no longer counts, and the check removes its stale record.
        QVERIFY(!RecoveryManager::isOpenElsewhere(folder));
        QVERIFY(!QFile::exists(hidden(QStringLiteral("session-theirs"))));
        // Destroying the manager removes its own session record.
        manager.reset();
        QCOMPARE(folderEntries(hidden()).filter(QStringLiteral("session-")), QStringList{});
        QVERIFY(!openHere());
    }

    // The hidden folder is replaced by a link to an outside folder that holds a lock and a
    // snapshot.
    void aHiddenFolderLinkIsNeverFollowed()
    {
        const QString outside = dir->filePath(QStringLiteral("Outside"));
        QVERIFY(writeFileBytes(outside + QStringLiteral("/recovery.lock"), {}));
        QVERIFY(writeFileBytes(outside + QStringLiteral("/recovery.snapshot"), "elsewhere"));
        QVERIFY(QDir(hidden()).removeRecursively());
        QVERIFY(makeSymlink(outside, hidden()));

        // The static check finds nothing and removes the link rather than reading through it.
        QCOMPARE(RecoveryManager::recoverableSnapshotURL(folder, true), std::nullopt);
        QVERIFY(!QFileInfo(hidden()).isSymLink());

        // Writing a snapshot replaces the link with a real folder and leaves the outside files
        // unchanged.
        QVERIFY(makeSymlink(outside, hidden()));
        auto manager = makeManager();
        manager->scheduleSnapshot();
        manager->flushSnapshot();
        QVERIFY(QFileInfo(hidden()).isDir() && !QFileInfo(hidden()).isSymLink());
        QVERIFY(QFile::exists(hidden(QStringLiteral("recovery.snapshot"))));
        QCOMPARE(folderEntries(outside), (QStringList{"recovery.lock", "recovery.snapshot"}));
        QCOMPARE(readFileBytes(outside + QStringLiteral("/recovery.snapshot")), QByteArray("elsewhere"));

        // The lock becomes a dangling link, and beginSession must not create its target.
        QCOMPARE(::unlink(QFile::encodeName(hidden(QStringLiteral("recovery.lock"))).constData()), 0);
        QVERIFY(makeSymlink(outside + QStringLiteral("/created-through-link"), hidden(QStringLiteral("recovery.lock"))));
        manager->beginSession();
        QVERIFY(!QFile::exists(outside + QStringLiteral("/created-through-link")));
    }

    // A project folder that vanished while open is not brought back as a
    // folder of recovery files: both steps are skipped and reported.
    void aVanishedProjectFolderIsNotRecreated()
    {
        // Both the lock and the snapshot fail, so two output lines and a trace message are
        // expected, and the folder is not recreated.
        ScopedStandardOutputCapture output;
        ScopedTraceCapture trace;
        auto manager = makeManager();
        QVERIFY(QDir(folder).removeRecursively());
        manager->scheduleSnapshot();
        manager->flushSnapshot();
        QVERIFY(!QFileInfo::exists(folder));
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("[RecoveryManager] Failed to create recovery lock: ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("[RecoveryManager] Failed to write recovery snapshot: ")));
        QVERIFY(lines[1].contains(folder));
        QVERIFY(!trace->messagesStartingWith(QStringLiteral("RecoveryManager skipped recovery files")).isEmpty());
    }

    // A plain file where the hidden folder should be makes the lock fail, reported once.
    void aLockThatCannotBeMadeIsReported()
    {
        ScopedStandardOutputCapture output;
        QVERIFY(QDir(hidden()).removeRecursively());
        QVERIFY(writeFileBytes(hidden(), "a file in the way"));
        auto manager = makeManager();
        manager->beginSession();
        QCOMPARE(output.lines().size(), 1);
        QVERIFY(output.lines().first().startsWith(QStringLiteral("[RecoveryManager] Failed to create recovery lock: ")));
    }

    // One row for each step of writing the snapshot, so that each step is failed in turn.
    void anInterruptedSnapshotKeepsThePreviousOne_data()
    {
        QTest::addColumn<Op>("operation");
        QTest::newRow("create") << Op::CreateExclusive;
        QTest::newRow("write") << Op::Write;
        QTest::newRow("fsync") << Op::Fsync;
        QTest::newRow("close") << Op::Close;
        QTest::newRow("rename") << Op::Rename;
    }

    void anInterruptedSnapshotKeepsThePreviousOne()
    {
        QFETCH(Op, operation);
        ScopedStandardOutputCapture output;
        FaultInjectingFileOperations ops;
        int writes = 0;
        auto manager = makeManager(&writes, ops);
        manager->scheduleSnapshot();
        manager->flushSnapshot();
        QCOMPARE(writes, 1);
        const QByteArray previous = readFileBytes(hidden(QStringLiteral("recovery.snapshot")));

        // The changed text makes the failed snapshot differ from the kept one.
        project.lines.first().setText(QStringLiteral("lost in the crash"));
        // The failure is aimed at the next call of that step, after the calls the first snapshot
        // made, so only the second snapshot fails.
        ops.failOn(operation, ops.calls(operation) + 1, ENOSPC);
        manager->scheduleSnapshot();
        clock.advance(2s);
        QCOMPARE(writes, 1);
        // The old snapshot is intact and the temporary file has been removed.
        QCOMPARE(readFileBytes(hidden(QStringLiteral("recovery.snapshot"))), previous);
        QCOMPARE(recoveryEntries(), (QStringList{"cache-index.json", "recovery.lock", "recovery.snapshot"}));
        QCOMPARE(output.lines().size(), 1);
        QVERIFY(output.lines().first().startsWith(QStringLiteral("[RecoveryManager] Failed to write recovery snapshot: ")));
    }

    void theSnapshotIsWrittenThroughANamedTemporaryFile()
    {
        FaultInjectingFileOperations ops;
        auto manager = makeManager(nullptr, ops);
        // writeSnapshot is called directly, with no timer involved.
        QVERIFY(manager->writeSnapshot(project));
        QCOMPARE(ops.createdPaths().size(), 1);
        const QString temporary = QFileInfo(QFile::decodeName(ops.createdPaths().first())).fileName();
        // The temporary name is the snapshot's name plus an uppercase hyphenated UUID and .tmp.
        QVERIFY(QRegularExpression(QStringLiteral("^recovery\\.snapshot\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                  "[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"))
                    .match(temporary)
                    .hasMatch());
        // Flushed to disk, folder included, before it replaces the old one.
        QCOMPARE(ops.calls(Op::Fsync), 1);
        QCOMPARE(ops.calls(Op::FsyncFolder), 1);
    }
};

QTEST_GUILESS_MAIN(TestRecoveryManager)
#include "tst_RecoveryManager.moc"
