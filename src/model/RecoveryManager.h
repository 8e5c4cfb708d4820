#pragma once

#include "model/Project.h"
#include "platform/system/Clock.h"
#include "platform/files/FileOperations.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/files/FileSystem.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillora {

struct RecoveryError {
    QString text;
    // Why the window's changes have no recovery copy, in words for the user
    // (none: the failure's own text tells it).
    std::optional<QString> userReason;
    QString description() const { return text; }
};

// Keeps unsaved work of one open project safe against a crash: while the
// project has unsaved changes, a copy of the in-memory project in the project
// file's form ("recovery.snapshot" in the hidden ".quillora" folder) is
// written 2 s after the changes stop, and no later than 20 s after the first
// change no snapshot covers yet. "recovery.lock" marks the project as open.
// Saving or closing removes both (finish()), but only once the save is on
// disk: callers run finish() after a save has reported success.
//
// GUI thread only: the waits are ClockTimers made on the creating thread, and
// the snapshot is encoded and written synchronously there, unless asked for
// in the background (flushSnapshotInBackground). Destroying the manager
// cancels the waits and leaves the files as they are.
//
// A project folder that has disappeared is never re-created: the lock and
// the snapshot are then skipped, with the usual failure line and a trace
// entry.
//
// The lock names the process that holds it (host, boot, process id and the
// process's start time, so a reused id is told apart). Another process on
// the same project (a second runtime folder, a shared or network folder)
// finds the lock held: it then writes no snapshot and removes neither the
// lock nor the snapshot, which belong to the holder, and takes the lock over
// once the holder has let it go or has died. A lock of another computer
// counts as held, since nobody here can tell whether its process lives.
//
// A snapshot left by a process that ended without saving (a crash, a kill)
// belongs to nobody until a user chooses: no manager takes its lock over,
// writes over it or removes it, and the next opening offers it; opening it
// (takeOverAbandonedSnapshot) or discarding it (removeRecoveryArtifacts) is
// that choice. Nothing removes a snapshot while its project file is
// missing: it may be the only copy.
//
// The lock also records the project file the open project was read from or
// last saved as ("base"), so that a snapshot recovered over a file saved
// again since then can be told apart (snapshotBaseChanged).
//
// Every manager marks its project open for as long as it lives with a
// session record of its own in the hidden folder ("session-<UUID>", the
// lock's form), whether or not it holds the lock: another process opening
// the project learns that it is open (isOpenElsewhere).
//
// A manager whose snapshots cannot be written (the lock is another's, an
// abandoned snapshot waits, the write fails) says so through
// `unprotectedReason()` and `protectionChanged`, so the window can tell the
// user; a snapshot written or the lock taken over clears it.
class RecoveryManager {
public:
    using ProjectProvider = std::function<std::optional<Project>()>;

    RecoveryManager(QString projectFolderURL, ProjectProvider projectProvider, Clock &clock = Clock::system(),
                    std::chrono::nanoseconds debounceNanoseconds = std::chrono::seconds(2),
                    std::chrono::nanoseconds maximumLatencyNanoseconds = std::chrono::seconds(20),
                    FileOperations &operations = FileOperations::system());
    ~RecoveryManager();
    RecoveryManager(const RecoveryManager &) = delete;
    RecoveryManager &operator=(const RecoveryManager &) = delete;

    const QString &projectFolderURL() const { return projectFolderURL_; }
    // Where its snapshots are written (its own lane unless set).
    void setDiskLane(std::shared_ptr<OrderedDiskWork::Lane> lane);
    std::chrono::nanoseconds debounceNanoseconds() const { return debounceNanoseconds_; }
    std::chrono::nanoseconds maximumLatencyNanoseconds() const { return maximumLatencyNanoseconds_; }
    // Run after every snapshot written.
    std::function<void()> didWriteSnapshot;
    // The project file the in-memory project is based on (read or last
    // saved); recorded in the lock.
    std::function<std::optional<FileIdentity>()> projectFileBase;
    // Why this window's unsaved changes have no recovery copy, in words for
    // the user; none while they have one (or there is nothing to cover).
    const std::optional<QString> &unprotectedReason() const { return unprotectedReason_; }
    // Run whenever unprotectedReason() changes.
    std::function<void()> protectionChanged;
    // When the first change not yet covered by a snapshot was made.
    const std::optional<QDateTime> &firstPendingSnapshotDate() const { return firstPendingSnapshotDate_; }
    bool isSnapshotPending() const;

