/*
 * Implements the audio-file helpers: error text, the fixed-capacity float buffer, frame counting
 * by decoding, the 44-byte WAV header and the transfer from a reader to a writer.
 * transferAudioFrames takes one of three paths. With no converter and equal stored layouts, it
 * copies stored bytes, as one whole range when the reader offers one, else block by block. With no
 * converter otherwise, it copies decoded blocks through one buffer. With a converter, it runs a
 * loop in which each convert() call pulls at most one reader block through a callback and the
 * output is written before the next call. Counts of frames read and written are kept separately,
 * because a converter can hold frames back.
 */
#include "platform/audiofiles/AudioFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>

namespace quillora {

namespace {

// A block never needs more: a minute of eight channels at 384 kHz.
constexpr qint64 largestBufferSamples = qint64(384000) * 60 * 8;

} // namespace

// Only the file name, not the whole path, appears in the text. Convert names no file. A non-empty
// reason is appended after a space.
QString AudioFileError::description() const
{
    const QString name = QFileInfo(path).fileName();
    QString text;
    switch (operation) {
    case Operation::SaveBytes:
        text = QCoreApplication::translate("AudioFileError", "The file \"%1\" couldn't be saved.").arg(name);
        break;
    case Operation::LoadBytes:
        text = QCoreApplication::translate("AudioFileError", "The file \"%1\" couldn't be read.").arg(name);
        break;
    case Operation::Open:
        text = QCoreApplication::translate("AudioFileError", "The audio file \"%1\" couldn't be opened.").arg(name);
        break;
    case Operation::Read:
        text = QCoreApplication::translate("AudioFileError", "The audio file \"%1\" couldn't be read.").arg(name);
        break;
    case Operation::Create:
        text = QCoreApplication::translate("AudioFileError", "The audio file \"%1\" couldn't be created.").arg(name);
        break;
    case Operation::Write:
        text = QCoreApplication::translate("AudioFileError", "The audio file \"%1\" couldn't be written.").arg(name);
        break;
    case Operation::Convert:
        text = QCoreApplication::translate("AudioFileError", "The audio couldn't be converted.");
        break;
    }
    if (!reason.isEmpty())
        text += u' ' + reason;
    return text;
}

// --- Buffers

AudioBuffer::AudioBuffer(const AudioFormat &format, qint64 capacity)
    : format_(format), capacity_(capacity), samples_(size_t(capacity * format.channelCount), 0.0f)
{
}

std::optional<AudioBuffer> AudioBuffer::make(const AudioFormat &format, qint64 frameCapacity)
{
    // The capacity is compared by division so that frameCapacity * channelCount cannot overflow;
    // with 8 channels the limit is 23,040,000 frames. The negated comparison also rejects a NaN
    // rate.
    if (format.channelCount < 1 || frameCapacity < 1 || !(format.sampleRate > 0)
        || frameCapacity > largestBufferSamples / format.channelCount)
        return std::nullopt;
    return AudioBuffer(format, frameCapacity);
}

void AudioBuffer::fillWithSilence()
{
    // Clears the whole capacity, not just the frames in use.
    std::fill(samples_.begin(), samples_.end(), 0.0f);
}

// --- Lengths

namespace {

// The frames that decoding the reader from where it stands to the end yields.
Result<qint64, AudioFileError> decodeToEnd(AudioFileReader &reader, const QString &path)
{
    // A 16384-frame block. A format that cannot make a buffer, such as zero channels, fails as a
    // Read error naming the path.
    std::optional<AudioBuffer> buffer = AudioBuffer::make(reader.processingFormat(), 16384);
    if (!buffer)
        return failure(AudioFileError{AudioFileError::Operation::Read, path, {}});
    qint64 frames = 0;
    for (;;) {
        const Result<qint64, AudioFileError> read = reader.read(*buffer);
        if (!read)
            return failure(read.error());
        // Counts only from the reader's current position; a zero read marks the end.
        if (*read == 0)
            return frames;
        frames += *read;
    }
}

} // namespace

Result<qint64, AudioFileError> audioFileFrameLength(AudioFiles &files, const QString &path)
{
    auto reader = files.openForReading(path);
    if (!reader)
        return failure(reader.error());
    // A stated length is taken without decoding.
    if (const std::optional<qint64> stated = (*reader)->length())
        return *stated;
    return decodeToEnd(**reader, path);
}

Result<qint64, AudioFileError> audioFileDecodedFrameLength(AudioFiles &files, const QString &path)
{
    auto reader = files.openForReading(path);
    if (!reader)
        return failure(reader.error());
    // Always decodes, so a stated length that disagrees with the decoded audio is never trusted
    // here.
    return decodeToEnd(**reader, path);
}

// --- The WAV header

std::optional<QByteArray> wavFileHeader(quint64 dataByteCount, quint32 sampleRate, quint16 channelCount,
                                        quint16 bitsPerSample)
{
    // The RIFF size field holds 36 + data + padding, which must fit in 32 bits.
    constexpr quint64 largestData = 0xFFFFFFFFull - 36;
    // For example, 3 data bytes give padding 1, so the RIFF size is 40 while the data size stays
    // 3. The pad byte itself is not part of this header.
    const quint64 padding = dataByteCount & 1;
    if (dataByteCount + padding > largestData || channelCount == 0 || bitsPerSample == 0 || bitsPerSample % 8 != 0)
        return std::nullopt;
    // For example, 2 channels of 16 bits give a block align of 4; at 44100 Hz the byte rate is
    // 176,400.
    const quint64 blockAlign = quint64(channelCount) * bitsPerSample / 8;
    const quint64 byteRate = quint64(sampleRate) * blockAlign;
    // The fmt chunk stores block align in 16 bits and the byte rate in 32 bits.
    if (blockAlign > 0xFFFF || byteRate > 0xFFFFFFFFull)
        return std::nullopt;

    QByteArray header(44, Qt::Uninitialized);
    char *p = header.data();
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(36 + dataByteCount + padding), p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    // fmt chunk length 16, then format tag 1 (integer PCM).
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(channelCount, p + 22);
    qToLittleEndian<quint32>(sampleRate, p + 24);
    qToLittleEndian<quint32>(quint32(byteRate), p + 28);
    qToLittleEndian<quint16>(quint16(blockAlign), p + 32);
    qToLittleEndian<quint16>(bitsPerSample, p + 34);
    std::memcpy(p + 36, "data", 4);
    // The data size excludes the pad byte, as RIFF requires.
    qToLittleEndian<quint32>(quint32(dataByteCount), p + 40);
    return header;
}

// --- Moving frames from a reader to a writer

Result<qint64, AudioTransferError> transferAudioFrames(AudioFileReader &from, AudioFileWriter &to,
                                                       AudioConverter *converter, qint64 blockFrames,
                                                       qint64 *framesWritten)
{
    // Aliasing a local when no pointer is given lets every path update `written` unconditionally.
    // After a failure, the caller's count holds the frames written before it.
    qint64 unused = 0;
    qint64 &written = framesWritten ? *framesWritten : unused;
    written = 0;
    using Step = AudioTransferError::Step;
    const auto fail = [](Step step, AudioFileError error) { return failure(AudioTransferError{step, std::move(error)}); };
    const AudioFormat input = from.processingFormat();
    const AudioFormat output = to.processingFormat();
    qint64 framesRead = 0;
    // The reader's layout is optional, so a reader without a stored layout never equals the
    // writer's and takes a decoding path.
    if (!converter && from.storedSampleLayout() == to.storedSampleLayout()) {
        if (const std::optional<StoredSampleRange> range = from.storedSampleRange()) {
            if (auto copied = to.writeStoredRange(*range); !copied)
                return fail(Step::Write, copied.error());
            const WAVFileSettings layout = to.storedSampleLayout();
            // Frames are derived from bytes: 1,764,000 bytes of 16-bit stereo are 441,000 frames.
            // That figure is returned as the frames read too, since nothing passed through read().
            written = range->byteCount / (qint64(layout.channelCount) * (layout.bitDepth / 8));
            return written;
        }
        // The reader picks each block's size here; blockFrames plays no part.
        QByteArray stored;
        for (;;) {
            const auto read = from.readStoredFrames(stored);
            if (!read)
                return fail(Step::Read, read.error());
            if (*read == 0)
                return framesRead;
            framesRead += *read;
            if (auto copied = to.writeStoredFrames(stored); !copied)
                return fail(Step::Write, copied.error());
            written += *read;
        }
    }

    // A block size below 1, or one too large for the format, fails as a Buffer step before
    // anything is read.
    std::optional<AudioBuffer> inputBuffer = AudioBuffer::make(input, blockFrames);
    if (!inputBuffer)
        return fail(Step::Buffer, AudioFileError{AudioFileError::Operation::Read, {}, {}});

    // A plain copy; the loop ends on isAtEnd() or on a zero-frame read.
    if (!converter) {
        while (!from.isAtEnd()) {
            const auto read = from.read(*inputBuffer);
            if (!read)
                return fail(Step::Read, read.error());
            if (*read == 0)
                break;
            framesRead += *read;
            if (auto copied = to.write(*inputBuffer); !copied)
                return fail(Step::Write, copied.error());
            written += *read;
        }
        return framesRead;
    }

    // Room for one block at the output rate, and for what the filter holds
    // back and hands out at the end. The block is bounded whatever the rates:
    // a source of a very low rate would otherwise ask for hundreds of MB;
    // output beyond it stays in the converter for the next call.
    constexpr qint64 headroomFrames = 1024;
    const qint64 largestOutputFrames = 4 * blockFrames;
    // For example, 8000 to 48000 Hz with 4096-frame blocks expects 24,576 frames, which is capped
    // at 16,384 (+1024 headroom). 44100 to 48000 Hz expects 4,459 frames.
    const double expectedFrames = std::ceil(output.sampleRate / input.sampleRate * double(blockFrames));
    const qint64 outputCapacity = expectedFrames < double(largestOutputFrames) ? qint64(expectedFrames)
                                                                              : largestOutputFrames;
    std::optional<AudioBuffer> outputBuffer = AudioBuffer::make(output, outputCapacity + headroomFrames);
    if (!outputBuffer)
        return fail(Step::Buffer, AudioFileError{AudioFileError::Operation::Convert, {}, {}});

    bool inputExhausted = false;
    std::optional<AudioFileError> readError;
    bool providedThisCall = false;
    // Hands the converter at most one block per conversion call.
    const AudioConverter::InputBlock nextBlock = [&](const AudioBuffer *&block) {
        using Status = AudioConverter::InputStatus;
        // A second request within the same convert() call answers NoDataNow, so convert returns
        // what it made instead of reading further; once the input is exhausted, it answers
        // EndOfStream.
        if (providedThisCall)
            return inputExhausted ? Status::EndOfStream : Status::NoDataNow;
        providedThisCall = true;
        if (inputExhausted || from.isAtEnd()) {
            inputExhausted = true;
            return Status::EndOfStream;
        }
        inputBuffer->setFrameLength(0);
        const auto read = from.read(*inputBuffer);
        // A read error is passed to the converter as an ordinary end. It is reported after
        // convert() returns, before any converter error.
        if (!read) {
            readError = read.error();
            inputExhausted = true;
            return Status::EndOfStream;
        }
        if (*read == 0) {
            inputExhausted = true;
            return Status::EndOfStream;
        }
        framesRead += *read;
        // Points at the one shared input buffer, which the next read overwrites.
        block = &*inputBuffer;
        return Status::HaveData;
    };

    for (;;) {
        outputBuffer->setFrameLength(0);
        // Reset per call so that each convert() call may receive one fresh block.
        providedThisCall = false;
        AudioFileError converterError;
        const AudioConverter::OutputStatus status = converter->convert(*outputBuffer, nextBlock, &converterError);
        if (readError)
            return fail(Step::Read, *readError);
        if (status == AudioConverter::OutputStatus::Error)
            return fail(Step::Convert, converterError);
        const bool madeFrames = outputBuffer->frameLength() > 0;
        if (madeFrames) {
            if (auto converted = to.write(*outputBuffer); !converted)
                return fail(Step::Write, converted.error());
            written += outputBuffer->frameLength();
        }
        // Also stops when the input is exhausted and a call made no frames, so the loop cannot
        // spin. The result is the frames read; the frames written go through `written`.
        if (status == AudioConverter::OutputStatus::EndOfStream || (inputExhausted && !madeFrames))
            return framesRead;
    }
}

} // namespace quillora
