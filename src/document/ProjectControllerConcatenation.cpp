// Joining audio files end to end into one WAV file: the class-wide joining
// values and concatenateAudio with its steps.

#include "document/ProjectControllerConcatenation.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"
#include "platform/logging/SystemLogger.h"
#include "platform/formats/UuidText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// Frames per block, read and written at a time.
constexpr qint64 blockFrames = 32768;
// The most sample bytes a WAV file's 32-bit sizes can describe.
constexpr double largestWAVDataBytes = double(0xFFFFFFFFull - 36 - 1);

// The remembered transient output; only under stitchedAudioLock().
std::optional<QString> &transientOutput()
{
    // The remembered transient output is a function-local static, so it is built on first use.
    // Each join a caller does not retain replaces it, and removeStitchedAudioFolder empties it.
    static std::optional<QString> url;
    return url;
}

ConcatenationError joiningError(ConcatenationError::Code code, const char *text)
{
    // The message is translated under the "ProjectController" context, so every joining error
    // shares one translation table.
    return ConcatenationError{code, QCoreApplication::translate("ProjectController", text)};
}

ConcatenationError passedOn(const QString &text)
{
    // Carries another layer's description unchanged, under the PassedOn code.
    return ConcatenationError{ConcatenationError::PassedOn, text};
}

ConcatenationError transferError(const AudioTransferError &error)
{
    // Buffer and conversion steps get codes of their own. Read and write failures break out of the
    // switch and pass on the underlying error's description.
    switch (error.step) {
    case AudioTransferError::Step::Buffer:
        return error.error.operation == AudioFileError::Operation::Convert
            ? joiningError(ConcatenationError::BufferUnavailable, "Could not allocate converted audio buffer")
            : joiningError(ConcatenationError::BufferUnavailable, "Could not allocate audio buffer");
    case AudioTransferError::Step::Convert:
        return joiningError(ConcatenationError::ConversionFailed, "Audio conversion failed");
    case AudioTransferError::Step::Read:
    case AudioTransferError::Step::Write:
        break;
    }
    return passedOn(error.error.description());
}

// The writer writes whole bytes: 8 (unsigned), 16, 24 or 32 bits.
int writableBitDepth(int bits)
{
    // Rounds up to the next whole byte. For example, 12 bits becomes 16, 20 becomes 24, zero or
    // less becomes 8, and anything above 24 becomes 32.
    if (bits <= 8)
        return 8;
    if (bits <= 16)
        return 16;
    if (bits <= 24)
        return 24;
    return 32;
}

void trace(const QString &message, std::source_location where = std::source_location::current())
{
    AudioDebugLogger::log(message, where);
}

} // namespace

std::mutex &ProjectAudioJoining::stitchedAudioLock()
{
    // One mutex for the whole program, shared by every caller on any thread.
    static std::mutex lock;
    return lock;
}

std::optional<QString> ProjectAudioJoining::transientStitchedAudioURL()
{
    std::lock_guard lock(stitchedAudioLock());
    // The path is copied out while the lock is held, so a join finishing at the same time cannot
    // tear it.
    return transientOutput();
}

std::optional<QString> ProjectAudioJoining::stitchedAudioFolderURL()
{
    const auto folder = StandardLocations::privateTemporaryFolder();
    // Without a private temporary folder there is no stitched-audio folder; the caller reports
    // why.
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/QuilloraStitchedAudio");
}

const SystemLogger &ProjectAudioJoining::concatenationLogger()
{
    static const SystemLogger logger(QStringLiteral("audio.concatenation"));
    return logger;
}

int ProjectAudioJoining::concatenationBitDepth(const AudioFileReader &file)
{
    const std::optional<int> bits = file.linearPCMBitDepth();
    // A format with no linear-PCM depth, or a depth of zero, is written at 24 bits.
    return bits && *bits > 0 ? *bits : 24;
}

