/*
 * Turns float buffers, or frames already in the stored layout, into integer-PCM WAV data appended
 * after a header that create() writes claiming no samples. write(), writeStoredFrames() and
 * writeStoredRange() each append at the file's current position and add to dataBytes_, checked
 * against the largest size a RIFF header can state. synchronize() rewrites the header in place for
 * the bytes so far and flushes. finish() adds the pad byte, rewrites the header and closes; after
 * it, every call reports a closed file. block_ is shared as the conversion buffer and as the
 * fallback copy buffer.
 */
#include "platform/audiofiles/WAVFileWriter.h"

#include "platform/audiofiles/PositionedFileIO.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quillora {

namespace {

// The 32-bit RIFF size counts the 36 header bytes after it, the data and a possible pad byte, so
// the data may take at most what remains.
constexpr quint64 largestDataBytes = 0xFFFFFFFFull - 36 - 1;

QString systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Scales a float sample to `Bytes` bytes: rounded to the nearest integer
// (halves away from zero), clipped to the range; NaN becomes silence.
template <int Bytes>
inline qint32 integerSample(float sample)
{
    // For 16 bits, scale is 32768 and highest is 32767: 1.0 gives 32767, -1.0 gives -32768, and a
    // value of 2.5 rounds to 3.
    constexpr double scale = double(qint64(1) << (Bytes * 8 - 1));
    constexpr double highest = scale - 1;
    const double value = double(sample) * scale;
    if (value >= highest)
        return qint32(highest);
    if (value <= -scale)
        return qint32(-scale);
    // NaN fails both comparisons above and is the only value unequal to itself.
    if (!(value == value))
        return 0;
    return qint32(value + (value >= 0 ? 0.5 : -0.5));
}

// Interleaves: channel c starts c * Bytes into each frame and steps a whole frame at a time; for
// stereo 16-bit the stride is 4 and channel 1 starts at byte 2. Bytes are stored low first by
// shifting, so the host's byte order does not matter.
template <int Bytes>
void putSamples(const AudioBuffer &buffer, qint64 frames, char *out)
{
    const int channels = buffer.format().channelCount;
    const qsizetype stride = qsizetype(channels) * Bytes;
    for (int c = 0; c < channels; ++c) {
        const float *in = buffer.channel(c);
        char *p = out + qsizetype(c) * Bytes;
        for (qint64 i = 0; i < frames; ++i, p += stride) {
            const qint32 v = integerSample<Bytes>(in[i]);
            // 8-bit WAV samples are unsigned, centred on 128.
            if constexpr (Bytes == 1)
                p[0] = char(v + 128);
            else
                p[0] = char(v);
            if constexpr (Bytes > 1)
                p[1] = char(v >> 8);
            if constexpr (Bytes > 2)
                p[2] = char(v >> 16);
            if constexpr (Bytes > 3)
                p[3] = char(v >> 24);
        }
    }
}

} // namespace

// create() only lets through 8, 16, 24 or 32 bits, so this is 1 to 4.
WAVFileWriter::WAVFileWriter(QString path, int fd, const AudioFormat &format, int bitDepth)
    : path_(std::move(path)), fd_(fd), format_(format), bytesPerSample_(bitDepth / 8)
{
}

WAVFileWriter::~WAVFileWriter()
{
    // Closes without rewriting the header, so an unfinished file keeps the header from create() or
    // the last synchronize().
    if (fd_ >= 0)
        ::close(fd_);
}

AudioFileError WAVFileWriter::error(AudioFileError::Operation operation, const QString &reason) const
{
    return AudioFileError{operation, path_, reason};
}

AudioFileError WAVFileWriter::systemError(int code) const
{
    return AudioFileError{AudioFileError::Operation::Write, path_, systemErrorText(code), code};
}

