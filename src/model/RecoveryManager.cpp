#include "model/RecoveryManager.h"

#include "model/ProjectJson.h"
#include "model/ProjectStore.h"
#include "platform/AudioDebugLogger.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/StandardOutput.h"
#include "platform/UuidText.h"

#include <QFileInfo>

namespace quillora {

namespace {

const QString lockName = QStringLiteral("recovery.lock");
const QString snapshotName = QStringLiteral("recovery.snapshot");
const QString temporaryPrefix = QStringLiteral("recovery.snapshot.");

QString child(const QString &folder, const QString &name)
{
    return FileSystem::standardizedPath(folder) + u'/' + name;
}

QString folderOf(const QString &location)
{
    return ProjectStore::projectFolderURL(location).value_or(location);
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
}

bool RecoveryManager::isSnapshotPending() const
{
    return snapshotTask_->isActive() || maximumLatencyTask_->isActive();
}

QString RecoveryManager::recoveryDirectory(const QString &projectFolder)
{
    const QString directory = child(projectFolder, QStringLiteral(".quillora"));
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
            QStringLiteral("The project folder \"%1\" no longer exists.").arg(projectFolderURL_)});
    }
    const QString directory = recoveryDirectory(projectFolderURL_);
    if (auto made = FileSystem::createFolder(directory, false); !made)
        return failure(RecoveryError{made.error().description()});
    return {};
}

Outcome<RecoveryError> RecoveryManager::ensureLockFile()
{
    if (auto made = makeRecoveryDirectory(); !made)
        return made;
    const QString lock = child(recoveryDirectory(projectFolderURL_), lockName);
    if (FileSystem::itemType(lock) == ItemType::Missing)
        (void)FileSystem::createEmptyFile(lock, false);
    return {};
}

void RecoveryManager::beginSession()
{
    if (auto ensured = ensureLockFile(); !ensured)
        StandardOutput::printLine(QStringLiteral("[RecoveryManager] Failed to create recovery lock: ")
                                  + ensured.error().description());
}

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
    writeCurrentSnapshot();
}

void RecoveryManager::writeCurrentSnapshot()
{
    if (!projectProvider_)
        return;
    const std::optional<Project> project = projectProvider_();
    if (!project)
        return;
    if (auto written = writeSnapshot(*project); !written)
        StandardOutput::printLine(QStringLiteral("[RecoveryManager] Failed to write recovery snapshot: ")
                                  + written.error().description());
}

Outcome<RecoveryError> RecoveryManager::writeSnapshot(const Project &project)
{
    if (auto made = makeRecoveryDirectory(); !made)
        return made;
    const QString directory = recoveryDirectory(projectFolderURL_);
    const auto bytes = encodeProject(project);
    if (!bytes)
        return failure(RecoveryError{bytes.error().description()});
    // The temporary file carries a name removeRecoveryArtifacts knows, so one
    // left by a crash mid-write is cleaned up with the rest.
    const QString temporary = child(directory, temporaryPrefix + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp"));
    if (auto written = writeFileDurablyVia(temporary, child(directory, snapshotName), *bytes, operations_); !written)
        return failure(RecoveryError{written.error().description()});
    if (didWriteSnapshot)
        didWriteSnapshot();
    return {};
}

void RecoveryManager::finish()
{
    snapshotTask_->stop();
    maximumLatencyTask_->stop();
    firstPendingSnapshotDate_.reset();
    removeRecoveryArtifacts(projectFolderURL_);
}

void RecoveryManager::removeRecoveryArtifacts(const QString &location)
{
    const QString directory = recoveryDirectory(folderOf(location));
    (void)FileSystem::removeFile(child(directory, snapshotName));
    (void)FileSystem::removeFile(child(directory, lockName));
    const auto names = FileSystem::folderEntries(directory);
    if (!names)
        return;
    for (const QString &name : *names) {
        if (name.startsWith(temporaryPrefix) && FileSystem::pathExtension(name) == u"tmp")
            (void)FileSystem::removeFile(child(directory, name));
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
    if (!FileSystem::exists(child(directory, lockName)))
        return std::nullopt;
    const QString snapshot = child(directory, snapshotName);
    if (!FileSystem::exists(snapshot))
        return std::nullopt;
    const QString projectFile = ProjectStore::projectFileURL(folder, QFileInfo(FileSystem::standardizedPath(folder)).fileName());
    if (!FileSystem::exists(projectFile) || projectFileUnreadable)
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
