#include "platform/audio/PulseAudioOutput.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/audio/PulseConnection.h"
#include "platform/ReplaceableFactory.h"

#include <QFileInfo>

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <atomic>

namespace quillora {

namespace {

// Frames handed to the server per read from the file.
constexpr qint64 readFrames = 8192;
// How much must be written before the server starts playing.
constexpr std::chrono::microseconds startThreshold{20000};

} // namespace

// The connection and what its libpulse thread shares with the owner's thread.
// Fields marked "lock" are touched only with the mainloop lock held.
struct PulseAudioOutput::Connection {
    explicit Connection(const Options &options)
        : pulse(pulse::Connection::Options{options.server, QByteArrayLiteral("Quillora"), options.requestTimeout})
    {
    }

    pulse::Connection pulse;
    PulseAudioOutput *owner = nullptr;         // lock; cleared when the owner goes
    Stream *stream = nullptr;                  // lock
    std::atomic<qint64> boundSinkIndex{-1};
    std::atomic<bool> failed{false};

    // With the lock held, from the libpulse thread.
    template <typename Call>
    void post(Call call)
    {
        if (PulseAudioOutput *target = owner)
            QMetaObject::invokeMethod(target, [target, call] { call(target); }, Qt::QueuedConnection);
    }
    void postConfigurationChange()
    {
        post([](PulseAudioOutput *target) { target->postConfigurationChange(); });
    }
};

// What the node plays since it last started: one segment of a file.
struct PulseAudioOutput::Feed {
    quint64 id = 0;
    Segment segment;
    std::unique_ptr<AudioFileReader> reader;
    std::optional<AudioBuffer> block;
    qint64 blockPosition = 0;
    qint64 remaining = 0;
    qint64 framesRead = 0;
    qint64 framesWritten = 0;
    bool opened = false;
    bool sourceEnded = false;
    std::optional<qint64> fileEnd;
    pa_operation *drain = nullptr;
    std::optional<qint64> lastFrames;
};

// The playback stream: 32-bit floats in the node's format, on the bound sink
// or the default one. It lives as long as the format and the device stay,
// across starts and stops of the node: a stop flushes it, a start feeds it
// again. A new stream costs a round of setting up in the server (on
// PipeWire a link by its session manager, tens of milliseconds and more),
// which a play or a seek would otherwise wait for each time. Everything in
// it is touched with the mainloop lock held.
struct PulseAudioOutput::Stream {
    Connection *connection = nullptr;
    pa_stream *stream = nullptr;
    AudioFormat format;
    std::shared_ptr<AudioFiles> files;
    std::unique_ptr<Feed> feed;
    bool failed = false;

