#include "model/RecoveryManager.h"

#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OrderedDiskWork.h"
#include "platform/logging/StandardOutput.h"
#include "platform/formats/UuidText.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QFileInfo>

#include <unistd.h>

namespace quillora {

namespace {

const QString lockName = QStringLiteral("recovery.lock");
const QString snapshotName = QStringLiteral("recovery.snapshot");
const QString temporaryPrefix = QStringLiteral("recovery.snapshot.");
const QString sessionPrefix = QStringLiteral("session-");

QString folderOf(const QString &location)
{
    return ProjectStore::projectFolderURL(location).value_or(location);
}

// ---- Who holds a lock

QByteArray firstLineOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).split('\n').constFirst().trimmed();
}

const QByteArray &thisBoot()
{
    static const QByteArray boot = firstLineOf(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return boot;
}

const QByteArray &thisHost()
{
    static const QByteArray host = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0)
            return QByteArray();
        return QByteArray(name);
    }();
    return host;
}

// The start time of a running process since boot, in clock ticks (field 22
// of its stat line): with the id it names one process, even once the id is
// reused. A process that has ended but is not yet reaped by its parent (a
// zombie, state "Z", or "X" while it goes) has none: it holds nothing any
// more, though its id still answers.
QByteArray processStartTime(qint64 processId)
{
    const QByteArray line = firstLineOf(QStringLiteral("/proc/%1/stat").arg(processId));
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    // After the name: state is field 3, so start time (22) is at index 19.
    if (fields.size() <= 19 || fields.at(0) == "Z" || fields.at(0) == "X")
        return {};
    return fields.at(19);
}

enum class LockState { Free, Ours, HeldElsewhere };

QHash<QByteArray, QByteArray> recordFields(const QByteArray &record)
{
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray &line : record.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            fields.insert(line.left(space), line.mid(space + 1).trimmed());
    }
    return fields;
}

QHash<QByteArray, QByteArray> lockFields(const QString &lock)
{
    const auto bytes = FileSystem::readWholeFile(lock, 4096, false);
    return bytes ? recordFields(*bytes) : QHash<QByteArray, QByteArray>();
}

// "base <device> <inode> <size> <seconds> <nanoseconds>": the project file
// the lock holder's project was read from or last saved as.
QByteArray baseText(const FileIdentity &base)
{
    return QByteArray::number(base.device) + ' ' + QByteArray::number(base.inode) + ' ' + QByteArray::number(base.size)
        + ' ' + QByteArray::number(base.modificationSeconds) + ' ' + QByteArray::number(base.modificationNanoseconds);
}

std::optional<FileIdentity> parseBase(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 5)
        return std::nullopt;
    bool ok[5] = {};
    FileIdentity base{parts[0].toULongLong(&ok[0]), parts[1].toULongLong(&ok[1]), parts[2].toLongLong(&ok[2]),
                      parts[3].toLongLong(&ok[3]), parts[4].toLongLong(&ok[4])};
    if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]))
        return std::nullopt;
    return base;
}

LockState recordState(const QHash<QByteArray, QByteArray> &fields)
{
    bool validId = false;
    const qint64 processId = fields.value("pid").toLongLong(&validId);
    // An empty lock (an older version, or a crash while writing) names nobody.
    if (!validId || processId <= 0)
        return LockState::Free;
    if (fields.value("host") != thisHost())
        return LockState::HeldElsewhere;
    if (fields.value("boot") != thisBoot())
        return LockState::Free; // from before this computer last started
    const QByteArray started = fields.value("started");
    if (started.isEmpty() || processStartTime(processId) != started)
        return LockState::Free; // that process has ended
    return processId == ::getpid() ? LockState::Ours : LockState::HeldElsewhere;
}

LockState lockState(const QString &lock)
{
    return recordState(lockFields(lock));
}

