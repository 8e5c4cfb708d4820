#pragma once

#include "platform/Result.h"

#include <QString>

namespace quillora {

struct LocationError {
    QString path;
    QString reason;
    QString description() const;
};

// The folders Quillora keeps its own files in.
namespace StandardLocations {

// "Quillora" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache):
// working files that can be recreated. Not created here.
QString cachesFolder();

// Marks the caches folder in use by this process for as long as it runs
// (creating the folder when missing): every process that makes working
// files there does so first, so that a launch can tell whether the folder
// is its own alone. Another session of the same user may run Quillora too.
void markCachesFolderInUse();
// Whether no other running process has the caches folder in use: then every
// working file of ours that nothing names is left over, whatever its age.
// Marks it in use by this process as well.
bool isCachesFolderOnlyOurs();

// "Quillora" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share):
// files the application keeps for the user, such as custom tags. Not created
// here.
QString applicationDataFolder();

// A folder only this user can enter, for temporary files: "quillora-<uid>" in
// the system's temporary folder, created with mode 0700. An existing folder of
// that name is used only when it is a real folder (not a link) owned by this
// user with no access for anyone else; otherwise a fresh private folder is
// made for this process.
Result<QString, LocationError> privateTemporaryFolder();

} // namespace StandardLocations

} // namespace quillora