    // Makes sure the hidden folder and the lock exist; a failure is printed.
    void beginSession();
    // Records one change of the document.
    void scheduleSnapshot();
    // Cancels both waits and writes a snapshot of the current project now.
    void flushSnapshot();
    // The same without waiting on the disk: the snapshot of the project as
    // it is now is encoded and written on the disk thread (OrderedDiskWork),
    // in turn after what was asked of it before (only the lock is looked at
    // here). `written` hears on this thread whether it is on disk;
    // didWriteSnapshot is not run for it. A later flushSnapshot or finish()
    // waits for it first, so that no older snapshot lands after a newer one
    // or after the files went.
    void flushSnapshotInBackground(std::function<void(bool written)> written);
    // Cancels both waits and removes the lock, the snapshot and temporary
    // snapshot files, when the lock is this manager's (and the project file
    // is there).
    void finish();
    // The changes are given up here, but their recovery files must stay
    // (audio only they hold could not be noted otherwise): cancels both
    // waits and leaves the files as an ended process does, so the next
    // opening offers the snapshot, in this process too, and no manager
    // writes over it meanwhile. The lock is rewritten in place, keeping the
    // project file it was based on and saying the files were kept on
    // purpose (changesKeptOnClosing), so a full disk does not stop it.
    void leaveForNextOpening();
    // The user chose to open the snapshot an ended process left: this
    // manager takes its lock over and from now on writes over it.
    void takeOverAbandonedSnapshot();
    // Writes the project as the snapshot, durably, replacing the previous one
    // only once the new one is complete.
    Outcome<RecoveryError> writeSnapshot(const Project &project);

    // The snapshot of the folder (or of the folder of a project file) when
    // both it and the lock exist and the project file is missing, unreadable
    // or older than the snapshot.
    static std::optional<QString> recoverableSnapshotURL(const QString &location, bool projectFileUnreadable);
    // Whether the lock records the project file its snapshot was based on
    // and the project file is another one now (saved again since, by
    // another process or program), by its size and modification time: a
    // copy of the folder that kept its times is not another file.
    static bool snapshotBaseChanged(const QString &location);
    // Whether the snapshot was left by a manager told to leave it
    // (leaveForNextOpening) rather than by a process that ended unexpectedly.
    static bool changesKeptOnClosing(const QString &location);
    // Removes the snapshot, the lock and temporary snapshot files; failures
    // are ignored. Nothing goes while another live process holds the lock
    // or while the project file is missing.
    static void removeRecoveryArtifacts(const QString &location);
    // ".quillora" in the folder. A symbolic link of that name is deleted
    // first, so that it is never followed.
    static QString recoveryDirectory(const QString &projectFolder);
    // Whether another live process (or another computer) holds the lock of
    // the folder (or of the folder of a project file); an empty lock, one of
    // a process that has ended or of an earlier boot counts as free.
    static bool isLockHeldElsewhere(const QString &location);
    // Whether another live process (or another computer) has the project
    // open: it holds the lock or keeps a session record. Records of ended
    // processes of this computer are removed on the way.
    static bool isOpenElsewhere(const QString &location);
    // Who has the project open: a manager of this process (another window)
    // or another live process (or computer), by the lock and the session
    // records; and whether a snapshot of a live session says it has unsaved
    // changes. Records of ended processes are removed on the way.
    struct OpenSessions {
        bool inThisProcess = false;
        bool elsewhere = false;
        bool unsavedChanges = false;
    };
    static OpenSessions openSessions(const QString &location);
    // Whether a record in the lock's form names a process that still runs
    // (this one included) or one of another computer.
    static bool isRecordOfLiveProcess(const QByteArray &record);
    // What the lock (and a session record) of a process on this computer
    // holds; with `base`, the project file it is based on.
    static QByteArray lockRecord(qint64 processId, const std::optional<FileIdentity> &base = std::nullopt);

private:
    enum class Protection { Covered, HeldElsewhere, AbandonedSnapshotWaits };
    Result<Protection, RecoveryError> ensureLockFile();
    void setUnprotectedReason(const std::optional<QString> &reason);
    void writeSessionRecord();
    void scheduleMaximumLatencyFlush();
    void writeCurrentSnapshot();
    Outcome<RecoveryError> makeRecoveryDirectory();
    static std::optional<timespec> modificationDate(const QString &path);

    QString projectFolderURL_;
    ProjectProvider projectProvider_;
    Clock &clock_;
    std::chrono::nanoseconds debounceNanoseconds_;
    std::chrono::nanoseconds maximumLatencyNanoseconds_;
    FileOperations &operations_;
    std::unique_ptr<ClockTimer> snapshotTask_;
    std::unique_ptr<ClockTimer> maximumLatencyTask_;
    std::optional<QDateTime> firstPendingSnapshotDate_;
    bool toldHeldElsewhere_ = false;
    bool adoptAbandonedSnapshot_ = false;
    std::optional<QString> unprotectedReason_;
    QString sessionRecord_;
    // Snapshots on their way on the disk thread, and the receiver of their
    // outcomes (gone with the manager).
    int snapshotsInFlight_ = 0;
    std::shared_ptr<OrderedDiskWork::Lane> diskLane_ = OrderedDiskWork::Lane::make();
    quint64 snapshotWrites_ = 0;
    std::unique_ptr<QObject> replies_;
    void waitForSnapshotsInFlight();
    // The reason writeCurrentSnapshot gives a user for a failed write.
    static QString writeFailureReason(const RecoveryError &error);
};

} // namespace quillora
