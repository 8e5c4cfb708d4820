#include "platform/audiofiles/FFmpegAudioFiles.h"

#include "platform/audiofiles/WAVFileWriter.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace quillora {

namespace {

// How much of a file the recognition looks at, besides an ID3v2 tag in front
// of it (which can hold pictures of any size).
constexpr qsizetype probeBytes = 1 << 20;

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void quietFFmpeg()
{
    static std::once_flag once;
    // Failures reach callers as results; FFmpeg's own chatter would only
    // clutter the standard error of the application.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// The length of an ID3v2 tag at the start of `bytes` (header, body and
// footer), or 0 when there is none.
qsizetype id3v2TagLength(const QByteArray &bytes)
{
    if (bytes.size() < 10 || !bytes.startsWith("ID3"))
        return 0;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80)
        return 0;
    const qsizetype body = (qsizetype(b[6]) << 21) | (qsizetype(b[7]) << 14) | (qsizetype(b[8]) << 7) | b[9];
    return 10 + body + ((b[5] & 0x10) ? 10 : 0);
}

// How many bytes from the start recognition needs to see.
qsizetype probeLength(const QByteArray &start)
{
    return id3v2TagLength(start) + probeBytes;
}

// --- MPEG audio layer III frames

struct MP3FrameHeader {
    int version = 0;    // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int sampleRate = 0;
    qsizetype length = 0; // the whole frame, header included
};

// The layer III frame header at `at`, or none when the four bytes there are
// not one (free bit rate counts as none: its frames cannot be measured).
std::optional<MP3FrameHeader> mp3FrameHeader(const QByteArray &bytes, qsizetype at)
{
    if (at + 4 > bytes.size())
        return std::nullopt;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    const int padding = (b[2] >> 1) & 1;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3
        || (b[3] & 3) == 2)
        return std::nullopt;
    static constexpr int mpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int mpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int mpeg1Rates[3] = {44100, 48000, 32000};
    MP3FrameHeader header;
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    const int divisor = header.version == 1 ? 1 : header.version == 2 ? 2 : 4;
    header.sampleRate = mpeg1Rates[rateIndex] / divisor;
    const int kbps = header.version == 1 ? mpeg1Kbps[bitrateIndex] : mpeg2Kbps[bitrateIndex];
    const int samplesPerByteUnit = header.version == 1 ? 144 : 72;
    header.length = qsizetype(samplesPerByteUnit) * kbps * 1000 / header.sampleRate + padding;
    return header;
}

// Whether the bytes are MP3 from their start (after an ID3v2 tag) to their
// end: at least one whole layer III frame, each frame followed directly by
// the next of the same version and rate, ending at the end of the bytes, in
// an ID3v1 tag, or (MP3End::AtOrInAFrame, for the end of the bytes only)
// part way through a frame. With MP3End::Anywhere the bytes are only the
// file's start, which may end anywhere.
enum class MP3End { Anywhere, AtOrInAFrame, AtAFrame };

bool holdsMP3Frames(const QByteArray &bytes, MP3End end)
{
    const bool wholeFile = end != MP3End::Anywhere;
    qsizetype at = std::min(id3v2TagLength(bytes), bytes.size());
    std::optional<MP3FrameHeader> first;
    int wholeFrames = 0;
    while (at < bytes.size()) {
        if (wholeFile && bytes.size() - at == 128 && bytes.mid(at, 3) == "TAG")
            break;
        const std::optional<MP3FrameHeader> header = mp3FrameHeader(bytes, at);
        if (!header) {
            // A last frame cut off before its header was whole.
            const auto *tail = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
            const qsizetype left = bytes.size() - at;
            if (end != MP3End::AtAFrame && left < 4 && wholeFrames > 0 && tail[0] == 0xFF
                && (left < 2 || (tail[1] & 0xE0) == 0xE0))
                break;
            return false;
        }
        if (first && (header->version != first->version || header->sampleRate != first->sampleRate))
            return false;
        first = first.value_or(*header);
        if (at + header->length > bytes.size()) {
            if (end == MP3End::AtAFrame)
                return false;
            break; // cut off part way through
        }
        ++wholeFrames;
        at += header->length;
    }
    return wholeFrames > 0;
}