Result<std::unique_ptr<AudioFileWriter>, AudioFileError> WAVFileWriter::create(const QString &path,
                                                                               const WAVFileSettings &settings)
{
    const auto fail = [&](const QString &reason, int code = 0) {
        return failure(AudioFileError{AudioFileError::Operation::Create, path, reason, code});
    };
    // The stored rate is the rounded one, e.g. 44100.4 becomes 44100, and format_ keeps that
    // rounded value.
    const double rate = std::round(settings.sampleRate);
    if (settings.bitDepth != 8 && settings.bitDepth != 16 && settings.bitDepth != 24 && settings.bitDepth != 32)
        return fail(QStringLiteral("WAV files are written with 8, 16, 24 or 32 bits."));
    // Written as a negated range test so that a NaN rate fails too.
    if (!(rate >= 1 && rate <= 0xFFFFFFFF) || settings.channelCount < 1 || settings.channelCount > 0xFFFF)
        return fail(QStringLiteral("The sample rate or channel count cannot be written."));
    const std::optional<QByteArray> header =
        wavFileHeader(0, quint32(rate), quint16(settings.channelCount), quint16(settings.bitDepth));
    if (!header)
        return fail(QStringLiteral("The sample rate or channel count cannot be written."));

    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL makes this fail when the path exists, so an existing file is never overwritten.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // errno is taken at once, before any further call can change it.
        const int code = errno;
        return fail(systemErrorText(code), code);
    }
    std::unique_ptr<WAVFileWriter> writer(
        new WAVFileWriter(path, fd, AudioFormat{rate, settings.channelCount}, settings.bitDepth));
    if (!writer->writeAll(header->constData(), size_t(header->size()))) {
        const int code = errno;
        // Closes the descriptor before the half-written file is removed.
        writer.reset();
        ::unlink(encoded.constData());
        return fail(systemErrorText(code), code);
    }
    return std::unique_ptr<AudioFileWriter>(std::move(writer));
}

// Appends at the descriptor's position, going on after a short write and retrying after EINTR.
bool WAVFileWriter::writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

Outcome<AudioFileError> WAVFileWriter::write(const AudioBuffer &buffer)
{
    if (fd_ < 0)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The file is closed.")));
    if (buffer.format().channelCount != format_.channelCount)
        return failure(error(AudioFileError::Operation::Write,
                             QStringLiteral("The samples do not have the file's channel count.")));
    const qint64 frames = buffer.frameLength();
    // For example 1024 frames of stereo 24-bit need 1024 × 2 × 3 = 6144 bytes.
    const quint64 bytes = quint64(frames) * quint64(format_.channelCount) * quint64(bytesPerSample_);
    // The buffer only ever grows, so later buffers of the same size reuse it.
    if (block_.size() < bytes)
        block_.resize(size_t(bytes));
    switch (bytesPerSample_) {
    case 1: putSamples<1>(buffer, frames, block_.data()); break;
    case 2: putSamples<2>(buffer, frames, block_.data()); break;
    case 3: putSamples<3>(buffer, frames, block_.data()); break;
    // Also covers 4, the only value left.
    default: putSamples<4>(buffer, frames, block_.data()); break;
    }
    return appendSamples(block_.data(), bytes);
}

WAVFileSettings WAVFileWriter::storedSampleLayout() const
{
    return WAVFileSettings{format_.sampleRate, format_.channelCount, bytesPerSample_ * 8};
}

Outcome<AudioFileError> WAVFileWriter::writeStoredFrames(QByteArrayView bytes)
{
    if (fd_ < 0)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The file is closed.")));
    // The bytes must already be in storedSampleLayout(); only whole frames are checked, and an
    // empty view passes.
    if (bytes.size() % (qsizetype(format_.channelCount) * bytesPerSample_) != 0)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The samples are not whole frames.")));
    return appendSamples(bytes.data(), quint64(bytes.size()));
}