// The project file of the folder, by the name its reader looks for.
QString projectFileOf(const QString &folder)
{
    return ProjectStore::projectFileURL(folder, QFileInfo(FileSystem::standardizedPath(folder)).fileName());
}

std::chrono::milliseconds timerInterval(std::chrono::nanoseconds wait)
{
    return std::chrono::ceil<std::chrono::milliseconds>(wait);
}

} // namespace

RecoveryManager::RecoveryManager(QString projectFolderURL, ProjectProvider projectProvider, Clock &clock,
                                 std::chrono::nanoseconds debounceNanoseconds,
                                 std::chrono::nanoseconds maximumLatencyNanoseconds, FileOperations &operations)
    : projectFolderURL_(std::move(projectFolderURL)), projectProvider_(std::move(projectProvider)), clock_(clock),
      debounceNanoseconds_(debounceNanoseconds), maximumLatencyNanoseconds_(maximumLatencyNanoseconds),
      operations_(operations), snapshotTask_(clock.createTimer()), maximumLatencyTask_(clock.createTimer())
{
    // The timers belong to the manager and die with it, so their callbacks
    // never outlive it.
    snapshotTask_->setCallback([this] { flushSnapshot(); });
    maximumLatencyTask_->setCallback([this] { flushSnapshot(); });
}

RecoveryManager::~RecoveryManager()
{
    snapshotTask_->stop();
    maximumLatencyTask_->stop();
    // What is on its way is written through operations that need not
    // outlive the manager.
    waitForSnapshotsInFlight();
    // The project is no longer open here; the recovery files stay as they
    // are.
    if (!sessionRecord_.isEmpty())
        (void)FileSystem::removeFile(sessionRecord_);
}

bool RecoveryManager::isSnapshotPending() const
{
    return snapshotTask_->isActive() || maximumLatencyTask_->isActive();
}

QString RecoveryManager::recoveryDirectory(const QString &projectFolder)
{
    const QString directory = FileSystem::childPath(projectFolder, QStringLiteral(".quillora"));
    if (FileSystem::itemType(directory) == ItemType::SymbolicLink)
        (void)FileSystem::removeFile(directory);
    return directory;
}

Outcome<RecoveryError> RecoveryManager::makeRecoveryDirectory()
{
    // Only the hidden folder is made, never its parents: a project folder
    // that was moved or deleted while open must not come back as a stray
    // folder holding nothing but recovery files.
    if (!FileSystem::isFolder(projectFolderURL_)) {
        AudioDebugLogger::log(QStringLiteral("RecoveryManager skipped recovery files: project folder missing folder=")
                              + QFileInfo(FileSystem::standardizedPath(projectFolderURL_)).fileName());
        return failure(RecoveryError{
            QStringLiteral("The project folder \"%1\" no longer exists.").arg(projectFolderURL_), std::nullopt});
    }
    const QString directory = recoveryDirectory(projectFolderURL_);
    if (auto made = FileSystem::createFolder(directory, false); !made)
        return failure(RecoveryError{made.error().description(), std::nullopt});
    return {};
}

QByteArray RecoveryManager::lockRecord(qint64 processId, const std::optional<FileIdentity> &base)
{
    QByteArray record = "host " + thisHost() + "\nboot " + thisBoot() + "\npid " + QByteArray::number(processId)
        + "\nstarted " + processStartTime(processId) + '\n';
    // A field of its own: readers of the lock that know only the first four
    // skip it.
    if (base)
        record += "base " + baseText(*base) + '\n';
    return record;
}

bool RecoveryManager::isRecordOfLiveProcess(const QByteArray &record)
{
    return recordState(recordFields(record.left(4096))) != LockState::Free;
}

bool RecoveryManager::isLockHeldElsewhere(const QString &location)
{
    return lockState(FileSystem::childPath(recoveryDirectory(folderOf(location)), lockName)) == LockState::HeldElsewhere;
}

bool RecoveryManager::isOpenElsewhere(const QString &location)
{
    return openSessions(location).elsewhere;
}