// FFmpeg's best guess for the content alone; no file name, so an extension
// can never make bytes of another kind pass for audio. Some demuxers' probes
// scan all they are given, which for a megabyte costs more than reading a
// short take; so the first few kilobytes are looked at alone, and when a
// format's own header already settles the guess (a RIFF/WAVE or AIFF
// header scores at least 99 of 100) the rest is not looked at.
const AVInputFormat *recognize(const QByteArray &bytes, int *scoreOut)
{
    quietFFmpeg();
    const qsizetype length = std::min(bytes.size(), probeLength(bytes));
    const auto probe = [&](qsizetype used, int *score) {
        QByteArray padded = bytes.left(used);
        padded.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
        AVProbeData data{};
        data.filename = "";
        data.buf = reinterpret_cast<unsigned char *>(padded.data());
        data.buf_size = int(used);
        *score = 0;
        return used > 0 ? av_probe_input_format3(&data, 1, score) : nullptr;
    };
    constexpr qsizetype headerBytes = 4096;
    int score = 0;
    const AVInputFormat *format = probe(std::min(length, headerBytes), &score);
    if (length > headerBytes && !(format && score >= AVPROBE_SCORE_MAX - 1))
        format = probe(length, &score);
    if (scoreOut)
        *scoreOut = format ? score : 0;
    return format;
}

// Below this FFmpeg itself warns of a likely misdetection.
constexpr int lowestScoreToOpen = AVPROBE_SCORE_RETRY;

// The only demuxers a file is ever opened with: those of the formats we read.
// Everything else FFmpeg knows is refused, above all the playlists, manifests
// and scripts (hls, dash, concat, image2, tee, ...) that open further files
// or addresses named inside them: a text file named "take.wav" must never make
// us fetch anything.
constexpr const char *readableDemuxers = "wav,mp3,mov,mp4,m4a,3gp,3g2,mj2,aiff";

bool isReadableDemuxer(const AVInputFormat *format)
{
    static const QSet<QByteArray> names{"wav", "mp3", "mov,mp4,m4a,3gp,3g2,mj2", "aiff"};
    return format && names.contains(QByteArray(format->name));
}

// In place of FFmpeg's opening of nested files and addresses: nothing is
// opened but the one descriptor we hand over ourselves.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

// The container to open the bytes with: FFmpeg's guess when it is sure
// enough; else MP3 when the bytes are nothing but MP3 frames, which FFmpeg
// is not sure of in files of a few frames (a reply of a word or two).
const AVInputFormat *openableFormat(const QByteArray &bytes, bool wholeFile)
{
    int score = 0;
    const AVInputFormat *format = recognize(bytes, &score);
    if (format && score >= lowestScoreToOpen)
        return isReadableDemuxer(format) ? format : nullptr;
    if (holdsMP3Frames(bytes.left(probeLength(bytes)),
                       wholeFile && bytes.size() <= probeLength(bytes) ? MP3End::AtOrInAFrame : MP3End::Anywhere))
        return av_find_input_format("mp3");
    return nullptr;
}

// Samples a WAV file stores exactly as our writer writes them.
bool writesAsStored(AVCodecID codec)
{
    return codec == AV_CODEC_ID_PCM_U8 || codec == AV_CODEC_ID_PCM_S16LE || codec == AV_CODEC_ID_PCM_S24LE
        || codec == AV_CODEC_ID_PCM_S32LE;
}

