#pragma once

#include "daw/DAWSpotTypes.h"
#include "platform/appleevents/EventDescriptor.h"
#include "platform/Result.h"
#include "platform/system/RunningApplications.h"

#include <QString>

#include <optional>

namespace quillora {

// A 'TEXT' descriptor holding a Pascal string: one length byte, then the
// text's ISO Latin-1 bytes. The text is cut to its first 255 characters,
// brought to its composed form (so that an accent written as a separate mark
// still becomes its one Latin-1 letter), and every character Latin-1 cannot
// hold becomes "?". The bytes are then cut to the 255 the length byte can
// count.
EventDescriptor pascalTextDescriptor(const QString &text);

// The running application of the DAW: the first with exactly its bundle
// identifier, else the first in the system's list whose identifier begins
// with it, else none.
std::optional<RunningApplication> runningDAWApplication(DAWType type);

// The process id of the running Pro Tools (exactly its bundle identifier),
// or none when it does not run or the system gives no id.
std::optional<qint32> proToolsProcessID();

// Asks the system, once per sender, whether its spot event may go to the
// DAW. `isAuthorized` is the sender's flag: already set, nothing is asked;
// set here when the system grants permission; otherwise left as it was so
// that the next spot asks again. The address is made from `addressType` and
// `addressBytes`; the system may show its consent dialog and the call waits
// for the user.
Outcome<SpotError> requestAutomationPermission(bool &isAuthorized, FourCharCode addressType,
                                               const QByteArray &addressBytes, FourCharCode eventClass,
                                               FourCharCode eventID, DAWType daw);

// One of spotting's own texts, through the translator.
QString spottingText(const char *source);

// "Pro Tools is not running." or "Logic Pro is not running."
QString dawNotRunningMessage(DAWType daw);

// The value clamped to the signed 32-bit range.
qint32 clampedToInt32(qint64 value);

} // namespace quillora