RecoveryManager::OpenSessions RecoveryManager::openSessions(const QString &location)
{
    const QString directory = recoveryDirectory(folderOf(location));
    OpenSessions sessions;
    const auto count = [&sessions](LockState state) {
        sessions.inThisProcess = sessions.inThisProcess || state == LockState::Ours;
        sessions.elsewhere = sessions.elsewhere || state == LockState::HeldElsewhere;
    };
    const LockState lock = lockState(FileSystem::childPath(directory, lockName));
    count(lock);
    // A live holder's snapshot is removed when it saves.
    sessions.unsavedChanges =
        lock != LockState::Free && FileSystem::exists(FileSystem::childPath(directory, snapshotName));
    const auto names = FileSystem::folderEntries(directory);
    if (!names)
        return sessions;
    for (const QString &name : *names) {
        if (!name.startsWith(sessionPrefix))
            continue;
        const QString record = FileSystem::childPath(directory, name);
        const LockState state = lockState(record);
        // Of a process that ended without closing the project.
        if (state == LockState::Free && FileSystem::itemType(record) == ItemType::RegularFile)
            (void)FileSystem::removeFile(record);
        count(state);
    }
    return sessions;
}

bool RecoveryManager::snapshotBaseChanged(const QString &location)
{
    const QString folder = folderOf(location);
    const std::optional<FileIdentity> base =
        parseBase(lockFields(FileSystem::childPath(recoveryDirectory(folder), lockName)).value("base"));
    if (!base)
        return false;
    const auto current = FileSystem::fileIdentity(projectFileOf(folder));
    if (!current)
        return false;
    // A copy of the folder made with its times kept (cp -a, a move to
    // another disk) holds the same file under another device and inode; a
    // save, by anyone, writes a new file with a time of its own.
    return current->size != base->size || current->modificationSeconds != base->modificationSeconds
        || current->modificationNanoseconds != base->modificationNanoseconds;
}

bool RecoveryManager::changesKeptOnClosing(const QString &location)
{
    return lockFields(FileSystem::childPath(recoveryDirectory(folderOf(location)), lockName)).value("kept") == "1";
}

void RecoveryManager::writeSessionRecord()
{
    if (!sessionRecord_.isEmpty() && FileSystem::itemType(sessionRecord_) == ItemType::RegularFile)
        return;
    const QString record = FileSystem::childPath(recoveryDirectory(projectFolderURL_), sessionPrefix + uuidText(QUuid::createUuid()));
    if (writeFileDurably(record, lockRecord(::getpid())))
        sessionRecord_ = record;
}

