// The conversion of the service's audio to WAV files: ElevenLabsService's
// wavData, convertToWAV with its two frame movers, and removeFileItem.

#include "service/ElevenLabsService.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/audiofiles/AudioFile.h"
#include "platform/formats/UuidText.h"
#include "platform/files/FileSystem.h"
#include "service/WorkingFiles.h"

#include <QFile>

#include <cerrno>
#include <cmath>

namespace quillora {

namespace {

// Frames per block: memory stays the same whatever the length of the audio.
constexpr qint64 blockFrames = 4096;
// Length of the silence appended after the converted audio; at 44100 Hz this is 8820 frames.
constexpr double silenceSeconds = 0.2;

// convertToWAV's steps in `folder`, under a new name of the label's; trace
// entries name `caller`'s function.
Result<QString, ServiceError> convertToWAVIn(const QString &folder, const QByteArrayList &data,
                                             const QString &sourceExtension, const QString &prefix,
                                             double sampleRate, int bitDepth, FileOperations &operations,
                                             std::source_location caller)
{
    // One uuid names both files, so a source and its WAV pair up by name: prefix_src_<uuid>.ext
    // and prefix_<uuid>.wav.
    const QString uuid = uuidText(QUuid::createUuid());
    const QString sourcePath =
        FileSystem::childPath(folder, prefix + QStringLiteral("_src_") + uuid + u'.' + sourceExtension);
    const QString outputPath = FileSystem::childPath(folder, prefix + u'_' + uuid + QStringLiteral(".wav"));
    // writeAndConvert removes the source file itself; on failure no output path is returned.
    if (auto converted =
            ElevenLabsService::writeAndConvert(data, sourcePath, outputPath, sampleRate, bitDepth, operations, caller);
        !converted)
        return failure(converted.error());
    return outputPath;
}

} // namespace

// The header and the samples stay separate pieces, so the samples are not copied into one buffer;
// wavData joins them when a single array is needed. Bits per sample must be a whole number of
// bytes, and channels and bits must fit the header's 16-bit fields.
Result<QByteArrayList, ElevenLabsError> ElevenLabsService::wavDataPieces(const QByteArray &pcm, int sampleRate,
                                                                         int channels, int bitsPerSample)
{
    if (sampleRate <= 0 || channels <= 0 || channels > 0xFFFF || bitsPerSample <= 0 || bitsPerSample > 0xFFFF
        || bitsPerSample % 8 != 0)
        return failure(ElevenLabsError::invalidResponse());
    // A half sample at the end would leave the data chunk short of a whole
    // frame (and, at an odd length, without RIFF's pad byte): complete it
    // with zero bytes instead.
    const quint64 frameBytes = quint64(channels) * quint64(bitsPerSample / 8);
    // Rounds up to whole frames. Example: stereo 16-bit has 4-byte frames, so 10 bytes of PCM make
    // a 12-byte data chunk.
    const quint64 dataBytes = (quint64(pcm.size()) + frameBytes - 1) / frameBytes * frameBytes;
    const std::optional<QByteArray> header =
        wavFileHeader(dataBytes, quint32(sampleRate), quint16(channels), quint16(bitsPerSample));
    if (!header)
        return failure(ElevenLabsError::invalidResponse());
    QByteArrayList pieces{*header, pcm};
    // Zeros to complete the last frame, plus RIFF's pad byte when the chunk length is odd.
    // Example: mono 24-bit with 7 bytes gives dataBytes 9 and padding 2 + 1 = 3, while the header
    // declares 9.
    const quint64 padding = dataBytes - quint64(pcm.size()) + (dataBytes & 1);
    if (padding > 0)
        pieces.append(QByteArray(qsizetype(padding), '\0'));
    return pieces;
}

Result<QByteArray, ElevenLabsError> ElevenLabsService::wavData(const QByteArray &pcm, int sampleRate, int channels,
                                                               int bitsPerSample)
{
    auto pieces = wavDataPieces(pcm, sampleRate, channels, bitsPerSample);
    if (!pieces)
        return failure(pieces.error());
    return pieces->join();
}

void ElevenLabsService::removeFileItem(const QString &path)
{
    QFile::remove(path);
}

Result<QString, ServiceError> ElevenLabsService::convertToWAV(const QByteArrayList &data,
                                                              const QString &sourceExtension, const QString &prefix,
                                                              double sampleRate, int bitDepth,
                                                              FileOperations &operations)
{
    // Without a working folder nothing is written, and the folder's error comes back as a
    // ServiceError.
    const auto folder = workingFilesFolder();
    if (!folder)
        return failure(ServiceError(folder.error()));
    return convertToWAVIn(*folder, data, sourceExtension, prefix, sampleRate, bitDepth, operations,
                          std::source_location::current());
}

Outcome<ServiceError> ElevenLabsService::writeAndConvert(const QByteArrayList &data, const QString &sourcePath,
                                                         const QString &outputPath, double sampleRate, int bitDepth,
                                                         FileOperations &operations, std::source_location caller)
{
    // If the source can't be written, no conversion runs and nothing is removed.
    if (auto saved = writeNewFile(sourcePath, data, operations); !saved)
        return failure(ServiceError(saved.error()));
    const Outcome<ServiceError> converted = convertAudioFile(sourcePath, outputPath, sampleRate, bitDepth, caller);
    // The source is removed whether conversion succeeded or not; on failure convertAudioFile has
    // already removed its partial output.
    removeFileItem(sourcePath);
    return converted;
}

Result<QString, ServiceError> ElevenLabsService::writeUnwrittenAudio(const UnwrittenAudio &audio,
                                                                     FileOperations &operations,
                                                                     const QString &fallbackFolder)
{
    // Audio the reply already saved to a file is converted from there, with no temporary source.
    // Without a working folder it goes straight to the fallback, which convertReplyFile does for
    // an empty folder.
    if (audio.isInFile()) {
        const auto folder = workingFilesFolder();
        if (!folder && fallbackFolder.isEmpty())
            return failure(ServiceError(folder.error()));
        return convertReplyFile(audio.file, audio.label, folder ? *folder : QString(), fallbackFolder,
                                audio.sampleRate, audio.bitDepth);
    }
    Result<QString, ServiceError> converted =
        convertToWAV(audio.data, audio.sourceExtension, audio.label, audio.sampleRate, audio.bitDepth, operations);
    // Only write-side failures move to the fallback; a source that can't be read or converted
    // fails the same anywhere, and with no fallback the first error stands.
    if (converted || fallbackFolder.isEmpty() || !failedToWrite(converted.error()))
        return converted;
    // No room in the caches folder: the fallback's own working folder.
    return convertToWAVIn(fallbackFolder, audio.data, audio.sourceExtension, audio.label, audio.sampleRate,
                          audio.bitDepth, operations, std::source_location::current());
}

Result<QString, ServiceError> ElevenLabsService::convertReplyFile(const QString &replyFile, const QString &label,
                                                                  const QString &folder, const QString &fallbackFolder,
                                                                  double sampleRate, int bitDepth)
{
    // Each output gets its own uuid under the label, in whichever folder it is tried.
    const auto convertInto = [&](const QString &into) -> Result<QString, ServiceError> {
        const QString output =
            FileSystem::childPath(into, label + u'_' + uuidText(QUuid::createUuid()) + QStringLiteral(".wav"));
        if (auto made = convertAudioFile(replyFile, output, sampleRate, bitDepth, std::source_location::current());
            !made)
            return failure(made.error());
        return output;
    };
    if (folder.isEmpty())
        return convertInto(fallbackFolder);
    Result<QString, ServiceError> converted = convertInto(folder);
    // Where the caches folder has no room, the reply becomes its WAV in the
    // fallback: the project's own disk may have it.
    if (converted || fallbackFolder.isEmpty() || !failedToWrite(converted.error())
        || FileSystem::standardizedPath(fallbackFolder) == FileSystem::standardizedPath(folder))
        return converted;
    // The reply file is read again for this attempt; this method removes it in neither case.
    return convertInto(fallbackFolder);
}

// Decides whether another folder might succeed. Errors on the writing side count: saving bytes,
// creating or writing a file, or audio left unwritten. Reading and other file operations do not.
bool ElevenLabsService::failedToWrite(const ServiceError &error)
{
    if (error.unwrittenAudio())
        return true;
    const AudioFileError *file = error.fileError();
    if (!file)
        return false;
    switch (file->operation) {
    case AudioFileError::Operation::SaveBytes:
    case AudioFileError::Operation::Create:
    case AudioFileError::Operation::Write:
        return true;
    default:
        return false;
    }
}

Outcome<ServiceError> ElevenLabsService::convertAudioFile(const QString &sourcePath, const QString &outputPath,
                                                          double sampleRate, int bitDepth,
                                                          std::source_location caller)
{
    const auto trace = [&caller](const QString &message) { AudioDebugLogger::log(message, caller); };
    const std::shared_ptr<AudioFiles> files = AudioFiles::shared();

    trace(QStringLiteral("AVAudioFile.init(forReading:) from ElevenLabsService.convertToWAV"));
    // A source that can't be opened returns its file error; no output exists yet, so nothing needs
    // removing.
    auto reader = files->openForReading(sourcePath);
    if (!reader)
        return failure(ServiceError(reader.error()));
    const AudioFormat input = (*reader)->processingFormat();

    trace(QStringLiteral("AVAudioFile.init(forWriting:) from ElevenLabsService.convertToWAV"));
    // The WAV keeps the source's channel count but takes the requested sample rate and bit depth.
    auto writer = files->createWAV(outputPath, WAVFileSettings{sampleRate, input.channelCount, bitDepth});
    if (!writer)
        return failure(ServiceError(writer.error()));
    const AudioFormat output = (*writer)->processingFormat();
    // From here on every failure releases the writer before deleting its file, so no partial WAV
    // remains at outputPath.
    const auto discardOutput = [&](ServiceError error) -> Outcome<ServiceError> {
        writer->reset();
        removeFileItem(outputPath);
        return failure(std::move(error));
    };

    // Rates within half a hertz count as equal: 44100 against 44100.2 is copied, while 22050
    // against 44100 is resampled.
    const bool sameFormat =
        std::abs(input.sampleRate - output.sampleRate) < 0.5 && input.channelCount == output.channelCount;
    if (auto moved = sameFormat ? copyFrames(**reader, **writer) : resampleFrames(**reader, **writer); !moved)
        return discardOutput(moved.error());

    // Truncates toward zero; at 22050 Hz this gives 4410 frames.
    const auto silenceFrames = qint64(output.sampleRate * silenceSeconds);
    trace(QStringLiteral("AVAudioPCMBuffer.init from ElevenLabsService.convertToWAV silence buffer"));
    // If no silence buffer can be made, the tail is skipped and the file still finishes; a failed
    // write of the silence discards the whole file.
    if (std::optional<AudioBuffer> silence = AudioBuffer::make(output, silenceFrames)) {
        silence->setFrameLength(silenceFrames);
        silence->fillWithSilence();
        trace(QStringLiteral("AVAudioFile.write(from:) silence from ElevenLabsService.convertToWAV"));
        if (auto written = (*writer)->write(*silence); !written)
            return discardOutput(written.error());
    }
    // A failure to finish the file discards it as well.
    if (auto finished = (*writer)->finish(); !finished)
        return discardOutput(finished.error());
    return {};
}

namespace {

// The moved frame count is dropped. A failure at the buffer step is reported as an invalid
// response, and any other step passes on its underlying error.
Outcome<ServiceError> serviceOutcome(const Result<qint64, AudioTransferError> &moved)
{
    if (moved)
        return {};
    if (moved.error().step == AudioTransferError::Step::Buffer)
        return failure(ServiceError(ElevenLabsError::invalidResponse()));
    return failure(ServiceError(moved.error().error));
}

} // namespace

// A null converter moves frames unchanged, blockFrames at a time.
Outcome<ServiceError> ElevenLabsService::copyFrames(AudioFileReader &from, AudioFileWriter &to)
{
    AudioDebugLogger::log(QStringLiteral("AVAudioPCMBuffer.init from ElevenLabsService.convertToWAV main buffer"));
    AudioDebugLogger::log(QStringLiteral("AVAudioFile.read(into:)/write(from:) loop from ElevenLabsService.convertToWAV"));
    return serviceOutcome(transferAudioFrames(from, to, nullptr, blockFrames));
}

Outcome<ServiceError> ElevenLabsService::resampleFrames(AudioFileReader &from, AudioFileWriter &to)
{
    AudioDebugLogger::log(QStringLiteral("AVAudioConverter.init from ElevenLabsService.convertToWAV"));
    // A converter that can't be made between the two formats is reported as an invalid response.
    auto converter = AudioConverter::make(from.processingFormat(), to.processingFormat());
    if (!converter)
        return failure(ServiceError(ElevenLabsError::invalidResponse()));
    AudioDebugLogger::log(QStringLiteral("AVAudioPCMBuffer.init from ElevenLabsService.convertToWAV converter buffers"));
    AudioDebugLogger::log(QStringLiteral("AVAudioConverter.convert loop from ElevenLabsService.convertToWAV"));
    return serviceOutcome(transferAudioFrames(from, to, converter->get(), blockFrames));
}

} // namespace quillora
