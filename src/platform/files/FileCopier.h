#pragma once

#include "platform/files/FileOperations.h"
#include "platform/Result.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace quillora {

// Why a copy stopped. `sourceFolder` and `destinationFolder` are the two
// folders being copied when it happened (for a single file: the file and its
// target); `item` is the entry concerned.
struct FileCopyError {
    enum class Kind {
        SymbolicLink,   // a link in the tree: never followed, never copied
        NotRegularFile, // a FIFO, socket or device: never opened for reading
        System,         // a call failed (errorCode)
    };
    Kind kind = Kind::System;
    QString item;
    QString sourceFolder;
    QString destinationFolder;
    int errorCode = 0;

    // The platform's own words, naming the item.
    QString description() const;
};

// Copies folders and files for a copy that must be complete before it is
// used (Save As assembles a project folder this way):
// - a folder tree is walked through open folders (openat with O_NOFOLLOW),
//   so no link is ever followed, not even one swapped in during the copy;
//   a link anywhere stops the copy, and so does anything that is neither a
//   folder nor a regular file (a FIFO would otherwise block the reading);
// - file content is shared with the source where the file system can
//   (FICLONE: a reflink, no data moved), else moves in the kernel
//   (copy_file_range), else in 1 MiB blocks, through the given
//   FileOperations (so tests can make a write fail part way);
// - the files of one folder are copied by several threads at once where
//   the storage gains from it (not on a rotating disk), and by one thread
//   through any FileOperations but the system's (whose calls are counted
//   and scripted in order);
// - writing back to disk starts as soon as a file is copied, and flush()
//   waits until every file and folder written is on disk (one syncfs per
//   file system written to).
// Names are copied as the file system lists them: one path component each,
// whatever characters it holds. Not thread-safe; one copier per job.
class FileCopier {
public:
    // `parallelCopies`: how many files of a folder are copied at once; 0
    // chooses from the destination's storage.
    explicit FileCopier(FileOperations &operations = FileOperations::system(), int parallelCopies = 0);

    // Copies the content of the folder `source` into `destination` (created
    // with its missing parents; existing files of the same names are
    // replaced). When both name the same folder, nothing happens.
    Outcome<FileCopyError> copyFolder(const QString &source, const QString &destination);
    // Copies one regular file (a final link is refused) over `target`.
    Outcome<FileCopyError> copyFile(const QString &source, const QString &target);
    // Forces everything copied so far to disk, file contents and the folders
    // that name them alike, and whatever else was written to the file
    // systems of `alsoFolders`.
    Outcome<FileCopyError> flush(const QStringList &alsoFolders = {});
    // Items (files or folders, at any level) whose names this answers true
    // for are left out of copyFolder.
    void setSkippedNames(std::function<bool(const QString &name)> skipped) { skipped_ = std::move(skipped); }

private:
    struct FileJob {
        QByteArray name;
        QString source;
        QString target;
        unsigned mode;
    };
    Outcome<FileCopyError> copyLevel(int sourceFd, const QString &source, const QString &destination);
    Outcome<FileCopyError> copyFiles(int sourceFd, const QList<FileJob> &jobs);
    Outcome<FileCopyError> copyOpenFile(int in, const QString &source, const QString &target, unsigned mode);
    Outcome<FileCopyError> copyContent(int in, const QString &target, unsigned mode);
    int parallelCopiesInto(const QString &folder);

    FileOperations &operations_;
    std::function<bool(const QString &name)> skipped_;
    int parallelCopies_;
    std::optional<int> chosenParallelCopies_;
    std::atomic<bool> mayClone_;
    std::mutex writtenMutex_; // guards writtenFiles_ while files are copied at once
    QStringList writtenFiles_;
    QStringList writtenFolders_;
};

} // namespace quillora