Result<RecoveryManager::Protection, RecoveryError> RecoveryManager::ensureLockFile()
{
    if (auto made = makeRecoveryDirectory(); !made)
        return failure(made.error());
    const QString directory = recoveryDirectory(projectFolderURL_);
    const QString lock = FileSystem::childPath(directory, lockName);
    switch (lockState(lock)) {
    case LockState::Ours:
        return Protection::Covered;
    case LockState::HeldElsewhere:
        if (!toldHeldElsewhere_) {
            toldHeldElsewhere_ = true;
            StandardOutput::printLine(QStringLiteral("[RecoveryManager] Recovery lock held by another process: ")
                                      + projectFolderURL_);
        }
        return Protection::HeldElsewhere;
    case LockState::Free:
        break;
    }
    // The unsaved work of a process that ended is nobody's to overwrite:
    // it waits for the next opening to offer it.
    if (!adoptAbandonedSnapshot_ && recoverableSnapshotURL(projectFolderURL_, false))
        return Protection::AbandonedSnapshotWaits;
    toldHeldElsewhere_ = false;
    const QString temporary = FileSystem::childPath(directory, lockName + u'.' + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp"));
    const std::optional<FileIdentity> base = projectFileBase ? projectFileBase() : std::nullopt;
    // Through the system's own calls: the injected operations are the
    // snapshot's.
    if (auto written = writeFileDurablyVia(temporary, lock, lockRecord(::getpid(), base)); !written)
        return failure(RecoveryError{written.error().description(), std::nullopt});
    adoptAbandonedSnapshot_ = false;
    return Protection::Covered;
}

void RecoveryManager::beginSession()
{
    if (auto ensured = ensureLockFile(); !ensured)
        StandardOutput::printLine(QStringLiteral("[RecoveryManager] Failed to create recovery lock: ")
                                  + ensured.error().description());
    if (FileSystem::isFolder(projectFolderURL_))
        writeSessionRecord();
}

void RecoveryManager::takeOverAbandonedSnapshot()
{
    adoptAbandonedSnapshot_ = true;
    beginSession();
}

void RecoveryManager::setUnprotectedReason(const std::optional<QString> &reason)
{
    if (reason == unprotectedReason_)
        return;
    unprotectedReason_ = reason;
    if (protectionChanged)
        protectionChanged();
}

namespace {

QString unprotectedText(const char *text)
{
    return QCoreApplication::translate("RecoveryManager", text);
}

} // namespace

void RecoveryManager::scheduleSnapshot()
{
    if (!projectProvider_ || !projectProvider_())
        return;
    beginSession();
    if (!firstPendingSnapshotDate_) {
        firstPendingSnapshotDate_ = clock_.now();
        scheduleMaximumLatencyFlush();
    }
    snapshotTask_->start(timerInterval(debounceNanoseconds_));
}

void RecoveryManager::scheduleMaximumLatencyFlush()
{
    maximumLatencyTask_->start(timerInterval(maximumLatencyNanoseconds_));
}

void RecoveryManager::flushSnapshot()
{
    snapshotTask_->stop();
    maximumLatencyTask_->stop();
    firstPendingSnapshotDate_.reset();
    waitForSnapshotsInFlight();
    writeCurrentSnapshot();
}

QString RecoveryManager::writeFailureReason(const RecoveryError &error)
{
    return error.userReason.value_or(
        unprotectedText("Quillora couldn't write a recovery copy of them: %1").arg(error.description()));
}

void RecoveryManager::writeCurrentSnapshot()
{
    if (!projectProvider_)
        return;
    const std::optional<Project> project = projectProvider_();
    if (!project)
        return;
    ++snapshotWrites_;
    if (auto written = writeSnapshot(*project); !written) {
        StandardOutput::printLine(QStringLiteral("[RecoveryManager] Failed to write recovery snapshot: ")
                                  + written.error().description());
        setUnprotectedReason(writeFailureReason(written.error()));
        return;
    }
    setUnprotectedReason(std::nullopt);
}

namespace {

// Why a snapshot beside the lock found cannot be written; none when it can.
std::optional<RecoveryError> protectionFailure(bool heldElsewhere, bool abandonedSnapshotWaits)
{
    // The snapshot beside another process's lock is that process's, and one
    // an ended process left waits to be offered.
    if (heldElsewhere)
        return RecoveryError{
            QStringLiteral("the project is open in another process, which keeps its recovery files"),
            unprotectedText("Another Quillora has this project open and keeps its recovery copy.")};
    if (abandonedSnapshotWaits)
        return RecoveryError{
            QStringLiteral("a snapshot of an earlier session waits to be offered"),
            unprotectedText("Unsaved changes that Quillora kept when it last ended unexpectedly wait to be offered "
                            "the next time this project is opened, and this window's changes can't replace them.")};
    return std::nullopt;
}

// Encodes the project and writes it as the snapshot through `temporary`,
// which carries a name removeRecoveryArtifacts knows, so that one left by a
// crash mid-write is cleaned up with the rest.
Outcome<RecoveryError> writeSnapshotFile(const Project &project, const QString &temporary, const QString &snapshot,
                                         FileOperations &operations)
{
    const auto bytes = ProjectStore::encodeForWriting(project);
    if (!bytes)
        return failure(RecoveryError{bytes.error().description(), std::nullopt});
    if (auto written = writeFileDurablyVia(temporary, snapshot, *bytes, operations); !written)
        return failure(RecoveryError{written.error().description(), std::nullopt});
    return {};
}

} // namespace

Outcome<RecoveryError> RecoveryManager::writeSnapshot(const Project &project)
{
    const auto protection = ensureLockFile();
    if (!protection)
        return failure(protection.error());
    if (auto refused = protectionFailure(*protection == Protection::HeldElsewhere,
                                         *protection == Protection::AbandonedSnapshotWaits))
        return failure(*refused);
    const QString directory = recoveryDirectory(projectFolderURL_);
    const QString temporary =
        FileSystem::childPath(directory, temporaryPrefix + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp"));
    if (auto written = writeSnapshotFile(project, temporary, FileSystem::childPath(directory, snapshotName), operations_);
        !written)
        return failure(written.error());
    if (didWriteSnapshot)
        didWriteSnapshot();
    return {};
}

void RecoveryManager::flushSnapshotInBackground(std::function<void(bool written)> written)
{
    snapshotTask_->stop();
    maximumLatencyTask_->stop();
    firstPendingSnapshotDate_.reset();
    const std::optional<Project> project = projectProvider_ ? projectProvider_() : std::nullopt;
    if (!project) {
        if (written)
            written(false);
        return;
    }
    const quint64 write = ++snapshotWrites_;
    const auto failed = [this, &written](const RecoveryError &error) {
        StandardOutput::printLine(QStringLiteral("[RecoveryManager] Failed to write recovery snapshot: ")
                                  + error.description());
        setUnprotectedReason(writeFailureReason(error));
        if (written)
            written(false);
    };
    const auto protection = ensureLockFile();
    if (!protection)
        return failed(protection.error());
    if (auto refused = protectionFailure(*protection == Protection::HeldElsewhere,
                                         *protection == Protection::AbandonedSnapshotWaits))
        return failed(*refused);
    const QString directory = recoveryDirectory(projectFolderURL_);
    const QString temporary =
        FileSystem::childPath(directory, temporaryPrefix + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp"));
    if (!replies_)
        replies_ = std::make_unique<QObject>();
    ++snapshotsInFlight_;
    diskLane_->post(
        replies_.get(),
        [project = *project, temporary, snapshot = FileSystem::childPath(directory, snapshotName),
         operations = &operations_]() -> std::optional<RecoveryError> {
            if (auto done = writeSnapshotFile(project, temporary, snapshot, *operations); !done)
                return done.error();
            return std::nullopt;
        },
        [this, write, written = std::move(written)](const std::optional<RecoveryError> &error) {
            --snapshotsInFlight_;
            // A snapshot written since says more about the protection.
            if (write == snapshotWrites_) {
                if (error) {
                    StandardOutput::printLine(QStringLiteral("[RecoveryManager] Failed to write recovery snapshot: ")
                                              + error->description());
                    setUnprotectedReason(writeFailureReason(*error));
                } else {
                    setUnprotectedReason(std::nullopt);
                }
            }
            if (written)
                written(!error);
        });
}

void RecoveryManager::waitForSnapshotsInFlight()
{
    // Only its own lane: another window's work (a large take flushed) never
    // holds this one up.
    if (snapshotsInFlight_ > 0)
        diskLane_->drain();
}

void RecoveryManager::setDiskLane(std::shared_ptr<OrderedDiskWork::Lane> lane)
{
    if (lane == diskLane_)
        return;
    // Snapshots under way land before anything posted to the new lane.
    waitForSnapshotsInFlight();
    diskLane_ = std::move(lane);
}

void RecoveryManager::finish()
{
    snapshotTask_->stop();
    maximumLatencyTask_->stop();
    firstPendingSnapshotDate_.reset();
    waitForSnapshotsInFlight();
    // Only this manager's own files: a lock of another process, or one an
    // ended process left with its snapshot, is not ours to end.
    if (lockState(FileSystem::childPath(recoveryDirectory(projectFolderURL_), lockName)) != LockState::Ours)
        return;
    removeRecoveryArtifacts(projectFolderURL_);
}

void RecoveryManager::leaveForNextOpening()
{
    snapshotTask_->stop();
    maximumLatencyTask_->stop();
    firstPendingSnapshotDate_.reset();
    // A snapshot on its way lands before the lock says what it keeps.
    waitForSnapshotsInFlight();
    const QString lock = FileSystem::childPath(recoveryDirectory(projectFolderURL_), lockName);
    const QHash<QByteArray, QByteArray> fields = lockFields(lock);
    if (recordState(fields) != LockState::Ours)
        return;
    // Naming no process (as an empty lock does), over the bytes already
    // there: nothing needs room that the disk may not have.
    QByteArray record = "pid 0\nkept 1\n";
    if (fields.contains("base"))
        record += "base " + fields.value("base") + '\n';
    QFile file(lock);
    if (!file.open(QIODevice::ReadWrite) || file.write(record) != record.size() || !file.resize(record.size()))
        AudioDebugLogger::log(QStringLiteral("RecoveryManager ERROR: recovery lock not left for the next opening"));
}

void RecoveryManager::removeRecoveryArtifacts(const QString &location)
{
    const QString folder = folderOf(location);
    const QString directory = recoveryDirectory(folder);
    if (lockState(FileSystem::childPath(directory, lockName)) == LockState::HeldElsewhere)
        return;
    // Without its project file the snapshot may be the only copy.
    if (FileSystem::isFolder(folder) && !FileSystem::exists(projectFileOf(folder)))
        return;
    (void)FileSystem::removeFile(FileSystem::childPath(directory, snapshotName));
    (void)FileSystem::removeFile(FileSystem::childPath(directory, lockName));
    const auto names = FileSystem::folderEntries(directory);
    if (!names)
        return;
    for (const QString &name : *names) {
        if ((name.startsWith(temporaryPrefix) || name.startsWith(lockName + u'.'))
            && FileSystem::pathExtension(name) == u"tmp")
            (void)FileSystem::removeFile(FileSystem::childPath(directory, name));
    }
}

std::optional<timespec> RecoveryManager::modificationDate(const QString &path)
{
    return FileSystem::modificationTime(path);
}

std::optional<QString> RecoveryManager::recoverableSnapshotURL(const QString &location, bool projectFileUnreadable)
{
    const QString folder = folderOf(location);
    const QString directory = recoveryDirectory(folder);
    const QString lock = FileSystem::childPath(directory, lockName);
    // A lock held by a live process is no crash: that process is at work.
    if (!FileSystem::exists(lock) || lockState(lock) == LockState::HeldElsewhere)
        return std::nullopt;
    const QString snapshot = FileSystem::childPath(directory, snapshotName);
    if (!FileSystem::exists(snapshot))
        return std::nullopt;
    const QString projectFile = projectFileOf(folder);
    if (!FileSystem::exists(projectFile) || projectFileUnreadable)
        return snapshot;
    // Saved again since the snapshot's session read it (by another process
    // or program): the snapshot holds changes that file never had.
    if (snapshotBaseChanged(folder))
        return snapshot;
    const auto snapshotDate = modificationDate(snapshot);
    const auto projectDate = modificationDate(projectFile);
    if (!snapshotDate || !projectDate)
        return std::nullopt;
    const bool newer = snapshotDate->tv_sec != projectDate->tv_sec ? snapshotDate->tv_sec > projectDate->tv_sec
                                                                   : snapshotDate->tv_nsec > projectDate->tv_nsec;
    return newer ? std::optional<QString>(snapshot) : std::nullopt;
}

} // namespace quillora
