#include "tags/CustomTagFileWatcher.h"

#include "tags/CustomTagStore.h"

#include <QCoreApplication>

#include <utility>

namespace quillora {

namespace {

std::optional<FileIdentity> identityOf(const QString &file)
{
    const auto identity = FileSystem::fileIdentity(file);
    return identity ? std::optional<FileIdentity>(*identity) : std::nullopt;
}

} // namespace

CustomTagFileWatcher::CustomTagFileWatcher()
{
    // A change written by replacing the file shows in its folder; one
    // written in place (an editor) in the file itself.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CustomTagFileWatcher::examine);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &CustomTagFileWatcher::examine);
}

CustomTagFileWatcher &CustomTagFileWatcher::shared()
{
    // Goes with the application object, which its watcher needs.
    static CustomTagFileWatcher *instance = nullptr;
    if (!instance) {
        instance = new CustomTagFileWatcher;
        qAddPostRoutine([] { delete std::exchange(instance, nullptr); });
    }
    return *instance;
}

void CustomTagFileWatcher::watch()
{
    const QString file = CustomTagStore::fileURL();
    if (file == file_)
        return;
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    file_ = file;
    seen_ = identityOf(file_);
    watchPaths();
}

void CustomTagFileWatcher::watchPaths()
{
    const QString folder = FileSystem::parentFolder(file_);
    if (!watcher_.directories().contains(folder))
        watcher_.addPath(folder);
    // A file replaced by a rename is a new file: watched anew.
    if (!watcher_.files().contains(file_) && FileSystem::itemType(file_) != ItemType::Missing)
        watcher_.addPath(file_);
}

void CustomTagFileWatcher::noteWritten()
{
    watch();
    seen_ = identityOf(file_);
    watchPaths();
    emit changed();
}

void CustomTagFileWatcher::examine()
{
    if (file_.isEmpty())
        return;
    watchPaths();
    const std::optional<FileIdentity> now = identityOf(file_);
    if (now == seen_)
        return;
    seen_ = now;
    emit changed();
}

} // namespace quillora
