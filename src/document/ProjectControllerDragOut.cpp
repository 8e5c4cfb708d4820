// Joined audio prepared for dragging out, and the copies handed to a drag.

#include "document/ProjectController.h"

#include "model/SafeFileName.h"
#include "platform/system/Background.h"
#include "platform/files/FileCopier.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/files/TemporaryLeftovers.h"
#include "platform/formats/UuidText.h"

#include <QFile>
#include <QSet>

#include <cstdio>

namespace quillora {

// One background join for the drag-out. The file it made waits here between
// the pool thread and its delivery, so that a controller destroyed in
// between (whose delivery then never runs) still has it deleted.
struct ProjectController::StitchedDragJob {
    std::mutex mutex;
    bool ownerGone = false;
    std::optional<QString> undelivered;
};

QString ProjectDragOutFiles::dragCacheKey(const QStringList &urls)
{
    return urls.join(u'\n');
}

void ProjectController::prepareStitchedDrag(const QStringList &urls)
{
    const QString key = dragCacheKey(urls);
    if (key == stitchedDragCacheKey_) {
        if (stitchedDragTask_)
            return;
        if (stitchedDragCacheURL_ && FileSystem::exists(*stitchedDragCacheURL_))
            return;
    }
    stitchedDragCacheKey_ = key;
    removeStitchedDragFile();
    // A superseded join runs to its end; its file is deleted on delivery.
    stitchedDragTask_ = std::make_shared<StitchedDragJob>();
    const std::shared_ptr<StitchedDragJob> job = stitchedDragTask_;
    runInBackground(
        this, BackgroundPriority::UserInitiated,
        [urls, job]() -> std::optional<QString> {
            const auto joined = concatenateAudio(urls, true);
            if (!joined)
                return std::nullopt;
            std::lock_guard lock(job->mutex);
            if (job->ownerGone) {
                (void)FileSystem::removeFile(*joined);
                return std::nullopt;
            }
            job->undelivered = *joined;
            return *joined;
        },
        [this, job](std::optional<QString> file) { finishStitchedDrag(job, file); });
}

void ProjectController::finishStitchedDrag(const std::shared_ptr<StitchedDragJob> &job,
                                           const std::optional<QString> &file)
{
    {
        std::lock_guard lock(job->mutex);
        job->undelivered.reset();
    }
    if (job != stitchedDragTask_) {
        // Superseded by a preparation of another list (or of the same list
        // again): only the newest join counts.
        if (file)
            (void)FileSystem::removeFile(*file);
        return;
    }
    stitchedDragTask_.reset();
    stitchedDragCacheURL_ = file;
    emit stitchedDragPrepared();
}

std::optional<QString> ProjectController::dragURLs(const QStringList &urls) const
{
    if (stitchedDragCacheKey_ && *stitchedDragCacheKey_ == dragCacheKey(urls) && stitchedDragCacheURL_
        && FileSystem::exists(*stitchedDragCacheURL_))
        return stitchedDragCacheURL_;
    return std::nullopt;
}

void ProjectController::removeStitchedDragFile()
{
    if (stitchedDragCacheURL_)
        (void)FileSystem::removeFile(*stitchedDragCacheURL_);
    stitchedDragCacheURL_.reset();
}

// At release: the prepared file goes, and so does one a join still running
// (or finished but not yet delivered) makes.
void ProjectController::releaseStitchedDrag()
{
    removeStitchedDragFile();
    if (stitchedDragTask_) {
        std::lock_guard lock(stitchedDragTask_->mutex);
        stitchedDragTask_->ownerGone = true;
        if (stitchedDragTask_->undelivered)
            (void)FileSystem::removeFile(*stitchedDragTask_->undelivered);
        stitchedDragTask_->undelivered.reset();
    }
}

QString ProjectDragOutFiles::dragFolder()
{
    const auto temporary = StandardLocations::privateTemporaryFolder();
    return temporary ? *temporary + QStringLiteral("/QuilloraDrag") : QString();
}

QStringList ProjectDragOutFiles::copyIntoDragFolder(const QList<DragOutItem> &items)
{
    // One folder whose copies are replaced by name, so that dragging the
    // same audio again costs no more room.
    const QString folder = dragFolder();
    const auto dropTaken = [&items] {
        for (const DragOutItem &item : items)
            if (item.takeSource)
                (void)FileSystem::removeFile(item.source);
    };
    if (folder.isEmpty() || items.isEmpty() || !FileSystem::createFolder(folder, true)) {
        dropTaken();
        return {};
    }
    FileCopier copier;
    QStringList copies;
    QSet<QString> used;
    for (const DragOutItem &item : items) {
        QString name = safeFileName(item.fileName);
        if (name.isEmpty())
            name = QStringLiteral("audio.wav");
        const QString stem = FileSystem::lastComponentWithoutExtension(name);
        const QString extension = FileSystem::pathExtension(name);
        for (int counter = 2; used.contains(name.toLower()); ++counter)
            name = stem + u' ' + QString::number(counter) + (extension.isEmpty() ? QString() : u'.' + extension);
        used.insert(name.toLower());
        // Made under a name of this process, then renamed over an earlier
        // copy of the same name: a drop target still reading that one keeps
        // it whole, and a copy that failed never leaves a stale file to
        // offer. No flush to disk: a drag copy only has to outlive the drop.
        const QString destination = folder + u'/' + name;
        const QString partial = folder + QStringLiteral("/.") + name
            + QString::fromLatin1(TemporaryLeftovers::temporaryFileSuffix());
        const bool made = (item.takeSource
                           && ::rename(QFile::encodeName(item.source).constData(),
                                       QFile::encodeName(partial).constData()) == 0)
            || bool(copier.copyFile(item.source, partial));
        if (made && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) == 0)
            copies.append(destination);
        else
            (void)FileSystem::removeFile(partial);
    }
    dropTaken();
    return copies;
}

} // namespace quillora
