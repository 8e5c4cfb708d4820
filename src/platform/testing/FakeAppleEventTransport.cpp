/*
 * Each override first appends its arguments to the public record lists. It then answers from the
 * scripted queue or hook, and falls back to a fixed default once the queue is empty.
 */
#include "platform/testing/FakeAppleEventTransport.h"

namespace quillora {

AppleEventSendResult FakeAppleEventTransport::reply(const QList<std::pair<FourCharCode, EventDescriptor>> &parameters)
{
    // Copies each keyword/value pair into an Apple-event record; the status is always noError.
    EventDescriptor record = EventDescriptor::record(DescriptorType::appleEvent);
    for (const auto &[keyword, value] : parameters)
        record.put(keyword, value);
    return {AppleEventStatus::noError, record};
}

Result<EventDescriptor, qint32> FakeAppleEventTransport::createDescriptor(FourCharCode type, const QByteArray &bytes)
{
    // The request is recorded before the hook runs, so a refused creation still appears in
    // createdDescriptors. A nullopt from the hook lets the base transport build it.
    createdDescriptors.append({type, bytes});
    if (creationFailure) {
        if (const std::optional<qint32> status = creationFailure(type, bytes))
            return failure(*status);
    }
    return AppleEventTransport::createDescriptor(type, bytes);
}

std::optional<EventDescriptor> FakeAppleEventTransport::coerce(const EventDescriptor &descriptor, FourCharCode type)
{
    if (descriptor.type() == type)
        return descriptor;
    // Only a fileURL descriptor converts to another type, and only to a type outside
    // refusedCoercions; the new descriptor carries the URL bytes.
    if (descriptor.type() != DescriptorType::fileURL || refusedCoercions.contains(type))
        return std::nullopt;
    return EventDescriptor::data(type, descriptor.bytes());
}

qint32 FakeAppleEventTransport::determinePermissionToAutomate(const EventDescriptor &target,
                                                              FourCharCode eventClass, FourCharCode eventID,
                                                              bool askUserIfNeeded)
{
    permissionQuestions.append({target, eventClass, eventID, askUserIfNeeded});
    return permissionAnswers.isEmpty() ? permissionAnswer : permissionAnswers.takeFirst();
}

AppleEventSendResult FakeAppleEventTransport::send(const AppleEvent &event, AppleEventSendMode mode,
                                                   qint32 timeoutTicks)
{
    sentEvents.append({event, mode, timeoutTicks});
    // Runs after the event is recorded but before a scripted result is taken, so the hook sees it
    // in sentEvents.
    if (duringSend)
        duringSend(event);
    return sendResults.isEmpty() ? AppleEventSendResult{} : sendResults.takeFirst();
}

} // namespace quillora
