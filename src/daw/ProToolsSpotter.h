#pragma once

#include "daw/DAWSpotTypes.h"
#include "platform/Result.h"

#include <QList>
#include <QString>

namespace quillora {

// Places audio files on the Pro Tools timeline as named regions: one event
// per file (class 'Sd2a', id 'SRgn') that names the file by a file
// reference, gives the region's extent in frames, its name and its start
// position, and waits up to 2 seconds for Pro Tools' reply. GUI thread only;
// every send blocks it until Pro Tools replies or the time runs out.
class ProToolsSpotter {
public:
    // Set once the system allowed this sender to automate Pro Tools; never
    // cleared for the life of the sender.
    bool isAuthorized() const { return isAuthorized_; }

    // Places the files one after the other, the first at position 0. The
    // first failure ends the list; the regions already placed stay.
    Outcome<SpotError> spot(const QList<DAWSpotItem> &items);

    // Places one file at a start position in frames (clamped to 32 bits).
    Outcome<SpotError> spot(const QString &filePath, const QString &regionName, qint64 startPosition);

    // Asks the system for permission to automate the Pro Tools of that
    // process, unless it was granted before.
    Outcome<SpotError> ensureAutomationPermission(qint32 processIdentifier);

private:
    // The single-file spot; the length in frames of the file it placed.
    Result<qint64, SpotError> spotReturningLength(const QString &filePath, const QString &regionName,
                                                  qint64 startPosition);
    Outcome<SpotError> sendSpotEvent(const QString &filePath, const QString &regionName, qint32 regionStart,
                                     qint32 regionEnd, qint16 track, qint16 trackOffset, qint32 startPosition);

    bool isAuthorized_ = false;
};

} // namespace quillora
