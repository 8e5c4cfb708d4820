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

} // namespace TemporaryLeftovers

} // namespace quillora