WAVFileSettings ProjectAudioJoining::concatenationOutputSettings(const QList<ConcatenationInputInfo> &infos)
{
    // Needs at least one input. concatenateAudio guarantees this by refusing an empty list first.
    const ConcatenationInputInfo &first = infos.first();
    const bool ratesAgree = std::all_of(infos.cbegin(), infos.cend(), [&](const ConcatenationInputInfo &info) {
        // Rates within half a hertz count as one rate, so 44100 and 44100.4 join without
        // conversion.
        return std::abs(info.sampleRate - first.sampleRate) <= 0.5;
    });
    WAVFileSettings settings;
    // The channel count comes from the first input only; a count of zero becomes mono.
    settings.channelCount = first.channelCount == 0 ? 1 : int(first.channelCount);
    if (ratesAgree) {
        settings.sampleRate = first.sampleRate;
        settings.bitDepth = first.bitDepth;
    } else {
        concatenationLogger().info(QStringLiteral("Concatenating mixed sample rates to 48 kHz"));
        settings.sampleRate = 48000;
        // With mixed rates the depth is the largest input depth, but never below 24. Inputs of 16
        // bits at 44.1 kHz and 32 bits at 48 kHz give 48 kHz at 32 bits.
        int bits = 24;
        for (const ConcatenationInputInfo &info : infos)
            bits = std::max(bits, info.bitDepth);
        settings.bitDepth = bits;
    }
    settings.bitDepth = writableBitDepth(settings.bitDepth);
    return settings;
}

Result<QString, ConcatenationError> ProjectAudioJoining::makeConcatenationOutputURL()
{
    // The lock covers creating the folder, so removeStitchedAudioFolder cannot remove it between
    // its creation and its use.
    std::lock_guard lock(stitchedAudioLock());
    const std::optional<QString> folder = stitchedAudioFolderURL();
    if (!folder)
        return failure(passedOn(StandardLocations::privateTemporaryFolder().error().description()));
    if (auto made = FileSystem::createFolder(*folder, true); !made)
        return failure(passedOn(made.error().description()));
    // The remembered output is not deleted here: whoever was handed it (a
    // DAW, a drop target, an export) may still be reading it. The launch
    // reset empties the folder.
    return *folder + QStringLiteral("/continuous_") + uuidText(QUuid::createUuid()) + QStringLiteral(".wav");
}

Outcome<ConcatenationError> ProjectAudioJoining::copyAudio(AudioFileReader &input, AudioFileWriter &output)
{
    // A null converter tells transferAudioFrames to copy blocks straight through. It is chosen
    // only when the formats are equal.
    trace(QStringLiteral("AVAudioPCMBuffer.init from ProjectController.concatenateAudio direct buffer"));
    trace(QStringLiteral("AVAudioFile.read(into:) from ProjectController.concatenateAudio direct"));
    trace(QStringLiteral("AVAudioFile.write(from:) direct from ProjectController.concatenateAudio"));
    if (auto moved = transferAudioFrames(input, output, nullptr, blockFrames); !moved)
        return failure(transferError(moved.error()));
    return {};
}

Outcome<ConcatenationError> ProjectAudioJoining::convertAudio(AudioFileReader &input, AudioFileWriter &output)
{
    trace(QStringLiteral("AVAudioConverter.init from ProjectController.concatenateAudio"));
    // Converts from the input's processing format to the writer's; if no converter can be made,
    // the result is ConverterUnavailable.
    auto converter = AudioConverter::make(input.processingFormat(), output.processingFormat());
    if (!converter)
        return failure(joiningError(ConcatenationError::ConverterUnavailable, "Could not create sample-rate converter"));
    trace(QStringLiteral("AVAudioPCMBuffer.init from ProjectController.concatenateAudio input buffer"));
    trace(QStringLiteral("AVAudioFile.read(into:) from ProjectController.concatenateAudio"));
    trace(QStringLiteral("AVAudioPCMBuffer.init from ProjectController.concatenateAudio converted buffer"));
    trace(QStringLiteral("AVAudioConverter.convert(to:error:withInputFrom:) from ProjectController.concatenateAudio"));
    trace(QStringLiteral("AVAudioFile.write(from:) converted from ProjectController.concatenateAudio"));
    if (auto moved = transferAudioFrames(input, output, converter->get(), blockFrames); !moved)
        return failure(transferError(moved.error()));
    return {};
}

