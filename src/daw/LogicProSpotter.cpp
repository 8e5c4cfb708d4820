/*
 * Places audio files on the DAWType::Logic application's timeline by Apple event. For each file it
 * checks that the DAW runs and the file exists, gets automation permission once per spotter,
 * copies the file into a fresh time-stamped folder under the private temporary folder, and sends
 * an event naming that copy, the region name and a start frame. A list is sent back to back, each
 * start advanced by the previous file's frame length. Each staging also deletes the files and
 * folders of stagings older than stagedCopyLifetime.
 */
#include "daw/LogicProSpotter.h"

#include "daw/AppleEventHelpers.h"
#include "platform/appleevents/AppleEventTransport.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/system/Clock.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/Graphemes.h"
#include "platform/files/StandardLocations.h"

#include <QRegularExpression>

namespace quillora {

namespace {

// The same class and ID serve both the permission request and the spot event, so permission is
// asked for exactly the event that is sent.
constexpr FourCharCode logicEventClass = fourCharCode("aUeV");
constexpr FourCharCode logicEventID = fourCharCode("Spt2");

// The mode and version that every spot event carries; Logic Pro gives them
// their meaning.
constexpr qint32 spotMode = 2;
constexpr qint32 spotVersion = 1;

// 5000 ticks of 1/60 s.
constexpr qint32 sendTimeoutTicks = 5000;

// Counted in graphemes of the cleaned region name; the byte limit below can cut it further.
constexpr qsizetype fileNameCharacterLimit = 100;
// The longest file name, in bytes, that Linux file systems take.
constexpr qsizetype fileNameByteLimit = 255;

const QString stagingFolderName = QStringLiteral(".Quillora_Spot");

// A staging folder of ours: the staging time, a dash and mkdtemp's six
// characters.
const QRegularExpression &stagingFolderPattern()
{
    // Nineteen digits cover any positive qint64. A name such as "1234567890-Ab12Cd" captures
    // 1234567890; any other entry in the root is ignored by the cleanup.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,19})-[A-Za-z0-9]{6}$"));
    return pattern;
}

} // namespace

LogicProSpotter::LogicProSpotter(Clock &clock) : clock_(clock) {}

Outcome<SpotFailure> LogicProSpotter::spot(const QList<DAWSpotItem> &items)
{
    // Counted in frames: each item starts where the previous file ends. For example, files of
    // 48000 and 96000 frames start at 0 and 48000, and a third would start at 144000.
    qint64 startPosition = 0;
    for (const DAWSpotItem &item : items) {
        if (auto sent = spot(item.filePath, item.regionName, startPosition); !sent)
            return sent;
        // The length is read after sending, from the original file. If it cannot be read, the
        // items already sent stay in the DAW and the rest are not sent.
        const Result<qint64, AudioFileError> length = audioFileFrameLength(*AudioFiles::shared(), item.filePath);
        if (!length)
            return failure(SpotFailure(SpotError::fileReadFailed(length.error().description())));
        startPosition += *length;
    }
    return {};
}

Outcome<SpotFailure> LogicProSpotter::spot(const QString &filePath, const QString &regionName, qint64 startPosition)
{
    // The checks that need no copy come first, so a missing DAW, missing file or refused
    // permission leaves nothing staged.
    if (!runningDAWApplication(DAWType::Logic))
        return failure(SpotFailure(SpotError::sendFailed(dawNotRunningMessage(DAWType::Logic))));
    if (!FileSystem::exists(filePath))
        return failure(SpotFailure(SpotError::fileReadFailed(spottingText("Audio file not found at ") + filePath)));
    if (auto permitted = ensureAutomationPermission(); !permitted)
        return failure(SpotFailure(permitted.error()));
    const Result<QString, SpotFailure> staged = stageSpotFile(filePath, regionName);
    if (!staged)
        return failure(staged.error());
    // The event holds 32 bits, so a start beyond 2,147,483,647 frames is pinned there.
    if (auto sent = sendSpotEvent(*staged, regionName, clampedToInt32(startPosition)); !sent)
        return failure(SpotFailure(sent.error()));
    return {};
}

Outcome<SpotError> LogicProSpotter::ensureAutomationPermission()
{
    // isAuthorized_ belongs to this spotter, so each spotter instance asks on its own first spot.
    return requestAutomationPermission(isAuthorized_, DescriptorType::bundleID,
                                       bundleIdentifier(DAWType::Logic).toUtf8(), logicEventClass, logicEventID,
                                       DAWType::Logic);
}

Result<QString, SpotFailure> LogicProSpotter::stagingRoot()
{
    const Result<QString, LocationError> temporary = StandardLocations::privateTemporaryFolder();
    if (!temporary)
        return failure(SpotFailure::staging(temporary.error().description()));
    return *temporary + u'/' + stagingFolderName;
}

Result<QString, SpotFailure> LogicProSpotter::stageSpotFile(const QString &filePath, const QString &regionName)
{
    const QString extension = FileSystem::pathExtension(filePath);
    QString base = sanitizedSpotFileName(regionName);
    // A region name that cleans down to nothing still needs a file name, so "audio" is used.
    if (base.isEmpty())
        base = QStringLiteral("audio");

    const Result<QString, SpotFailure> root = stagingRoot();
    if (!root)
        return failure(root.error());
    if (auto made = FileSystem::createFolder(*root, true); !made)
        return failure(SpotFailure::staging(made.error().description()));
    // Cleanup runs before the new folder exists, so the copy being staged is never a candidate;
    // its failures are ignored.
    removeExpiredStagingFolders(*root);

    const QString stamp = QString::number(clock_.now().toSecsSinceEpoch());
    const Result<QString, FileSystemError> folder = FileSystem::createUniqueFolder(*root, stamp + u'-');
    if (!folder)
        return failure(SpotFailure::staging(folder.error().description()));

    const QString destination = uniqueSpotFilePath(*folder, base, extension);
    if (auto copied = copyFileDurably(filePath, destination); !copied) {
        (void)FileSystem::removeEmptyFolder(*folder);
        return failure(SpotFailure::staging(copied.error().description()));
    }
    return destination;
}

void LogicProSpotter::removeExpiredStagingFolders(const QString &root) const
{
    const Result<QStringList, FileSystemError> names = FileSystem::folderEntries(root);
    if (!names)
        return;
    // For example, a time of 10000 s and a lifetime of 3600 s give 6400: a folder stamped 6399 is
    // removed, one stamped 6400 is kept.
    const qint64 oldestKept = clock_.now().toSecsSinceEpoch()
        - std::chrono::duration_cast<std::chrono::seconds>(stagedCopyLifetime).count();
    for (const QString &name : *names) {
        const QRegularExpressionMatch match = stagingFolderPattern().match(name);
        bool valid = false;
        const qint64 stagedAt = match.hasMatch() ? match.captured(1).toLongLong(&valid) : 0;
        const QString folder = root + u'/' + name;
        // Names that do not match, stamps that overflow toLongLong, recent stamps and entries that
        // are not folders are all skipped.
        if (!valid || stagedAt >= oldestKept || FileSystem::itemType(folder) != ItemType::Folder)
            continue;
        // Only the files a staging put there; anything else keeps the folder.
        if (const auto entries = FileSystem::folderEntries(folder)) {
            for (const QString &entry : *entries) {
                const QString path = folder + u'/' + entry;
                if (FileSystem::itemType(path) == ItemType::RegularFile)
                    (void)FileSystem::removeFile(path);
            }
        }
        (void)FileSystem::removeEmptyFolder(folder);
    }
}

Outcome<SpotError> LogicProSpotter::sendSpotEvent(const QString &stagedPath, const QString &regionName,
                                                  qint32 startPosition)
{
    AppleEventTransport &transport = AppleEventTransport::shared();
    AppleEvent event(logicEventClass, logicEventID, EventDescriptor::bundleAddress(bundleIdentifier(DAWType::Logic)));

    // Both 'long' values carry four bytes, like every other number of the
    // event.
    const auto mode = transport.createDescriptor(DescriptorType::sInt32, EventDescriptor::int32(spotMode).bytes());
    if (!mode)
        return failure(SpotError::sendFailed(spottingText("Could not create mode descriptor.")));
    event.putParameter(fourCharCode("sPmo"), *mode);

    const EventDescriptor file = EventDescriptor::fileURL(stagedPath);
    std::optional<EventDescriptor> reference = transport.coerce(file, DescriptorType::fileReference);
    // A file reference is tried first, and an alias only when that coercion fails.
    if (!reference)
        reference = transport.coerce(file, DescriptorType::alias);
    if (!reference)
        return failure(SpotError::sendFailed(spottingText("Could not create file descriptor.")));
    event.putParameter(fourCharCode("sPfi"), std::move(*reference));

    const auto version =
        transport.createDescriptor(DescriptorType::sInt32, EventDescriptor::int32(spotVersion).bytes());
    if (!version)
        return failure(SpotError::sendFailed(spottingText("Could not create version descriptor.")));
    event.putParameter(fourCharCode("sPve"), *version);

    // Only the start position varies between events; the three other numeric parameters here are
    // always 0.
    event.putParameter(fourCharCode("sPtn"), EventDescriptor::int32(0));
    event.putParameter(fourCharCode("sPss"), EventDescriptor::int32(0));
    event.putParameter(fourCharCode("sPst"), EventDescriptor::int32(startPosition));
    event.putParameter(fourCharCode("sPsp"), EventDescriptor::int32(0));

    // The region name is sent in full as UTF-8 text, not as the Pascal string of
    // pascalTextDescriptor.
    const auto name = transport.createDescriptor(DescriptorType::utf8Text, regionName.toUtf8());
    if (!name)
        return failure(SpotError::sendFailed(spottingText("Could not create region name descriptor.")));
    event.putParameter(fourCharCode("sPrg"), *name);

    const AppleEventSendResult sent = transport.send(event, AppleEventSendMode::NoReply, sendTimeoutTicks);
    if (sent.status != AppleEventStatus::noError)
        return failure(SpotError::sendFailed(spottingText("Apple Event send failed: ") + QString::number(sent.status)));
    return {};
}

QString sanitizedSpotFileName(const QString &regionName)
{
    QString cleaned;
    const QString trimmed = regionName.trimmed();
    cleaned.reserve(trimmed.size());
    for (const QChar character : trimmed) {
        // The name is trimmed, then every character that FileSystem leaves out of file names is
        // dropped, then it is cut to 100 graphemes; the result may be empty.
        if (!FileSystem::isLeftOutOfFileNames(character))
            cleaned.append(character);
    }
    cleaned.truncate(graphemePrefixLength(cleaned, fileNameCharacterLimit));
    return cleaned;
}

QString uniqueSpotFilePath(const QString &folder, const QString &baseName, const QString &pathExtension)
{
    // Number 1 adds no suffix, and later numbers add " 2", " 3" and so on. The loop ends only at a
    // path that does not exist.
    for (qint64 number = 1;; ++number) {
        const QString tail = (number == 1 ? QString() : u' ' + QString::number(number)) + u'.' + pathExtension;
        // The base gets the bytes that 255 leaves after the tail, cut at whole graphemes. With
        // extension wav, ".wav" leaves 251 bytes and " 2.wav" leaves 249.
        const qsizetype room = fileNameByteLimit - tail.toUtf8().size();
        const QString name = baseName.left(graphemePrefixLengthWithinUtf8(baseName, room)) + tail;
        const QString candidate = folder + u'/' + name;
        if (FileSystem::itemType(candidate) == ItemType::Missing)
            return candidate;
    }
}

} // namespace quillora