    ~Stream()
    {
        endFeed(false);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_set_moved_callback(stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }

    bool isReady() const { return stream && pa_stream_get_state(stream) == PA_STREAM_READY; }

    void fail()
    {
        failed = true;
        connection->postConfigurationChange();
    }

    void beginFeed(quint64 id, const Segment &segment)
    {
        endFeed(false);
        feed = std::make_unique<Feed>();
        feed->id = id;
        feed->segment = segment;
        feed->remaining = std::max<qint64>(segment.frameCount, 0);
        if (isReady())
            write(pa_stream_writable_size(stream));
    }

    // Drops the feed; with `flush`, what the server holds of it too, so that
    // it is not heard any more.
    void endFeed(bool flush)
    {
        if (!feed)
            return;
        if (feed->drain) {
            pa_operation_cancel(feed->drain);
            pa_operation_unref(feed->drain);
        }
        feed.reset();
        if (flush && isReady()) {
            if (pa_operation *operation = pa_stream_flush(stream, nullptr, nullptr))
                pa_operation_unref(operation);
        }
    }

    void endSource(const QString &problem = {})
    {
        if (!problem.isEmpty())
            AudioDebugLogger::log(QStringLiteral("PulseAudioOutput ERROR: ") + problem);
        feed->sourceEnded = true;
    }

    void open()
    {
        feed->opened = true;
        auto opening = files->openForReading(feed->segment.path);
        if (!opening) {
            endSource(opening.error().description());
            return;
        }
        feed->reader = std::move(*opening);
        if (feed->reader->processingFormat() != format) {
            endSource(QStringLiteral("the file changed its format since it was loaded: ")
                      + QFileInfo(feed->segment.path).fileName());
            return;
        }
        if (feed->segment.startFrame > 0) {
            if (auto sought = feed->reader->seek(feed->segment.startFrame); !sought) {
                endSource(sought.error().description());
                return;
            }
        }
        feed->block = AudioBuffer::make(format, readFrames);
        if (!feed->block)
            endSource(QStringLiteral("no memory for samples"));
    }

    // Fills `out` with up to `frames` interleaved frames; fewer once the
    // segment or the file ends.
    qint64 pull(float *out, qint64 frames)
    {
        Feed &f = *feed;
        const int channels = format.channelCount;
        qint64 done = 0;
        while (done < frames && !f.sourceEnded) {
            if (f.remaining <= 0) {
                endSource();
                break;
            }
            if (f.blockPosition >= f.block->frameLength()) {
                const auto read = f.reader->read(*f.block);
                if (!read) {
                    endSource(read.error().description());
                    break;
                }
                if (*read == 0) {
                    f.fileEnd = f.segment.startFrame + f.framesRead;
                    endSource();
                    break;
                }
                f.framesRead += *read;
                f.blockPosition = 0;
            }
            const qint64 count = std::min({frames - done, f.block->frameLength() - f.blockPosition, f.remaining});
            float *to = out + done * channels;
            if (channels == 1) {
                std::copy_n(f.block->channel(0) + f.blockPosition, count, to);
            } else {
                for (qint64 i = 0; i < count; ++i)
                    for (int c = 0; c < channels; ++c)
                        to[i * channels + c] = f.block->channel(c)[f.blockPosition + i];
            }
            done += count;
            f.blockPosition += count;
            f.remaining -= count;
        }
        return done;
    }

    void write(size_t wanted)
    {
        if (!feed || feed->sourceEnded)
            return;
        if (!feed->opened)
            open();
        const size_t frameBytes = sizeof(float) * size_t(format.channelCount);
        while (!feed->sourceEnded && wanted >= frameBytes) {
            void *data = nullptr;
            size_t size = wanted;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < frameBytes)
                break;
            const qint64 got = pull(static_cast<float *>(data), qint64(std::min(size, wanted) / frameBytes));
            if (got == 0) {
                pa_stream_cancel_write(stream);
                break;
            }
            const size_t bytes = size_t(got) * frameBytes;
            if (pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                fail();
                return;
            }
            feed->framesWritten += got;
            wanted -= bytes;
        }
        // Draining also starts playback of a segment shorter than the
        // server's pre-buffer.
        if (feed->sourceEnded && !feed->drain)
            feed->drain = pa_stream_drain(stream, drained, this);
    }

    // What has been written less what is still to be heard.
    void updateLastFrames()
    {
        pa_usec_t latency = 0;
        int negative = 0;
        if (!feed || pa_stream_get_latency(stream, &latency, &negative) != 0)
            return;
        const qint64 pending = negative ? 0 : qint64(double(latency) * format.sampleRate / 1e6);
        feed->lastFrames = std::clamp<qint64>(feed->framesWritten - pending, 0, feed->framesWritten);
    }

    static void stateChanged(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<Stream *>(userdata);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            // A feed that began while the stream was being set up.
            self->write(pa_stream_writable_size(stream));
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->fail();
            break;
        default:
            break;
        }
    }

    static void writeRequested(pa_stream *, size_t bytes, void *userdata)
    {
        static_cast<Stream *>(userdata)->write(bytes);
    }

    // A bound stream that the server moved anyway is no longer where the
    // owner put it.
    static void moved(pa_stream *, void *userdata)
    {
        auto *self = static_cast<Stream *>(userdata);
        if (self->connection->boundSinkIndex >= 0)
            self->connection->postConfigurationChange();
    }

    // The server ran out of samples while there was more to play: what was
    // heard has a gap.
    static void underflow(pa_stream *, void *userdata)
    {
        auto *self = static_cast<Stream *>(userdata);
        if (self->feed && !self->feed->sourceEnded)
            AudioDebugLogger::log(QStringLiteral("PulseAudioOutput underflow: the server ran out of samples"));
    }

    static void latencyUpdated(pa_stream *, void *userdata)
    {
        static_cast<Stream *>(userdata)->updateLastFrames();
    }

