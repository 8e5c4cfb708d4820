#pragma once

#include "platform/appleevents/EventDescriptor.h"
#include "platform/Result.h"

#include <memory>
#include <optional>

namespace quillora {

// The status numbers of event sending that callers tell apart (the system's
// own values, so that a status shown to the user means the same everywhere).
namespace AppleEventStatus {
inline constexpr qint32 noError = 0;
inline constexpr qint32 processNotFound = -600;          // the target does not run
inline constexpr qint32 timedOut = -1712;                // no reply within the timeout
inline constexpr qint32 eventNotPermitted = -1743;       // the user refused automation
inline constexpr qint32 wouldRequireUserConsent = -1744; // not decided yet
} // namespace AppleEventStatus

// How a send waits. The values are the system's.
enum class AppleEventSendMode : qint32 {
    NoReply = 1,    // returns once the event is on its way
    QueueReply = 2, // a reply arrives later as an event of its own
    WaitReply = 3,  // blocks until the reply comes or the timeout passes
};

struct AppleEventSendResult {
    qint32 status = AppleEventStatus::noError;
    // The reply event's parameters (a record), when the mode waits for one
    // and the target sent one.
    std::optional<EventDescriptor> reply;
};

// Sending events to other programs, and asking the system whether this
// program may do so (automation permission). Everything here runs on the
// calling thread and may block it: the permission question while the
// system's consent dialog is open, a waiting send until its reply comes or
// its timeout (in ticks of 1/60 s) passes.
//
// Linux has no such events and no program that receives them: the Linux
// transport answers every question and every send with processNotFound
// ("the target does not run") and can make no file reference.
class AppleEventTransport {
public:
    virtual ~AppleEventTransport() = default;

    // A data descriptor made by the system. Building a descriptor fails only
    // when the system runs out of resources; the status says why.
    virtual Result<EventDescriptor, qint32> createDescriptor(FourCharCode type, const QByteArray &bytes);

    // The descriptor converted to another type, as the system converts it (a
    // 'furl' file descriptor to an 'alis' or 'fsrf' file reference); none
    // when it cannot. A descriptor already of that type comes back as it is.
    virtual std::optional<EventDescriptor> coerce(const EventDescriptor &descriptor, FourCharCode type) = 0;

    // Whether events of this class and id may go to the target (an address
    // descriptor). With askUserIfNeeded, an undecided question is put to the
    // user and the call waits for the answer. noError when permitted, else
    // the status (processNotFound, eventNotPermitted,
    // wouldRequireUserConsent, ...).
    virtual qint32 determinePermissionToAutomate(const EventDescriptor &target, FourCharCode eventClass,
                                                 FourCharCode eventID, bool askUserIfNeeded) = 0;

    // Sends the event to its target. A time-out arrives as the status
    // timedOut.
    virtual AppleEventSendResult send(const AppleEvent &event, AppleEventSendMode mode, qint32 timeoutTicks) = 0;

    static AppleEventTransport &shared();
    // Replaces the shared instance (tests); nullptr restores the system one.
    static void setShared(std::shared_ptr<AppleEventTransport> transport);
};

class LinuxAppleEventTransport final : public AppleEventTransport {
public:
    std::optional<EventDescriptor> coerce(const EventDescriptor &descriptor, FourCharCode type) override;
    qint32 determinePermissionToAutomate(const EventDescriptor &, FourCharCode, FourCharCode, bool) override
    {
        return AppleEventStatus::processNotFound;
    }
    AppleEventSendResult send(const AppleEvent &, AppleEventSendMode, qint32) override
    {
        return {AppleEventStatus::processNotFound, std::nullopt};
    }
};

} // namespace quillora
