#include "daw/ProToolsSpotter.h"

#include "daw/AppleEventHelpers.h"
#include "platform/appleevents/AppleEventTransport.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/Graphemes.h"


#include <QLocale>

#include <cmath>
#include <limits>

namespace quillora {

namespace {

constexpr FourCharCode proToolsEventClass = fourCharCode("Sd2a");
constexpr FourCharCode proToolsEventID = fourCharCode("SRgn");

// The track, frame format, track offset and stream that every spot event
// carries; Pro Tools gives them their meaning.
constexpr qint16 anyTrack = -99;
constexpr qint16 frameFormat = 1;
constexpr qint16 noTrackOffset = 0;
constexpr qint16 stream = 1;

// 2 seconds in ticks of 1/60 s.
constexpr qint32 replyTimeoutTicks = 120;

// Region names longer than this many characters are cut.
constexpr qsizetype regionNameLimit = 255;

// An error number as a signed decimal; one that is no whole number (a
// floating-point reply) as the shortest text that reads back the same.
QString numberText(long double number)
{
    if (number == std::floor(number)) {
        if (number >= static_cast<long double>(std::numeric_limits<qint64>::min())
            && number <= static_cast<long double>(std::numeric_limits<qint64>::max()))
            return QString::number(static_cast<qint64>(number));
        if (number > 0 && number <= static_cast<long double>(std::numeric_limits<quint64>::max()))
            return QString::number(static_cast<quint64>(number));
    }
    return QString::number(static_cast<double>(number), 'g', QLocale::FloatingPointShortest);
}

} // namespace

Outcome<SpotError> ProToolsSpotter::spot(const QList<DAWSpotItem> &items)
{
    qint64 startPosition = 0;
    for (const DAWSpotItem &item : items) {
        // The length measured for the event places the next file, so each
        // file is decoded once.
        const Result<qint64, SpotError> length = spotReturningLength(item.filePath, item.regionName, startPosition);
        if (!length)
            return failure(length.error());
        startPosition += *length;
    }
    return {};
}

Outcome<SpotError> ProToolsSpotter::spot(const QString &filePath, const QString &regionName, qint64 startPosition)
{
    const Result<qint64, SpotError> length = spotReturningLength(filePath, regionName, startPosition);
    if (!length)
        return failure(length.error());
    return {};
}

Outcome<SpotError> ProToolsSpotter::ensureAutomationPermission(qint32 processIdentifier)
{
    return requestAutomationPermission(isAuthorized_, DescriptorType::processID,
                                       EventDescriptor::processAddress(processIdentifier).bytes(), proToolsEventClass,
                                       proToolsEventID, DAWType::ProTools);
}

Result<qint64, SpotError> ProToolsSpotter::spotReturningLength(const QString &filePath, const QString &regionName,
                                                               qint64 startPosition)
{
    const std::optional<qint32> processIdentifier = proToolsProcessID();
    if (!processIdentifier)
        return failure(SpotError::sendFailed(dawNotRunningMessage(DAWType::ProTools)));
    if (auto permitted = ensureAutomationPermission(*processIdentifier); !permitted)
        return failure(permitted.error());

    const Result<qint64, AudioFileError> length = audioFileFrameLength(*AudioFiles::shared(), filePath);
    if (!length)
        return failure(SpotError::fileReadFailed(length.error().description()));
    // The event's frame fields are 32 bits wide; a longer file (over 12
    // hours at 48 kHz) would arrive as a wrong region.
    if (*length > std::numeric_limits<qint32>::max()) {
        return failure(SpotError::fileReadFailed(
            spottingText("The file is too long for Pro Tools: %1 frames, at most %2.")
                .arg(*length)
                .arg(std::numeric_limits<qint32>::max())));
    }

    const QString cutName = regionName.left(graphemePrefixLength(regionName, regionNameLimit));
    if (auto sent = sendSpotEvent(filePath, cutName, 0, qint32(*length), anyTrack, noTrackOffset,
                                  clampedToInt32(startPosition));
        !sent)
        return failure(sent.error());
    return *length;
}

Outcome<SpotError> ProToolsSpotter::sendSpotEvent(const QString &filePath, const QString &regionName,
                                                  qint32 regionStart, qint32 regionEnd, qint16 track,
                                                  qint16 trackOffset, qint32 startPosition)
{
    AppleEventTransport &transport = AppleEventTransport::shared();
    AppleEvent event(proToolsEventClass, proToolsEventID, EventDescriptor::bundleAddress(bundleIdentifier(DAWType::ProTools)));

    std::optional<EventDescriptor> alias = transport.coerce(EventDescriptor::fileURL(filePath), DescriptorType::alias);
    if (!alias)
        return failure(SpotError::aliasCreationFailed());

    event.putParameter(fourCharCode("FILE"), std::move(*alias));
    event.putParameter(fourCharCode("Trak"), EventDescriptor::int16(track));
    event.putParameter(fourCharCode("FFrm"), EventDescriptor::int16(frameFormat));
    event.putParameter(fourCharCode("TkOf"), EventDescriptor::int16(trackOffset));
    event.putParameter(fourCharCode("SMSt"), EventDescriptor::int32(startPosition));
    event.putParameter(fourCharCode("Strm"), EventDescriptor::int16(stream));

    EventDescriptor region = EventDescriptor::record();
    region.put(fourCharCode("Star"), EventDescriptor::int32(regionStart));
    region.put(fourCharCode("Stop"), EventDescriptor::int32(regionEnd));
    region.put(fourCharCode("Name"), pascalTextDescriptor(regionName));
    event.putParameter(fourCharCode("Rgn "), std::move(region));

    const AppleEventSendResult sent = transport.send(event, AppleEventSendMode::WaitReply, replyTimeoutTicks);
    if (sent.status != AppleEventStatus::noError)
        return failure(SpotError::sendFailed(spottingText("AESendMessage error ") + QString::number(sent.status)));

    if (!sent.reply)
        return {};
    const EventDescriptor *errorNumber = sent.reply->find(fourCharCode("errn"));
    if (!errorNumber)
        return {};
    // Pro Tools may answer with any numeric type; only a number that reads
    // as 0 is success. One that cannot be read at all is no success either.
    const std::optional<long double> number = errorNumber->toNumber();
    if (number && *number == 0)
        return {};
    QString message = spottingText("Pro Tools error ");
    message = number ? message + numberText(*number) : message.trimmed();
    if (const EventDescriptor *errorText = sent.reply->find(fourCharCode("errs"))) {
        if (const std::optional<QString> words = errorText->toText())
            message += QStringLiteral(": ") + *words;
    }
    return failure(SpotError::sendFailed(message));
}

} // namespace quillora
