#pragma once

#include "platform/appleevents/AppleEventTransport.h"

#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace quillora {

// An event transport whose answers a test scripts and which keeps every
// question and every event it was given, byte for byte.
//
// File references: a 'furl' descriptor converts to any type a test has not
// refused, keeping the URL's bytes as its data, so that a test can read
// which file a reference names.
class FakeAppleEventTransport final : public AppleEventTransport {
public:
    struct PermissionQuestion {
        EventDescriptor target;
        FourCharCode eventClass = 0;
        FourCharCode eventID = 0;
        bool askUserIfNeeded = false;
    };
    struct SentEvent {
        AppleEvent event;
        AppleEventSendMode mode = AppleEventSendMode::NoReply;
        qint32 timeoutTicks = 0;
    };

    // --- Script
    // Answers of the permission questions, oldest first; once used up,
    // every question gets `permissionAnswer`.
    QList<qint32> permissionAnswers;
    qint32 permissionAnswer = AppleEventStatus::noError;
    // Results of the sends, oldest first; once used up, every send succeeds
    // with no reply.
    QList<AppleEventSendResult> sendResults;
    // Types a file descriptor cannot be converted to.
    QSet<FourCharCode> refusedCoercions;
    // Called for every descriptor made through createDescriptor; a status
    // makes that creation fail.
    std::function<std::optional<qint32>(FourCharCode type, const QByteArray &bytes)> creationFailure;
    // Called during every send, before its result is taken (a test can make
    // the target quit at that moment).
    std::function<void(const AppleEvent &)> duringSend;

    static AppleEventSendResult timedOut() { return {AppleEventStatus::timedOut, std::nullopt}; }
    // A reply carrying these parameters.
    static AppleEventSendResult reply(const QList<std::pair<FourCharCode, EventDescriptor>> &parameters);

    // --- Record
    QList<PermissionQuestion> permissionQuestions;
    QList<SentEvent> sentEvents;
    QList<std::pair<FourCharCode, QByteArray>> createdDescriptors;

    // --- AppleEventTransport
    Result<EventDescriptor, qint32> createDescriptor(FourCharCode type, const QByteArray &bytes) override;
    std::optional<EventDescriptor> coerce(const EventDescriptor &descriptor, FourCharCode type) override;
    qint32 determinePermissionToAutomate(const EventDescriptor &target, FourCharCode eventClass,
                                         FourCharCode eventID, bool askUserIfNeeded) override;
    AppleEventSendResult send(const AppleEvent &event, AppleEventSendMode mode, qint32 timeoutTicks) override;
};

} // namespace quillora
