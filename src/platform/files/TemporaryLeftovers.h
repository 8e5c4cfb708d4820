#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quillora {

// The names our own temporary items carry, and their removal once the
// process that made them is gone (a crash, a kill). Only items of exactly
// these forms are ever removed, never anything else in the folder:
// - ".<name>.tmp-<pid>-<hex>": a file being written durably beside <name>;
// - ".<name>.saveas-<pid>-<hex>": a Save As copy being assembled beside its
//   destination <name>.
// - "<prefix>-<pid>-XXXXXX": a private temporary folder of one process
//   (made when the shared name is unsafe to use).
// The process id tells whether the maker still runs (an item of a running
// process, this one included, stays). Items of the older forms without a
// process id (".tmp-<hex>", ".saveas-<hex>") count as abandoned once they
// have not changed for an hour.
namespace TemporaryLeftovers {

// Asks whether a process runs, as kill(pid, 0) does: answers 0, or the
// error (ESRCH: no such process; EPERM: it runs, as another user). Only
// ESRCH makes an item abandoned. Tests put their own answer in place;
// nullptr puts kill(pid, 0) back.
using ProcessProbe = int (*)(qint64 processId);
void setProcessProbe(ProcessProbe probe);

// ".tmp-<pid>-<random hex>", to follow "." and the target's name.
QByteArray temporaryFileSuffix();
// ".saveas-<pid>-<random hex>", to follow "." and the destination's name.
QString saveAsStagingSuffix();

bool isTemporaryFileName(const QString &name);

// Removes the abandoned temporary files (regular files only) directly in
// the folder; answers how many went.
int removeAbandonedTemporaryFiles(const QString &folder);
// Removes the abandoned Save As copies (real folders, never through a link)
// directly in the folder; with `destinationName`, only those made for it.
int removeAbandonedSaveAsStagings(const QString &folder, const QString &destinationName = {});
// Removes the abandoned private folders "<prefix>-<pid>-XXXXXX" in `parent`
// that belong to this user (real folders, never through a link).
int removeAbandonedProcessFolders(const QString &parent, const QString &prefix);

// Save As copies are assembled beside destinations anywhere, so each one is
// noted in `registry` (a folder of our own) while it exists: a process
// killed meanwhile leaves the note, and the next launch removes the copy it
// names. Answers the note, for forgetSaveAsStaging; none when it could not
// be written (the copy then goes unnoted).
std::optional<QString> noteSaveAsStaging(const QString &registry, const QString &staging);
// Removes the note once nothing is left at the copy's name; while something
// is (a copy that could not be removed, or what it replaced), the note stays
// for a later launch to clean up.
void forgetSaveAsStaging(const std::optional<QString> &note, const QString &staging);
// Removes the Save As copies noted by processes that have ended, each
// through `removeFolder` (the file system's removal when empty), and the
// notes of those that are gone; only a real folder named as a copy of that
// very process goes.
int removeNotedSaveAsStagings(const QString &registry,
                              const std::function<bool(const QString &)> &removeFolder = {});

// A QLockFile that a killed process left (QSettings guards its writes with
// one beside the settings file). Qt holds an flock on a lock file for as
// long as it holds the lock, so one that nobody holds is abandoned; Qt itself
// would take it for live until it is 30 s old when it holds no process id
// (a kill between creating and writing it), and keep its writer waiting
// that long. Removes such a file, looked at twice a moment apart (a live
// maker may be between creating the file and taking the flock); a file
// that is held or changes between the looks stays. Answers whether it went.
bool removeAbandonedLockFile(const QString &lockFile);
// The wait between those two looks. Tests put their own step in place (a
// maker acting meanwhile); nullptr puts the short sleep back.
using LockFileLookPause = void (*)();
void setLockFileLookPause(LockFileLookPause pause);

} // namespace TemporaryLeftovers

} // namespace quillora