Result<QString, ConcatenationError> ProjectAudioJoining::concatenateAudio(const QStringList &urls, bool retainedByCaller)
{
    // Refusing an empty list also keeps concatenationOutputSettings from reading a first input
    // that does not exist.
    if (urls.isEmpty())
        return failure(joiningError(ConcatenationError::NoInput, "No audio files to concatenate"));
    const std::shared_ptr<AudioFiles> files = AudioFiles::shared();

    // The format scan: nothing is written until every input opened.
    trace(QStringLiteral("AVAudioFile.init(forReading:) format scan from ProjectController.concatenateAudio"));
    QList<ConcatenationInputInfo> infos;
    QList<std::optional<qint64>> lengths;
    infos.reserve(urls.size());
    for (const QString &url : urls) {
        // Each input is opened here only for its format and length, and opened again in the
        // writing loop.
        auto reader = files->openForReading(url);
        if (!reader)
            return failure(passedOn(reader.error().description()));
        const AudioFormat format = (*reader)->processingFormat();
        infos.append({format.sampleRate, quint32(format.channelCount), concatenationBitDepth(**reader)});
        lengths.append((*reader)->length());
    }
    const WAVFileSettings settings = concatenationOutputSettings(infos);

    // A WAV file cannot hold more than its 32-bit sizes count; inputs that
    // state their lengths are refused before anything is written.
    double outputBytes = 0;
    // The estimate scales each input's frames to the output rate. 10,000,000 frames at 44100 into
    // 48000 gives about 10,884,354 frames; at 2 channels and 3 bytes that is about 65.3 MB. Inputs
    // without a length, or with a rate of zero, add nothing.
    for (qsizetype i = 0; i < infos.size(); ++i) {
        if (lengths[i] && infos[i].sampleRate > 0)
            outputBytes += double(*lengths[i]) * settings.sampleRate / infos[i].sampleRate;
    }
    outputBytes *= double(settings.channelCount) * (settings.bitDepth / 8);
    // The limit leaves room for the 36 header bytes the RIFF size also counts.
    if (outputBytes > largestWAVDataBytes)
        return failure(joiningError(ConcatenationError::TooLarge, "Audio file is too large to concatenate"));

    // The output is named only after the size check, so a refused join never gets a file name.
    const auto output = makeConcatenationOutputURL();
    if (!output)
        return failure(output.error());

    trace(QStringLiteral("AVAudioFile.init(forWriting:) from ProjectController.concatenateAudio"));
    auto writer = files->createWAV(*output, settings);
    if (!writer)
        return failure(passedOn(writer.error().description()));
    // The writer is released before the partial file is removed, so a failed join leaves no file
    // behind.
    const auto discard = [&](ConcatenationError error) {
        writer->reset();
        (void)FileSystem::removeFile(*output);
        return failure(std::move(error));
    };

    // Inputs whose processing format equals the writer's are copied; all others go through a
    // converter.
    const AudioFormat outputFormat = (*writer)->processingFormat();
    for (const QString &url : urls) {
        trace(QStringLiteral("AVAudioFile.init(forReading:) loop input from ProjectController.concatenateAudio"));
        auto reader = files->openForReading(url);
        if (!reader)
            return discard(passedOn(reader.error().description()));
        // Empty inputs are skipped, so they need no converter.
        if ((*reader)->length() == 0)
            continue;
        const auto appended = (*reader)->processingFormat() == outputFormat ? copyAudio(**reader, **writer)
                                                                           : convertAudio(**reader, **writer);
        if (!appended)
            return discard(appended.error());
    }
    // Until finish succeeds the file is not complete; if it fails, the file is discarded like any
    // other failure.
    if (auto finished = (*writer)->finish(); !finished)
        return discard(passedOn(finished.error().description()));

    // Only unretained outputs are remembered. The earlier remembered path is replaced without
    // being deleted.
    if (!retainedByCaller) {
        std::lock_guard lock(stitchedAudioLock());
        transientOutput() = *output;
    }
    return *output;
}

void ProjectAudioJoining::removeStitchedAudioFolder()
{
    std::lock_guard lock(stitchedAudioLock());
    // Removing and recreating the folder ignores failures; the transient output is forgotten
    // either way. All of this happens under the lock.
    if (const std::optional<QString> folder = stitchedAudioFolderURL()) {
        (void)FileSystem::removeItem(*folder);
        (void)FileSystem::createFolder(*folder, true);
    }
    transientOutput().reset();
}

} // namespace quillora