// The data chunk of a plain RIFF WAVE file, when it holds exactly `frames`
// whole frames of `blockAlign` bytes and the file holds all of it.
std::optional<StoredSampleRange> riffDataChunk(const QString &path, int blockAlign, qint64 frames)
{
    QFile file(path);
    if (blockAlign <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    const QByteArray head = file.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    qint64 position = 12;
    // A few chunks come before the data (fmt, fact, LIST, bext, JUNK).
    for (int chunk = 0; chunk < 64 && position + 8 <= fileSize; ++chunk) {
        if (!file.seek(position))
            return std::nullopt;
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return std::nullopt;
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("data")) {
            const qint64 offset = position + 8;
            if (size % blockAlign != 0 || size / blockAlign != frames || offset + size > fileSize)
                return std::nullopt;
            return StoredSampleRange{path, offset, size};
        }
        position += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Samples stored as plain integers or floats, one after another.
bool isLinearPCM(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_S64LE:
    case AV_CODEC_ID_PCM_S64BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
        return true;
    default:
        return false;
    }
}

// --- Samples from FFmpeg's formats to floats

template <typename Sample>
float toFloat(Sample value);
template <>
float toFloat(uint8_t value) { return (int(value) - 128) / 128.0f; }
template <>
float toFloat(int16_t value) { return value / 32768.0f; }
// One rounding to float, then an exact scaling by a power of two: the same
// value as dividing in double, at single-precision speed.
template <>
float toFloat(int32_t value) { return float(value) * (1.0f / 2147483648.0f); }
template <>
float toFloat(int64_t value) { return float(double(value) / 9223372036854775808.0); }
template <>
float toFloat(float value) { return value; }
template <>
float toFloat(double value) { return float(value); }

template <typename Sample>
void copySamples(const AVFrame *frame, int first, int count, AudioBuffer &buffer, qint64 at, bool planar)
{
    const int channels = buffer.format().channelCount;
    for (int c = 0; c < channels; ++c) {
        float *out = buffer.channel(c) + at;
        // One channel packed is laid out as planar; the contiguous loop is
        // the one the compiler turns into vector instructions.
        if (planar || channels == 1) {
            const auto *in = reinterpret_cast<const Sample *>(frame->extended_data[c]) + first;
            for (int i = 0; i < count; ++i)
                out[i] = toFloat<Sample>(in[i]);
        } else {
            const auto *in = reinterpret_cast<const Sample *>(frame->extended_data[0]) + qsizetype(first) * channels + c;
            for (int i = 0; i < count; ++i)
                out[i] = toFloat<Sample>(in[qsizetype(i) * channels]);
        }
    }
}

bool copyFrameSamples(const AVFrame *frame, int first, int count, AudioBuffer &buffer, qint64 at)
{
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: copySamples<uint8_t>(frame, first, count, buffer, at, planar); return true;
    case AV_SAMPLE_FMT_S16: copySamples<int16_t>(frame, first, count, buffer, at, planar); return true;
    case AV_SAMPLE_FMT_S32: copySamples<int32_t>(frame, first, count, buffer, at, planar); return true;
    case AV_SAMPLE_FMT_S64: copySamples<int64_t>(frame, first, count, buffer, at, planar); return true;
    case AV_SAMPLE_FMT_FLT: copySamples<float>(frame, first, count, buffer, at, planar); return true;
    case AV_SAMPLE_FMT_DBL: copySamples<double>(frame, first, count, buffer, at, planar); return true;
    default: return false;
    }
}

// --- The reader

// Decodes on a thread of its own, a few blocks ahead of the caller, so that
// decoding and the caller's work with the samples (resampling, writing)
// overlap. The blocks are made once, on the first read; a reader that is
// only opened (to learn its format) starts no thread.
class FFmpegAudioFileReader final : public AudioFileReader {
public:
    explicit FFmpegAudioFileReader(QString path) : path_(std::move(path)) {}

