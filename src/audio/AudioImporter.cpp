/*
 * Imports a user's audio file as direction audio by checking it in stages and writing it to a
 * temporary file beside the target, then renaming it into place. importDirectionAudio drives the
 * pipeline: an extension check, folder creation, link resolution and a check of the source's
 * claimed length. It then makes either a durable byte copy (when canCopyWithoutConversion says
 * yes) or a block-wise decode and convert (convertToStandardDirectionWAV), and finally checks the
 * length that durationSeconds measures on the written file. Once content may have been written,
 * every failure goes through abandon, which removes the temporary file. No state is shared between
 * calls, and each helper opens its own reader.
 */
#include "audio/AudioImporter.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/DurableFile.h"
#include "platform/files/FileSystem.h"
#include "platform/formats/UuidText.h"

#include <QCoreApplication>
#include <QUuid>

#include <cmath>

namespace quillora {

// Maps the kind to the one sentence a user sees; detail never appears here. ImportFailed falls out
// of the switch to the bare sentence after it.
QString AudioImporterError::description() const
{
    switch (kind) {
    case Kind::UnsupportedFormat:
        return QCoreApplication::translate("AudioImporterError",
                                           "Couldn't import this file. Only WAV, MP3, M4A, and AIFF are supported.");
    case Kind::TooLong:
        // The limit is shown in whole hours: 3 * 60 * 60 / 3600 gives 3.
        return QCoreApplication::translate("AudioImporterError",
                                           "Couldn't import this file. Direction audio can be at most %1 hours long.")
            .arg(int(AudioImporter::maximumDurationSeconds / 3600));
    case Kind::TooShort:
        // Built from two translated pieces, so the minimum sentence is the same one a recording's
        // message uses through minimumDurationText.
        return QCoreApplication::translate("AudioImporterError", "Couldn't import this file.") + u' '
            + AudioImporter::minimumDurationText();
    case Kind::ImportFailed:
        break;
    }
    return QCoreApplication::translate("AudioImporterError", "Couldn't import this file.");
}

namespace AudioImporter {

namespace {

// Frames per block for both conversion and counting. At 48,000 Hz one block is about 0.68 seconds,
// so memory stays bounded however long the file is.
constexpr qint64 blockFrames = 32768;

// The source location defaults at the call site, so each trace line names the function that logged
// it rather than this helper.
void trace(const QString &message, std::source_location where = std::source_location::current())
{
    AudioDebugLogger::log(message, where);
}

// Logs the detail as an error and wraps it as ImportFailed, whose user text leaves the detail out.
AudioImporterError failed(const QString &detail)
{
    trace(QStringLiteral("AudioImporter ERROR: ") + detail);
    return AudioImporterError::importFailed(detail);
}

// The source as the user meant it: links followed, and it must then be a
// plain file (a FIFO or device would block or never end).
std::optional<QString> regularSource(const QString &path)
{
    const QString resolved = FileSystem::resolvingSymlinksInPath(path);
    // Tested on the resolved path, so a link to a FIFO is refused just as the FIFO itself would
    // be.
    if (FileSystem::itemType(resolved) != ItemType::RegularFile)
        return std::nullopt;
    return resolved;
}

bool isTooLong(double seconds)
{
    return seconds > maximumDurationSeconds;
}

// Whether the source says it lasts longer than may be imported: its exact
// length, else its container's estimate. A source that says nothing is
// measured once written.
Result<bool, AudioFileError> claimsTooLong(const QString &path)
{
    trace(QStringLiteral("AVAudioFile.init(forReading:) from AudioImporter.claimsTooLong"));
    auto reader = AudioFiles::shared()->openForReading(path);
    if (!reader)
        return failure(reader.error());
    // Uses the estimate, not the exact length, so a source whose container only guesses its length
    // can still be refused before anything is written. Example: 600,000,000 frames at 48,000 Hz is
    // 12,500 s, over the 10,800 s limit. With no rate or no estimate the result is false, and the
    // check is left to the measured duration.
    const double rate = (*reader)->processingFormat().sampleRate;
    const std::optional<qint64> frames = (*reader)->estimatedLength();
    return rate > 0 && frames && isTooLong(double(*frames) / rate);
}

// Eight characters from a fresh UUID's text give two imports to the same target different
// temporary names.
QString eightHexDigits()
{
    return uuidText(QUuid::createUuid()).left(8);
}

} // namespace

const QSet<QString> &supportedExtensions()
{
    // A function-local static, built once on first call and then shared by every caller.
    static const QSet<QString> extensions{QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("mp3"),
                                          QStringLiteral("m4a"), QStringLiteral("aiff"), QStringLiteral("aif")};
    return extensions;
}

bool isSupported(const QString &path)
{
    // Only the name is checked; the content is judged later, when the file is opened. "Take.WAV"
    // passes because the extension is lower-cased first.
    return supportedExtensions().contains(FileSystem::pathExtension(path).toLower());
}

QString minimumDurationText()
{
    return QCoreApplication::translate("AudioImporterError", "Direction audio must be at least %1 seconds long.")
        .arg(minimumDurationSeconds);
}

WAVFileSettings standardDirectionWAVSettings()
{
    // 48,000 Hz, one channel, 24 bits: the same values that canCopyWithoutConversion tests for.
    return WAVFileSettings{48000.0, 1, 24};
}

Result<bool, AudioFileError> canCopyWithoutConversion(const QString &path)
{
    const QString extension = FileSystem::pathExtension(path).toLower();
    // Other names return false without opening the file, which sends MP3, M4A and AIFF straight to
    // conversion.
    if (extension != u"wav" && extension != u"wave")
        return false;
    trace(QStringLiteral("AVAudioFile.init(forReading:) from AudioImporter.canCopyWithoutConversion"));
    auto reader = AudioFiles::shared()->openForReading(path);
    if (!reader)
        return failure(reader.error());
    const AudioFormat format = (*reader)->processingFormat();
    const std::optional<qint64> frames = (*reader)->length();
    // Example: a 24-bit mono WAV at 44,100 Hz fails the rate test, since it is 3,900 Hz away
    // rather than within 0.5 Hz, so it gets converted. A missing exact length also fails, leaving
    // such files to the conversion, which counts the frames it writes.
    return (*reader)->containerName() == u"wav" && (*reader)->linearPCMBitDepth() == 24 && format.channelCount == 1
        && std::abs(format.sampleRate - 48000.0) < 0.5 && frames && *frames > 0;
}

Outcome<AudioImporterError> convertToStandardDirectionWAV(const QString &source, const QString &target)
{
    const std::shared_ptr<AudioFiles> files = AudioFiles::shared();
    trace(QStringLiteral("AVAudioFile.init(forReading:) from AudioImporter.convertToStandardDirectionWAV"));
    auto reader = files->openForReading(source);
    if (!reader)
        return failure(failed(reader.error().description()));
    trace(QStringLiteral("AVAudioFile.init(forWriting:) from AudioImporter.convertToStandardDirectionWAV"));
    auto writer = files->createWAV(target, standardDirectionWAVSettings());
    if (!writer)
        return failure(failed(writer.error().description()));

    const AudioFormat input = (*reader)->processingFormat();
    const AudioFormat output = (*writer)->processingFormat();
    std::unique_ptr<AudioConverter> converter;
    // Equal formats need no converter: it stays null, is passed to the transfer as null, and
    // frames go from reader to writer unchanged.
    if (!(input == output)) {
        trace(QStringLiteral("AVAudioConverter.init from AudioImporter.convertToStandardDirectionWAV"));
        auto made = AudioConverter::make(input, output);
        if (!made)
            return failure(failed(made.error().description()));
        converter = std::move(*made);
    }
    // These traces are written once per conversion, ahead of the transfer, not once per block.
    trace(QStringLiteral("AVAudioPCMBuffer.init from AudioImporter.makeBuffer"));
    trace(QStringLiteral("AVAudioFile.read(into:) from AudioImporter.convertToStandardDirectionWAV"));
    if (converter)
        trace(QStringLiteral("AVAudioConverter.convert(to:error:withInputFrom:) from "
                             "AudioImporter.convertToStandardDirectionWAV"));
    trace(QStringLiteral("AVAudioFile.write(from:) from AudioImporter.convertToStandardDirectionWAV"));
    // Written, not read: a source shorter than the converter's delay is read
    // but makes no frame, and an empty take is no import.
    qint64 written = 0;
    const auto moved = transferAudioFrames(**reader, **writer, converter.get(), blockFrames, &written);
    if (!moved)
        return failure(failed(moved.error().error.description()));
    // A source that opens and reads but yields no frame fails here, so no empty WAV reaches the
    // duration check.
    if (written == 0)
        return failure(failed(QStringLiteral("the source holds no audio")));
    // The writer is finished only after a non-empty transfer. A failure to finish fails the whole
    // conversion, and the caller's abandon removes the partial file.
    if (auto finished = (*writer)->finish(); !finished)
        return failure(failed(finished.error().description()));
    return {};
}

Result<double, AudioFileError> durationSeconds(const QString &path)
{
    trace(QStringLiteral("AVAudioFile.init(forReading:) from AudioImporter.durationSeconds"));
    auto reader = AudioFiles::shared()->openForReading(path);
    if (!reader)
        return failure(reader.error());
    const double rate = (*reader)->processingFormat().sampleRate;
    std::optional<qint64> frames = (*reader)->length();
    if (!frames) {
        // A file that does not state its length is measured by reading it.
        std::optional<AudioBuffer> buffer = AudioBuffer::make((*reader)->processingFormat(), blockFrames);
        if (!buffer)
            return failure(AudioFileError{AudioFileError::Operation::Read, path, {}});
        qint64 counted = 0;
        // Reads block by block until the end. A zero-frame read also ends the loop, so a reader
        // that never reports its end cannot spin. Example: 100,000 frames arrive as 32,768 three
        // times and then 1,696.
        while (!(*reader)->isAtEnd()) {
            const auto read = (*reader)->read(*buffer);
            if (!read)
                return failure(read.error());
            if (*read == 0)
                break;
            counted += *read;
        }
        frames = counted;
    }
    // Example: 96,000 frames at 48,000 Hz give 2.0 s. A rate of zero gives 0.0, which the importer
    // then refuses as too short.
    return rate > 0 ? double(*frames) / rate : 0.0;
}

Result<ImportedDirectionAudio, AudioImporterError> importDirectionAudio(const QString &source, const QString &target)
{
    // Decided on the name alone, before any folder or temporary file is made.
    if (!isSupported(source))
        return failure(AudioImporterError::unsupportedFormat());

    const QString folder = FileSystem::parentFolder(target);
    QString extension = FileSystem::pathExtension(target);
    if (extension.isEmpty())
        extension = QStringLiteral("wav");
    // Example: target /p/line.aiff becomes /p/line.importing-<eight characters>.aiff, and a target
    // without an extension gets .wav.
    const QString temporary = folder + u'/' + FileSystem::lastComponentWithoutExtension(target)
        + QStringLiteral(".importing-") + eightHexDigits() + u'.' + extension;
    // Captures temporary by reference. The removal's result is ignored, so the original error is
    // what the caller sees.
    const auto abandon = [&](AudioImporterError error) {
        (void)FileSystem::removeFile(temporary);
        return failure(std::move(error));
    };

    if (auto made = FileSystem::createFolder(folder, true); !made)
        return failure(failed(made.error().description()));
    (void)FileSystem::removeFile(temporary);

    const std::optional<QString> input = regularSource(source);
    if (!input)
        return failure(failed(QStringLiteral("the source is not a regular file")));
    // Failures up to here return without abandon: nothing has yet been written under the temporary
    // name, which was just removed.
    const auto tooLong = claimsTooLong(*input);
    if (!tooLong)
        return failure(failed(tooLong.error().description()));
    if (*tooLong)
        return failure(AudioImporterError::tooLong());
    const auto copyAsIs = canCopyWithoutConversion(*input);
    if (!copyAsIs)
        return abandon(failed(copyAsIs.error().description()));
    // A file that already is the standard WAV is copied byte for byte; anything else is converted.
    if (*copyAsIs) {
        if (auto copied = copyFileDurably(*input, temporary); !copied)
            return abandon(failed(copied.error().description()));
    } else if (auto converted = convertToStandardDirectionWAV(*input, temporary); !converted) {
        return abandon(converted.error());
    }

    // Measured on the written file, not the source, so the length reported is that of what will be
    // kept.
    const auto duration = durationSeconds(temporary);
    if (!duration)
        return abandon(failed(duration.error().description()));
    // Catches a source whose claimed length was missing or too low but which wrote more than the
    // maximum.
    if (isTooLong(*duration))
        return abandon(AudioImporterError::tooLong());
    // Example: 0.05 s of audio is under the 0.1 s minimum, so it is refused as TooShort and the
    // temporary file is removed.
    if (*duration < minimumDurationSeconds) {
        trace(QStringLiteral("AudioImporter ERROR: the source holds too little audio to direct a line"));
        return abandon(AudioImporterError::tooShort());
    }
    // Renamed over the target in one step: no moment without a whole file.
    if (auto moved = moveFileDurably(temporary, target); !moved)
        return abandon(failed(moved.error().description()));
    // The path returned is the target exactly as passed in.
    return ImportedDirectionAudio{target, *duration};
}

} // namespace AudioImporter

} // namespace quillora
