#pragma once

#include "daw/DAWSpotTypes.h"
#include "platform/Result.h"

#include <QList>
#include <QString>

#include <chrono>

namespace quillora {

class Clock;

// Places audio files on the Logic Pro timeline. Each file is first copied,
// under a name made from its region name, into a folder of its own
// (".Quillora_Spot/<time>-XXXXXX/" in the private temporary folder, <time>
// being the staging time in seconds since 1970), and Logic Pro is sent one
// event (class 'aUeV', id 'Spt2') naming that copy, the region name and the
// start position; the send does not wait for Logic Pro. GUI thread only.
//
// Logic Pro reads the copy after the send has returned, so a copy is never
// removed by the next spot: a later staging removes only the folders of
// copies staged more than `stagedCopyLifetime` ago, and only folders it
// made itself.
class LogicProSpotter {
public:
    static constexpr std::chrono::hours stagedCopyLifetime{24};

    explicit LogicProSpotter(Clock &clock);

    // Set once the system allowed this sender to automate Logic Pro; never
    // cleared for the life of the sender.
    bool isAuthorized() const { return isAuthorized_; }

    // Places the files one after the other, the first at position 0. The
    // first failure ends the list; what was already sent stays.
    Outcome<SpotFailure> spot(const QList<DAWSpotItem> &items);

    // Places one file at a start position in frames (clamped to 32 bits).
    // Fails with a SpotError, or with the file system's error when the copy
    // cannot be made.
    Outcome<SpotFailure> spot(const QString &filePath, const QString &regionName, qint64 startPosition);

    // Asks the system for permission to automate Logic Pro, unless it was
    // granted before.
    Outcome<SpotError> ensureAutomationPermission();

    // Copies the file into a new staging folder under the cleaned region
    // name; the path of the copy.
    Result<QString, SpotFailure> stageSpotFile(const QString &filePath, const QString &regionName);

private:
    // The folder that holds the staging folders.
    static Result<QString, SpotFailure> stagingRoot();
    Outcome<SpotError> sendSpotEvent(const QString &stagedPath, const QString &regionName, qint32 startPosition);
    void removeExpiredStagingFolders(const QString &root) const;

    Clock &clock_;
    bool isAuthorized_ = false;
};

// The region name made fit for a file name: white space and line breaks
// trimmed from both ends, then / \ : ? " < > | * and control characters
// removed wherever they are, then the first 100 characters kept. May be
// empty.
QString sanitizedSpotFileName(const QString &regionName);

// The first free path in `folder` for "<base>.<extension>", then
// "<base> 2.<extension>", "<base> 3.<extension>" and so on. The base is cut
// (at a character boundary) so that the whole name fits the 255 bytes a
// file name may take.
QString uniqueSpotFilePath(const QString &folder, const QString &baseName, const QString &pathExtension);

} // namespace quillora