    static void drained(pa_stream *, int success, void *userdata)
    {
        auto *self = static_cast<Stream *>(userdata);
        if (!self->feed)
            return;
        pa_operation_unref(self->feed->drain);
        self->feed->drain = nullptr;
        if (!success)
            return;
        const quint64 id = self->feed->id;
        const SegmentEnd end{self->feed->fileEnd};
        self->connection->post([id, end](PulseAudioOutput *target) { target->segmentPlayedBack(id, end); });
    }
};

PulseAudioOutput::PulseAudioOutput() : PulseAudioOutput(Options{}) {}

PulseAudioOutput::PulseAudioOutput(Options options)
    : options_(std::move(options)), connection_(std::make_unique<Connection>(options_))
{
    Connection *connection = connection_.get();
    {
        pulse::Locked locked(connection->pulse);
        connection->owner = this;
    }
    connection->pulse.setFailureHandler([connection] {
        connection->failed = true;
        connection->postConfigurationChange();
    });
    connection->pulse.setSubscription(PA_SUBSCRIPTION_MASK_SINK, [connection](pa_subscription_event_type_t event,
                                                                              uint32_t index) {
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_REMOVE
            && qint64(index) == connection->boundSinkIndex)
            connection->postConfigurationChange();
    });
}

PulseAudioOutput::~PulseAudioOutput()
{
    pulse::Locked locked(connection_->pulse);
    dropStream();
    connection_->owner = nullptr;
}

std::function<std::unique_ptr<AudioOutput>()> PulseAudioOutput::factory(Options options)
{
    return [options] { return std::unique_ptr<AudioOutput>(new PulseAudioOutput(options)); };
}

bool PulseAudioOutput::hasOutputUnit() const
{
    return connection_->pulse.context() != nullptr;
}

bool PulseAudioOutput::hasFailed() const
{
    if (connection_->failed)
        return true;
    pulse::Locked locked(connection_->pulse);
    return connection_->stream && connection_->stream->failed;
}

void PulseAudioOutput::dropStream()
{
    pulse::Locked locked(connection_->pulse);
    delete connection_->stream;
    connection_->stream = nullptr;
}

void PulseAudioOutput::setFormat(const AudioFormat &format)
{
    if (format == format_)
        return;
    format_ = format;
    // The next start makes a stream in the new format.
    dropStream();
}

Outcome<AudioHardwareError> PulseAudioOutput::setDevice(AudioDeviceID device)
{
    const std::optional<quint32> index = PulseAudioHardware::sinkIndex(device);
    if (!index)
        return failure(AudioHardwareError{PA_ERR_NOENTITY});
    struct Reply {
        pulse::Completion completion;
        QByteArray name;
    } reply;
    const int status = connection_->pulse.run(reply.completion, [&](pa_context *context) {
        return pa_context_get_sink_info_by_index(
            context, *index,
            [](pa_context *c, const pa_sink_info *info, int eol, void *userdata) {
                auto *r = static_cast<Reply *>(userdata);
                if (eol < 0)
                    r->completion.finish(pulse::contextError(c));
                else if (eol > 0)
                    r->completion.finish(r->name.isEmpty() ? PA_ERR_NOENTITY : 0);
                else if (info && info->name)
                    r->name = info->name;
            },
            &reply);
    });
    if (status)
        return failure(AudioHardwareError{status});
    if (reply.name != boundSinkName_ || connection_->boundSinkIndex != qint64(*index)) {
        boundSinkName_ = reply.name;
        connection_->boundSinkIndex = qint64(*index);
        dropStream();
    }
    return {};
}

Outcome<AudioHardwareError> PulseAudioOutput::start()
{
    if (connection_->failed)
        return failure(AudioHardwareError{PA_ERR_CONNECTIONTERMINATED});
    if (const int status = connection_->pulse.waitUntilReady())
        return failure(AudioHardwareError{status});
    running_ = true;
    return {};
}

void PulseAudioOutput::stop()
{
    stopNode();
    running_ = false;
}

void PulseAudioOutput::scheduleSegment(const Segment &segment, PlayedBack playedBack)
{
    scheduled_ = segment;
    playedBack_ = std::move(playedBack);
}