Outcome<AudioFileError> WAVFileWriter::writeStoredRange(const StoredSampleRange &range)
{
    if (fd_ < 0)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The file is closed.")));
    const qint64 frameBytes = qint64(format_.channelCount) * bytesPerSample_;
    if (range.byteCount < 0 || range.byteCount % frameBytes != 0)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The samples are not whole frames.")));
    // Checked before the source is opened, so an oversized range leaves the file untouched.
    if (dataBytes_ + quint64(range.byteCount) > largestDataBytes)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The audio is too long for a WAV file.")));
    const int in = ::open(QFile::encodeName(range.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return failure(AudioFileError{AudioFileError::Operation::Read, range.path, systemErrorText(errno)});
    // In the kernel where the file systems allow, else through a block here.
    off_t from = range.offset;
    qint64 left = range.byteCount;
    bool inKernel = true;
    while (left > 0) {
        if (inKernel) {
            // A null output offset makes the copy use and advance fd_'s own position, while `from`
            // advances through the source.
            const ssize_t moved = ::copy_file_range(in, &from, fd_, nullptr, size_t(left), 0);
            if (moved > 0) {
                left -= moved;
                continue;
            }
            if (moved < 0 && errno == EINTR)
                continue;
            // Falls back to copying through block_ only while nothing has been copied yet, and
            // only on errors that mean a kernel copy is not possible between these files.
            if (moved < 0 && from == range.offset
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
            // A result of zero means the source ended before byteCount bytes, reported as EIO.
            const int code = moved < 0 ? errno : EIO;
            ::close(in);
            return failure(systemError(code));
        }
        // The fallback copies in blocks of 1 MiB at most.
        if (block_.size() < (1 << 20))
            block_.resize(1 << 20);
        const ssize_t got = ::pread(in, block_.data(), size_t(std::min<qint64>(left, qint64(block_.size()))), from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !writeAll(block_.data(), size_t(got))) {
            // A read error keeps its errno, a source that ends early is EIO, and otherwise the
            // errno is from writeAll.
            const int code = got < 0 ? errno : (got == 0 ? EIO : errno);
            ::close(in);
            return failure(systemError(code));
        }
        from += got;
        left -= got;
    }
    ::close(in);
    // The range is counted only once all of it has been copied.
    dataBytes_ += quint64(range.byteCount);
    return {};
}

Outcome<AudioFileError> WAVFileWriter::appendSamples(const char *data, quint64 bytes)
{
    if (dataBytes_ + bytes > largestDataBytes)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The audio is too long for a WAV file.")));
    if (!writeAll(data, size_t(bytes)))
        return failure(systemError(errno));
    dataBytes_ += bytes;
    return {};
}

bool WAVFileWriter::writeHeader()
{
    const std::optional<QByteArray> header = wavFileHeader(dataBytes_, quint32(format_.sampleRate),
                                                           quint16(format_.channelCount),
                                                           quint16(bytesPerSample_ * 8));
    if (!header) {
        // wavFileHeader gives no errno, so EFBIG is set for callers that turn errno into an error.
        errno = EFBIG;
        return false;
    }
    // pwrite at offset 0 leaves the descriptor's position at the end, so later appends still go
    // after the samples.
    return writeWholeAt(fd_, header->constData(), header->size(), 0);
}

Outcome<AudioFileError> WAVFileWriter::synchronize()
{
    if (fd_ < 0)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The file is closed.")));
    // Leaves a file that reads as complete with the samples so far, though without the pad byte of
    // an odd length.
    if (!writeHeader() || ::fdatasync(fd_) != 0)
        return failure(systemError(errno));
    return {};
}

Outcome<AudioFileError> WAVFileWriter::finish()
{
    if (fd_ < 0)
        return failure(error(AudioFileError::Operation::Write, QStringLiteral("The file is closed.")));
    const char pad = 0;
    // An odd data length gets one zero pad byte, e.g. 3 frames of 8-bit mono; the pad is not
    // counted in dataBytes_.
    const bool written = ((dataBytes_ & 1) == 0 || writeAll(&pad, 1)) && writeHeader();
    // Kept before close() can overwrite errno.
    const int writeError = errno;
    const int closed = ::close(fd_);
    const int closeError = errno;
    // Set even when close fails, so the descriptor is never closed twice and later calls report a
    // closed file.
    fd_ = -1;
    if (!written)
        return failure(systemError(writeError));
    if (closed != 0)
        return failure(systemError(closeError));
    return {};
}

} // namespace quillora