    ~FFmpegAudioFileReader() override
    {
        stopDecoding();
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
        // Ours, not FFmpeg's: a context on our own I/O leaves it to us.
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::optional<AudioFileError> open()
    {
        // Opened once, without waiting (a FIFO would block an ordinary open
        // until a writer came), and only a regular file is read: what was
        // checked is what is read, even if the name is swapped meanwhile.
        const QByteArray encoded = QFile::encodeName(path_);
        fd_ = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return fail(AudioFileError::Operation::Open, QString::fromLocal8Bit(std::strerror(errno)));
        struct stat opened {};
        if (::fstat(fd_, &opened) != 0)
            return fail(AudioFileError::Operation::Open, QString::fromLocal8Bit(std::strerror(errno)));
        if (!S_ISREG(opened.st_mode))
            return fail(AudioFileError::Operation::Open, QStringLiteral("It is not a regular file."));
        if (const int flags = ::fcntl(fd_, F_GETFL); flags >= 0)
            ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);

        // Recognise the content first, so that FFmpeg opens it with the
        // demuxer its bytes call for and not the one its name suggests.
        QByteArray start;
        if (auto error = readStart(start))
            return error;
        const AVInputFormat *recognized = openableFormat(start, start.size() < qsizetype(probeLength(start)));
        if (!recognized)
            return fail(AudioFileError::Operation::Open, QStringLiteral("The file is not in an audio format."));
        container_ = QString::fromLatin1(recognized->name);

        constexpr int ioBufferSize = 1 << 16;
        auto *ioBuffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
        if (ioBuffer)
            io_ = avio_alloc_context(ioBuffer, ioBufferSize, 0, this, readPacket, nullptr, seekTo);
        if (!io_) {
            av_free(ioBuffer);
            return fail(AudioFileError::Operation::Open, ffmpegErrorText(AVERROR(ENOMEM)));
        }
        format_ = avformat_alloc_context();
        if (!format_)
            return fail(AudioFileError::Operation::Open, ffmpegErrorText(AVERROR(ENOMEM)));
        format_->pb = io_;
        format_->io_open = refuseNestedOpen;
        format_->format_whitelist = av_strdup(readableDemuxers);
        // No protocol at all: our own I/O on the descriptor needs none.
        format_->protocol_whitelist = av_strdup("");
        if (!format_->format_whitelist || !format_->protocol_whitelist)
            return fail(AudioFileError::Operation::Open, ffmpegErrorText(AVERROR(ENOMEM)));

        // FFmpeg's WAV demuxer hands out 4096-byte packets unless told
        // otherwise; for long files the packets then cost more than the
        // samples in them.
        AVDictionary *options = nullptr;
        if (container_ == u"wav") {
            av_dict_set(&options, "max_size", "65536", 0);
            // For 16-bit PCM the demuxer has its packets probed for other
            // codecs carried in PCM (S/PDIF); each probe runs every format's
            // probe over all data gathered so far, which costs more than
            // reading a short take. The first packet tells as well.
            av_dict_set(&options, "max_probe_packets", "1", 0);
        }
        int status = avformat_open_input(&format_, encoded.constData(), recognized, &options);
        av_dict_free(&options);
        if (status < 0)
            return fail(AudioFileError::Operation::Open, ffmpegErrorText(status));
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ >= 0) {
            const AVCodecParameters *parameters = format_->streams[stream_]->codecpar;
            if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0) {
                status = avformat_find_stream_info(format_, nullptr);
                if (status < 0)
                    return fail(AudioFileError::Operation::Open, ffmpegErrorText(status));
            }
        } else if ((status = avformat_find_stream_info(format_, nullptr)) >= 0) {
            stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        }
        if (stream_ < 0)
            return fail(AudioFileError::Operation::Open, QStringLiteral("The file holds no audio."));
        const AVCodecParameters *parameters = format_->streams[stream_]->codecpar;
        const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder)
            return fail(AudioFileError::Operation::Open, QStringLiteral("The audio's encoding is not supported."));
        codec_ = avcodec_alloc_context3(decoder);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!codec_ || !packet_ || !frame_)
            return fail(AudioFileError::Operation::Open, ffmpegErrorText(AVERROR(ENOMEM)));
        if ((status = avcodec_parameters_to_context(codec_, parameters)) < 0
            || (status = avcodec_open2(codec_, decoder, nullptr)) < 0)
            return fail(AudioFileError::Operation::Open, ffmpegErrorText(status));
        audioFormat_.sampleRate = codec_->sample_rate;
        audioFormat_.channelCount = codec_->ch_layout.nb_channels;
        if (audioFormat_.sampleRate <= 0 || audioFormat_.channelCount <= 0)
            return fail(AudioFileError::Operation::Open, QStringLiteral("The audio's format is not known."));
        if (!isAudioSampleRate(audioFormat_.sampleRate))
            return fail(AudioFileError::Operation::Open, QStringLiteral("The audio's sample rate is not supported."));
        // Only a count of uncompressed samples is exact: for compressed audio
        // the container's duration leaves out the encoder's priming and
        // padding (or is guessed from the bit rate).
        const AVStream *stream = format_->streams[stream_];
        const int exactBits = av_get_exact_bits_per_sample(parameters->codec_id);
        if (exactBits > 0 && stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
            length_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, codec_->sample_rate});
        // A header may claim more samples than the file has bytes for (a file
        // cut short, or a lie): such a length is no length, and reading tells.
        std::optional<qint64> holdable;
        if (exactBits > 0) {
            struct stat file {};
            if (::fstat(fd_, &file) == 0)
                holdable = qint64(file.st_size) * 8 / (qint64(exactBits) * audioFormat_.channelCount);
        }
        if (length_ && holdable && *length_ > *holdable)
            length_.reset();
        if (isLinearPCM(parameters->codec_id))
            bitDepth_ = av_get_exact_bits_per_sample(parameters->codec_id);
        if (container_ == u"wav" && writesAsStored(parameters->codec_id) && parameters->block_align > 0
            && parameters->block_align == audioFormat_.channelCount * *bitDepth_ / 8)
            storedLayout_ = WAVFileSettings{audioFormat_.sampleRate, audioFormat_.channelCount, *bitDepth_};
        if (storedLayout_ && length_)
            storedRange_ = riffDataChunk(path_, parameters->block_align, *length_);
        if (length_)
            estimatedLength_ = length_;
        else if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
            estimatedLength_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, codec_->sample_rate});
        else if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0)
            estimatedLength_ = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE},
                                            AVRational{1, codec_->sample_rate});
        if (estimatedLength_ && holdable)
            estimatedLength_ = std::min(*estimatedLength_, *holdable);
        return std::nullopt;
    }

    AudioFormat processingFormat() const override { return audioFormat_; }
    QString containerName() const override { return container_; }
    std::optional<qint64> length() const override { return length_; }
    std::optional<int> linearPCMBitDepth() const override { return bitDepth_; }
    std::optional<WAVFileSettings> storedSampleLayout() const override { return storedLayout_; }
    std::optional<StoredSampleRange> storedSampleRange() const override { return storedRange_; }

    // The demuxer's packets as they are: no decoder, no thread.
    Result<qint64, AudioFileError> readStoredFrames(QByteArray &bytes) override
    {
        bytes.clear();
        if (!storedLayout_ || decoder_.joinable())
            return failure(*fail(AudioFileError::Operation::Read, QStringLiteral("The samples cannot be read as stored.")));
        if (failed_)
            return failure(*failed_);
        const qsizetype frameBytes = qsizetype(storedLayout_->channelCount) * (storedLayout_->bitDepth / 8);
        while (!ended_) {
            const int status = av_read_frame(format_, packet_);
            if (status == AVERROR_EOF) {
                ended_ = true;
                break;
            }
            if (status == AVERROR(EAGAIN))
                continue;
            if (status < 0) {
                failed_ = fail(AudioFileError::Operation::Read, ffmpegErrorText(status));
                return failure(*failed_);
            }
            if (packet_->stream_index == stream_)
                pendingStored_.append(reinterpret_cast<const char *>(packet_->data), packet_->size);
            av_packet_unref(packet_);
            // Whole frames only; a part frame waits for the rest (and is
            // dropped at the end, as decoding drops it).
            const qsizetype whole = pendingStored_.size() - pendingStored_.size() % frameBytes;
            if (whole == pendingStored_.size() && whole > 0) {
                bytes.swap(pendingStored_);
                break;
            }
            if (whole > 0) {
                bytes = pendingStored_.left(whole);
                pendingStored_.remove(0, whole);
                break;
            }
        }
        const qint64 frames = bytes.size() / frameBytes;
        position_ += frames;
        return frames;
    }
    std::optional<qint64> estimatedLength() const override { return estimatedLength_; }
    qint64 framePosition() const override { return position_; }
    bool isAtEnd() const override { return ended_; }

    Result<qint64, AudioFileError> read(AudioBuffer &buffer) override
    {
        if (!decoder_.joinable() && !ended_ && !failed_) {
            if (auto error = startDecoding())
                return failure(*error);
        }
        qint64 filled = 0;
        const qint64 capacity = buffer.frameCapacity();
        while (filled < capacity && !ended_) {
            if (failed_)
                return failure(*failed_);
            Block &block = nextReadyBlock();
            if (block.error) {
                failed_ = block.error;
                return failure(*failed_);
            }
            if (block.frames == 0) {
                ended_ = true;
                break;
            }
            const qint64 count = std::min(block.frames - blockOffset_, capacity - filled);
            for (int c = 0; c < audioFormat_.channelCount; ++c)
                std::copy_n(block.samples->channel(c) + blockOffset_, count, buffer.channel(c) + filled);
            filled += count;
            blockOffset_ += count;
            if (blockOffset_ == block.frames)
                releaseBlock();
        }
        buffer.setFrameLength(filled);
        position_ += filled;
        return filled;
    }

    Outcome<AudioFileError> seek(qint64 frame) override
    {
        stopDecoding();
        av_frame_unref(frame_);
        frameHeld_ = false;
        demuxerDone_ = false;
        decoderDone_ = false;
        ended_ = false;
        failed_.reset();
        frame = std::max<qint64>(frame, 0);
        const AVStream *stream = format_->streams[stream_];
        int64_t target = av_rescale_q(frame, AVRational{1, codec_->sample_rate}, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE)
            target += stream->start_time;
        // At or before the frame, never after it: what lies before is
        // decoded and dropped.
        const int status = avformat_seek_file(format_, stream_, INT64_MIN, target, target, 0);
        if (status < 0) {
            failed_ = fail(AudioFileError::Operation::Read, ffmpegErrorText(status));
            return failure(*failed_);
        }
        avcodec_flush_buffers(codec_);
        skipTo_ = frame;
        position_ = frame;
        return {};
    }

