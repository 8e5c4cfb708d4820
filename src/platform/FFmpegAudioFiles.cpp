#include "platform/FFmpegAudioFiles.h"

#include "platform/WAVFileWriter.h"

#include <QFile>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// FFmpeg's best guess for the content alone; no file name, so an extension
// can never make bytes of another kind pass for audio.
const AVInputFormat *recognize(const QByteArray &bytes, int *scoreOut)
{
    quietFFmpeg();
    QByteArray padded = bytes.left(probeLength(bytes));
    const qsizetype used = padded.size();
    padded.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = reinterpret_cast<unsigned char *>(padded.data());
    probe.buf_size = int(used);
    int score = 0;
    const AVInputFormat *format = used > 0 ? av_probe_input_format3(&probe, 1, &score) : nullptr;
    if (scoreOut)
        *scoreOut = format ? score : 0;
    return format;
}

// Below this FFmpeg itself warns of a likely misdetection.
constexpr int lowestScoreToOpen = AVPROBE_SCORE_RETRY;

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
    }

    std::optional<AudioFileError> open()
    {
        // Recognise the content first, so that FFmpeg opens it with the
        // demuxer its bytes call for and not the one its name suggests.
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return fail(AudioFileError::Operation::Open, file.errorString());
        QByteArray start = file.read(probeBytes);
        if (const qsizetype needed = probeLength(start); needed > start.size() && !file.atEnd())
            start += file.read(needed - start.size());
        file.close();
        int score = 0;
        const AVInputFormat *recognized = recognize(start, &score);
        if (!recognized || score < lowestScoreToOpen)
            return fail(AudioFileError::Operation::Open, QStringLiteral("The file is not in an audio format."));
        container_ = QString::fromLatin1(recognized->name);

        const QByteArray encoded = QFile::encodeName(path_);
        // FFmpeg's WAV demuxer hands out 4096-byte packets unless told
        // otherwise; for long files the packets then cost more than the
        // samples in them.
        AVDictionary *options = nullptr;
        if (container_ == u"wav")
            av_dict_set(&options, "max_size", "65536", 0);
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
        // Only a count of uncompressed samples is exact: for compressed audio
        // the container's duration leaves out the encoder's priming and
        // padding (or is guessed from the bit rate).
        const AVStream *stream = format_->streams[stream_];
        if (av_get_exact_bits_per_sample(parameters->codec_id) > 0 && stream->duration != AV_NOPTS_VALUE
            && stream->duration >= 0)
            length_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, codec_->sample_rate});
        if (length_)
            estimatedLength_ = length_;
        else if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
            estimatedLength_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, codec_->sample_rate});
        else if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0)
            estimatedLength_ = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE},
                                            AVRational{1, codec_->sample_rate});
        return std::nullopt;
    }

    AudioFormat processingFormat() const override { return audioFormat_; }
    QString containerName() const override { return container_; }
    std::optional<qint64> length() const override { return length_; }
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
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    int stream_ = -1;
    AudioFormat audioFormat_;
    std::optional<qint64> length_;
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

std::optional<QString> recognizedAudioContainer(const QByteArray &bytes, bool onlyWhenCertain)
{
    int score = 0;
    const AVInputFormat *format = recognize(bytes, &score);
    if (!format || score < (onlyWhenCertain ? AVPROBE_SCORE_EXTENSION + 1 : lowestScoreToOpen))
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

} // namespace quillora
