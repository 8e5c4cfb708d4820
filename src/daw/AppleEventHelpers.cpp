/*
 * Helpers shared by the DAW senders: a length-prefixed Latin-1 text descriptor, finding a DAW
 * among the running applications by bundle identifier, a one-time automation permission request
 * whose grant is cached in the caller's flag, translated spotting texts, and clamping 64-bit
 * positions to 32 bits. Each function stands alone, and the only state is the flag the caller
 * passes in.
 */
#include "daw/AppleEventHelpers.h"

#include "platform/appleevents/AppleEventTransport.h"
#include "platform/formats/Graphemes.h"
#include "platform/system/RunningApplications.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

namespace quillora {

namespace {
// A length byte counts to 255.
constexpr qsizetype pascalStringCapacity = 255;
} // namespace

EventDescriptor pascalTextDescriptor(const QString &text)
{
    // The cut counts whole graphemes, so a character built from several code points is never
    // split. Composing comes after the cut, so a decomposed accent inside the kept prefix still
    // folds into one code point.
    const QString cut = text.left(graphemePrefixLength(text, pascalStringCapacity))
                            .normalized(QString::NormalizationForm_C);
    QByteArray latin1;
    latin1.reserve(cut.size());
    // Each code point at or below 0xff becomes its Latin-1 byte. For example "é" (U+00E9) keeps
    // byte 0xE9, while "€" (U+20AC) becomes '?'.
    for (const char32_t codePoint : cut.toUcs4())
        latin1.append(codePoint <= 0xff ? char(codePoint) : '?');
    // Characters made of several code points can still leave more bytes
    // than the length byte can count.
    latin1.truncate(pascalStringCapacity);

    // After the truncation the size is at most 255, so the cast to one unsigned byte never wraps.
    QByteArray bytes(1, char(quint8(latin1.size())));
    bytes.append(latin1);
    return EventDescriptor::data(DescriptorType::text, bytes);
}

std::optional<RunningApplication> runningDAWApplication(DAWType type)
{
    const RunningApplications &directory = RunningApplications::shared();
    const QString identifier = bundleIdentifier(type);
    // An exact match wins over a prefix match even when a prefixed variant comes earlier in the
    // system's list.
    const QList<RunningApplication> exact = directory.runningApplications(identifier);
    if (!exact.isEmpty())
        return exact.first();
    for (const RunningApplication &application : directory.allRunningApplications()) {
        if (application.bundleIdentifier && application.bundleIdentifier->startsWith(identifier))
            return application;
    }
    return std::nullopt;
}

std::optional<qint32> proToolsProcessID()
{
    const QList<RunningApplication> running =
        RunningApplications::shared().runningApplications(bundleIdentifier(DAWType::ProTools));
    // A listed process that reports -1 has no usable id and counts as not running.
    if (running.isEmpty() || running.first().processIdentifier == -1)
        return std::nullopt;
    return running.first().processIdentifier;
}

QString spottingText(const char *source)
{
    return QCoreApplication::translate("DAWSpotting", source);
}

QString dawNotRunningMessage(DAWType daw)
{
    return daw == DAWType::ProTools ? spottingText("Pro Tools is not running.") : spottingText("Logic Pro is not running.");
}

Outcome<SpotError> requestAutomationPermission(bool &isAuthorized, FourCharCode addressType,
                                               const QByteArray &addressBytes, FourCharCode eventClass,
                                               FourCharCode eventID, DAWType daw)
{
    if (isAuthorized)
        return {};
    AppleEventTransport &transport = AppleEventTransport::shared();
    const Result<EventDescriptor, qint32> address = transport.createDescriptor(addressType, addressBytes);
    if (!address) {
        // The creation status is shown as a signed 16-bit number after the message.
        return failure(SpotError::sendFailed(spottingText("Could not create address descriptor: ")
                                             + QString::number(qint16(address.error()))));
    }
    switch (transport.determinePermissionToAutomate(*address, eventClass, eventID, true)) {
    case AppleEventStatus::noError:
        isAuthorized = true;
        return {};
    case AppleEventStatus::processNotFound:
        return failure(SpotError::sendFailed(dawNotRunningMessage(daw)));
    case AppleEventStatus::eventNotPermitted:
        return failure(SpotError::sendFailed(
            spottingText("Automation permission denied. Allow Quillora to control the DAW, then try again.")));
    // Any status not handled above gets the generic request to approve the dialog and retry.
    default:
        return failure(
            SpotError::sendFailed(spottingText("Automation permission required. Please approve the dialog and try again.")));
    }
}

qint32 clampedToInt32(qint64 value)
{
    // For example, 3,000,000,000 becomes 2,147,483,647 and -3,000,000,000 becomes -2,147,483,648;
    // values already in range pass unchanged.
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace quillora