private:
    struct Block {
        std::optional<AudioBuffer> samples;
        qint64 frames = 0; // 0: the end of the file
        std::optional<AudioFileError> error;
    };
    static constexpr int blockCount = 4;
    static constexpr qint64 blockFrames = 16384;

    std::optional<AudioFileError> startDecoding()
    {
        for (Block &block : blocks_) {
            if (!block.samples)
                block.samples = AudioBuffer::make(audioFormat_, blockFrames);
            if (!block.samples)
                return fail(AudioFileError::Operation::Read, ffmpegErrorText(AVERROR(ENOMEM)));
        }
        decoder_ = std::thread([this] { decodeAhead(); });
        return std::nullopt;
    }

    // Ends the decoding thread and forgets the blocks it made ahead.
    void stopDecoding()
    {
        if (decoder_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            decoder_.join();
        }
        stopping_ = false;
        first_ = 0;
        ready_ = 0;
        blockOffset_ = 0;
        for (Block &block : blocks_) {
            block.frames = 0;
            block.error.reset();
        }
    }

    // The decoding thread: fills free blocks until the end, a failure, or
    // the reader goes away.
    void decodeAhead()
    {
        for (;;) {
            Block *block = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || ready_ < blockCount; });
                if (stopping_)
                    return;
                block = &blocks_[(first_ + ready_) % blockCount];
            }
            const auto decoded = decode(*block->samples);
            block->frames = decoded ? *decoded : 0;
            block->error = decoded ? std::nullopt : std::optional(decoded.error());
            {
                std::lock_guard lock(mutex_);
                ++ready_;
            }
            changed_.notify_all();
            if (!decoded || *decoded == 0)
                return;
        }
    }

    Block &nextReadyBlock()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_ > 0; });
        return blocks_[first_];
    }

    void releaseBlock()
    {
        {
            std::lock_guard lock(mutex_);
            first_ = (first_ + 1) % blockCount;
            --ready_;
        }
        blockOffset_ = 0;
        changed_.notify_all();
    }

    // Fills `buffer` with the next frames of the file; 0 at its end.
    Result<qint64, AudioFileError> decode(AudioBuffer &buffer)
    {
        qint64 filled = 0;
        const qint64 capacity = buffer.frameCapacity();
        while (filled < capacity) {
            if (frameHeld_) {
                const int count = int(std::min<qint64>(frame_->nb_samples - frameOffset_, capacity - filled));
                if (!copyFrameSamples(frame_, frameOffset_, count, buffer, filled))
                    return failure(*fail(AudioFileError::Operation::Read,
                                         QStringLiteral("The audio's sample format is not supported.")));
                filled += count;
                frameOffset_ += count;
                if (frameOffset_ >= frame_->nb_samples) {
                    av_frame_unref(frame_);
                    frameHeld_ = false;
                }
                continue;
            }
            if (decoderDone_)
                break;
            const int received = avcodec_receive_frame(codec_, frame_);
            if (received == 0) {
                if (frame_->ch_layout.nb_channels != audioFormat_.channelCount
                    || frame_->sample_rate != int(audioFormat_.sampleRate)) {
                    av_frame_unref(frame_);
                    return failure(*fail(AudioFileError::Operation::Read,
                                         QStringLiteral("The audio changes its format part way through.")));
                }
                frameHeld_ = frame_->nb_samples > 0;
                frameOffset_ = 0;
                if (frameHeld_ && skipTo_)
                    skipBeforeTarget();
                if (!frameHeld_)
                    av_frame_unref(frame_);
                continue;
            }
            if (received == AVERROR_EOF) {
                decoderDone_ = true;
                break;
            }
            // A damaged packet (a file cut off part way through a sample)
            // can fail here as well as when it is sent; it is dropped the same
            // way, and the decoder asks for the next one.
            if (received == AVERROR_INVALIDDATA)
                continue;
            if (received != AVERROR(EAGAIN))
                return failure(*fail(AudioFileError::Operation::Read, ffmpegErrorText(received)));
            if (auto error = feedDecoder())
                return failure(*error);
        }
        buffer.setFrameLength(filled);
        return filled;
    }

    // After a seek: drops what the held frame has before the frame sought.
    // A frame that does not say where it lies is taken as the target.
    void skipBeforeTarget()
    {
        const AVStream *stream = format_->streams[stream_];
        int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
        if (pts == AV_NOPTS_VALUE) {
            skipTo_.reset();
            return;
        }
        if (stream->start_time != AV_NOPTS_VALUE)
            pts -= stream->start_time;
        const qint64 first = av_rescale_q(pts, stream->time_base, AVRational{1, codec_->sample_rate});
        const qint64 drop = *skipTo_ - first;
        if (drop >= frame_->nb_samples) {
            frameHeld_ = false;
            return;
        }
        frameOffset_ = int(std::max<qint64>(drop, 0));
        skipTo_.reset();
    }

    std::optional<AudioFileError> fail(AudioFileError::Operation operation, const QString &reason) const
    {
        return AudioFileError{operation, path_, reason};
    }

    // The first bytes of the file, as far as recognition looks.
    std::optional<AudioFileError> readStart(QByteArray &start)
    {
        const auto readAt = [&](qsizetype wanted) -> std::optional<AudioFileError> {
            const qsizetype at = start.size();
            start.resize(at + wanted);
            qsizetype got = 0;
            while (got < wanted) {
                const ssize_t n = ::pread(fd_, start.data() + at + got, size_t(wanted - got), off_t(at + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    start.resize(at + got);
                    return fail(AudioFileError::Operation::Open, QString::fromLocal8Bit(std::strerror(errno)));
                }
                if (n == 0)
                    break;
                got += n;
            }
            start.resize(at + got);
            return std::nullopt;
        };
        if (auto error = readAt(probeBytes))
            return error;
        if (const qsizetype needed = probeLength(start); needed > start.size() && start.size() == probeBytes)
            return readAt(needed - start.size());
        return std::nullopt;
    }

    // FFmpeg reads the file through these, from the descriptor opened above.
    static int readPacket(void *opaque, uint8_t *buffer, int size)
    {
        auto *self = static_cast<FFmpegAudioFileReader *>(opaque);
        for (;;) {
            const ssize_t n = ::read(self->fd_, buffer, size_t(size));
            if (n > 0)
                return int(n);
            if (n == 0)
                return AVERROR_EOF;
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }

    static int64_t seekTo(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<FFmpegAudioFileReader *>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat status {};
            return ::fstat(self->fd_, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
        }
        const off_t position = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
        return position < 0 ? AVERROR(errno) : int64_t(position);
    }

    // Hands the decoder its next packet of our stream, or the end of input.
    std::optional<AudioFileError> feedDecoder()
    {
        if (demuxerDone_) {
            decoderDone_ = true;
            return std::nullopt;
        }
        for (;;) {
            const int status = av_read_frame(format_, packet_);
            if (status == AVERROR_EOF) {
                demuxerDone_ = true;
                avcodec_send_packet(codec_, nullptr);
                return std::nullopt;
            }
            if (status == AVERROR(EAGAIN))
                continue;
            if (status < 0)
                return fail(AudioFileError::Operation::Read, ffmpegErrorText(status));
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            const int sent = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            // A damaged packet is skipped, as FFmpeg's own tools do; the
            // decoder picks up again at the next good one.
            if (sent < 0 && sent != AVERROR_INVALIDDATA)
                return fail(AudioFileError::Operation::Read, ffmpegErrorText(sent));
            return std::nullopt;
        }
    }

    QString path_;
    QString container_;
    int fd_ = -1;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    int stream_ = -1;
    AudioFormat audioFormat_;
    std::optional<qint64> length_;
    std::optional<int> bitDepth_;
    std::optional<WAVFileSettings> storedLayout_;
    std::optional<StoredSampleRange> storedRange_;
    QByteArray pendingStored_;
    std::optional<qint64> estimatedLength_;
    // After a seek, decoding drops the frames before this one.
    std::optional<qint64> skipTo_;
    int frameOffset_ = 0;
    bool frameHeld_ = false;
    bool demuxerDone_ = false;
    bool decoderDone_ = false;
    qint64 position_ = 0;

    // Between the caller and the decoding thread: blocks_[first_] and the
    // ready_ - 1 after it hold decoded frames; the others are free.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Block, blockCount> blocks_;
    int first_ = 0;
    int ready_ = 0;
    bool stopping_ = false;
    std::thread decoder_;
    // The caller's side.
    qint64 blockOffset_ = 0;
    bool ended_ = false;
    std::optional<AudioFileError> failed_;
};

} // namespace