// With the lock held: the stream for the current format and device, made
// (and connected, without waiting for it) when there is none.
PulseAudioOutput::Stream *PulseAudioOutput::ensureStream()
{
    // A stream that failed (its sink went, say) is not played again.
    if (connection_->stream && connection_->stream->failed)
        dropStream();
    if (connection_->stream)
        return connection_->stream;
    auto made = std::make_unique<Stream>();
    made->connection = connection_.get();
    made->format = format_;
    made->files = AudioFiles::shared();
    Stream *s = made.get();
    connection_->stream = made.release();

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(format_.sampleRate), quint8(format_.channelCount)};
    pa_channel_map map;
    pa_context *context = connection_->pulse.context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY || format_.channelCount < 1
        || format_.channelCount > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)
        || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
        s->fail();
        return s;
    }
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    s->stream = pa_stream_new_with_proplist(context, "Quillora playback", &spec, &map, properties);
    pa_proplist_free(properties);
    if (!s->stream) {
        s->fail();
        return s;
    }
    pa_stream_set_state_callback(s->stream, Stream::stateChanged, s);
    pa_stream_set_write_callback(s->stream, Stream::writeRequested, s);
    pa_stream_set_moved_callback(s->stream, Stream::moved, s);
    pa_stream_set_latency_update_callback(s->stream, Stream::latencyUpdated, s);
    pa_stream_set_underflow_callback(s->stream, Stream::underflow, s);
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(options_.bufferLength);
    pa_buffer_attr attributes{};
    attributes.maxlength = quint32(-1);
    attributes.tlength = quint32(pa_usec_to_bytes(pa_usec_t(length.count()), &spec));
    // Playback starts once this much is there, not the whole buffer: the
    // first request is answered at once with far more, so nothing runs dry.
    attributes.prebuf = quint32(pa_usec_to_bytes(pa_usec_t(startThreshold.count()), &spec));
    attributes.minreq = quint32(-1);
    attributes.fragsize = quint32(-1);
    const bool bound = connection_->boundSinkIndex >= 0;
    auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
                                   | PA_STREAM_ADJUST_LATENCY);
    if (bound)
        flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(s->stream, bound ? boundSinkName_.constData() : nullptr, &attributes, flags,
                                   nullptr, nullptr)
        < 0)
        s->fail();
    return s;
}

void PulseAudioOutput::play()
{
    nodePlaying_ = true;
    if (!scheduled_ || !running_)
        return;
    const Segment segment = *scheduled_;
    scheduled_.reset();
    currentFeed_ = ++feedCount_;
    currentPlayedBack_ = std::move(playedBack_);
    pulse::Locked locked(connection_->pulse);
    ensureStream()->beginFeed(currentFeed_, segment);
}

void PulseAudioOutput::stopNode()
{
    nodePlaying_ = false;
    scheduled_.reset();
    playedBack_ = nullptr;
    currentPlayedBack_ = nullptr;
    currentFeed_ = 0;
    pulse::Locked locked(connection_->pulse);
    if (connection_->stream)
        connection_->stream->endFeed(true);
}

std::optional<qint64> PulseAudioOutput::playerFrames() const
{
    if (!nodePlaying_)
        return std::nullopt;
    pulse::Locked locked(connection_->pulse);
    Stream *stream = connection_->stream;
    if (!stream || !stream->feed)
        return std::nullopt;
    if (stream->isReady())
        stream->updateLastFrames();
    return stream->feed->lastFrames;
}

void PulseAudioOutput::segmentPlayedBack(quint64 feed, const SegmentEnd &end)
{
    if (feed != currentFeed_ || !nodePlaying_ || !currentPlayedBack_)
        return;
    // Called once: the node plays on (silently) until it is stopped.
    PlayedBack playedBack = std::move(currentPlayedBack_);
    currentPlayedBack_ = nullptr;
    playedBack(end);
}

void PulseAudioOutput::postConfigurationChange()
{
    emit configurationChanged();
}

namespace {
ReplaceableFactory<std::unique_ptr<AudioOutput>()> outputFactory;
} // namespace

std::unique_ptr<AudioOutput> AudioOutput::create()
{
    if (const auto make = outputFactory.get())
        return make();
    return std::make_unique<PulseAudioOutput>();
}

void AudioOutput::setFactory(std::function<std::unique_ptr<AudioOutput>()> factory)
{
    outputFactory.set(std::move(factory));
}

} // namespace quillora