bool isWholeMP3Stream(const QByteArray &bytes)
{
    return holdsMP3Frames(bytes, MP3End::AtAFrame);
}

bool startsAsMP3Stream(const QByteArray &bytes)
{
    return holdsMP3Frames(bytes.left(probeLength(bytes)), MP3End::Anywhere);
}

std::optional<QString> recognizedAudioContainer(const QByteArray &bytes, bool onlyWhenCertain)
{
    if (!onlyWhenCertain) {
        const AVInputFormat *format = openableFormat(bytes, true);
        return format ? std::optional(QString::fromLatin1(format->name)) : std::nullopt;
    }
    int score = 0;
    const AVInputFormat *format = recognize(bytes, &score);
    if (!format || score < AVPROBE_SCORE_EXTENSION + 1)
        return std::nullopt;
    return QString::fromLatin1(format->name);
}

Result<std::unique_ptr<AudioFileReader>, AudioFileError> FFmpegAudioFiles::openForReading(const QString &path)
{
    auto reader = std::make_unique<FFmpegAudioFileReader>(path);
    if (auto error = reader->open())
        return failure(*error);
    return std::unique_ptr<AudioFileReader>(std::move(reader));
}

Result<std::unique_ptr<AudioFileWriter>, AudioFileError> FFmpegAudioFiles::createWAV(const QString &path,
                                                                                     const WAVFileSettings &settings)
{
    return WAVFileWriter::create(path, settings);
}

// --- The shared instance: this layer

namespace {

std::mutex audioFilesMutex;
std::shared_ptr<AudioFiles> &audioFileInstance()
{
    static std::shared_ptr<AudioFiles> instance;
    return instance;
}

} // namespace

std::shared_ptr<AudioFiles> AudioFiles::shared()
{
    std::lock_guard lock(audioFilesMutex);
    auto &instance = audioFileInstance();
    if (!instance)
        instance = std::make_shared<FFmpegAudioFiles>();
    return instance;
}

void AudioFiles::setShared(std::shared_ptr<AudioFiles> files)
{
    std::lock_guard lock(audioFilesMutex);
    audioFileInstance() = std::move(files);
}

} // namespace quillora
