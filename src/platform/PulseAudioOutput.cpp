/*
 * Plays one segment of an audio file at a time through a PulseAudio playback stream. The owner
 * schedules a segment, start() waits for the server connection, and play() builds a Session and
 * connects its stream. libpulse's thread then asks for bytes; the Session pulls float frames from
 * the file, interleaves them, writes them until the segment or file ends, and then drains.
 * Connection and Session state is touched under the mainloop lock, and results return to the
 * owner's thread as queued calls: segmentPlayedBack, or configurationChanged for failures,
 * bound-sink removal and unexpected moves.
 */
#include "platform/PulseAudioOutput.h"

#include "platform/AudioDebugLogger.h"
#include "platform/PulseAudioHardware.h"
#include "platform/PulseConnection.h"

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

} // namespace

// The connection and what its libpulse thread shares with the owner's thread.
// Fields marked "lock" are touched only with the mainloop lock held.
struct PulseAudioOutput::Connection {
    // The client name is fixed; the server and request timeout come from the options.
    explicit Connection(const Options &options)
        : pulse(pulse::Connection::Options{options.server, QByteArrayLiteral("Quillora"), options.requestTimeout})
    {
    }

    pulse::Connection pulse;
    // post() checks this, so clearing it under the lock stops libpulse callbacks from queuing work
    // for a destroyed output.
    PulseAudioOutput *owner = nullptr;         // lock; cleared when the owner goes
    Session *session = nullptr;                // lock
    // -1 means no sink was chosen, so the stream goes to the server's default and may be moved. It
    // is atomic because the subscription callback reads it on libpulse's thread while setDevice
    // writes it.
    std::atomic<qint64> boundSinkIndex{-1};
    // Set from either thread and read by start() and hasFailed() without the lock.
    std::atomic<bool> failed{false};

    // With the lock held, from the libpulse thread.
    template <typename Call>
    void post(Call call)
    {
        // The owner is read under the lock, and the call itself runs later on the owner's thread.
        if (PulseAudioOutput *target = owner)
            QMetaObject::invokeMethod(target, [target, call] { call(target); }, Qt::QueuedConnection);
    }
    void postConfigurationChange()
    {
        post([](PulseAudioOutput *target) { target->postConfigurationChange(); });
    }
};

// One start of the node: a playback stream fed from one segment of a file.
// Lives from play() to stopNode(); everything in it is touched with the
// mainloop lock held.
struct PulseAudioOutput::Session {
    Connection *connection = nullptr;
    quint64 id = 0;
    pa_stream *stream = nullptr;
    Segment segment;
    AudioFormat format;
    std::shared_ptr<AudioFiles> files;
    std::unique_ptr<AudioFileReader> reader;
    // One reused read buffer of readFrames frames. `blockPosition` counts the frames already
    // copied out of it, and pull reads a new block once that reaches the block's length.
    std::optional<AudioBuffer> block;
    qint64 blockPosition = 0;
    // Frames of the segment still to play; play() starts it at the segment's frameCount, clamped
    // to zero.
    qint64 remaining = 0;
    // Frames read since startFrame; added to startFrame, this gives the file position where the
    // file ran out.
    qint64 framesRead = 0;
    bool opened = false;
    bool sourceEnded = false;
    // Set only when the file ended before the segment did, and passed on in SegmentEnd.
    std::optional<qint64> fileEnd;
    // Non-null while a drain is pending, which stops feed from requesting a second one.
    pa_operation *drain = nullptr;
    // Last known playback position in frames; it keeps its value after a failure so playerFrames
    // can still answer.
    std::optional<qint64> lastFrames;
    bool failed = false;

    ~Session()
    {
        // A pending drain is cancelled so its callback never reaches this freed Session.
        if (drain) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
        }
        if (stream) {
            // Callbacks are detached before disconnecting so libpulse cannot call into the Session
            // being destroyed.
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_set_moved_callback(stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }

    // Marks the connection failed too, so start() refuses and hasFailed() reports it, and the
    // owner hears through configurationChanged.
    void fail()
    {
        failed = true;
        connection->failed = true;
        connection->postConfigurationChange();
    }

    // Ending the source is not a failure: what was written still drains and the segment is still
    // reported as played back. A problem is only logged.
    void endSource(const QString &problem = {})
    {
        if (!problem.isEmpty())
            AudioDebugLogger::log(QStringLiteral("PulseAudioOutput ERROR: ") + problem);
        sourceEnded = true;
    }

    // Runs on the first write request. Any open, format or seek problem ends the source, so the
    // segment plays nothing and drains at once.
    void open()
    {
        opened = true;
        auto opening = files->openForReading(segment.path);
        if (!opening) {
            endSource(opening.error().description());
            return;
        }
        reader = std::move(*opening);
        // Samples are written raw into a stream created for `format`, so a file whose format
        // changed cannot be played.
        if (reader->processingFormat() != format) {
            endSource(QStringLiteral("the file changed its format since it was loaded: ")
                      + QFileInfo(segment.path).fileName());
            return;
        }
        if (segment.startFrame > 0) {
            if (auto sought = reader->seek(segment.startFrame); !sought) {
                endSource(sought.error().description());
                return;
            }
        }
        block = AudioBuffer::make(format, readFrames);
        if (!block)
            endSource(QStringLiteral("no memory for samples"));
    }

    // Fills `out` with up to `frames` interleaved frames; fewer once the
    // segment or the file ends.
    qint64 pull(float *out, qint64 frames)
    {
        const int channels = format.channelCount;
        qint64 done = 0;
        while (done < frames && !sourceEnded) {
            // The segment's length is used up; playback stops even if the file has more frames.
            if (remaining <= 0) {
                endSource();
                break;
            }
            if (blockPosition >= block->frameLength()) {
                const auto read = reader->read(*block);
                if (!read) {
                    endSource(read.error().description());
                    break;
                }
                // A zero-frame read is end of file. Example: startFrame 1000 plus 500 frames read
                // gives fileEnd 1500.
                if (*read == 0) {
                    fileEnd = segment.startFrame + framesRead;
                    endSource();
                    break;
                }
                framesRead += *read;
                blockPosition = 0;
            }
            // Bounded by the space left in `out`, the unplayed frames in the block and the
            // segment's remainder. Example: 4096 asked, 300 left in the block and 10000 remaining
            // gives 300, and the loop then reads the next block.
            const qint64 count = std::min({frames - done, block->frameLength() - blockPosition, remaining});
            float *to = out + done * channels;
            // Mono is copied straight; otherwise the reader's per-channel buffers are interleaved
            // frame by frame into the stream's layout.
            if (channels == 1) {
                std::copy_n(block->channel(0) + blockPosition, count, to);
            } else {
                for (qint64 i = 0; i < count; ++i)
                    for (int c = 0; c < channels; ++c)
                        to[i * channels + c] = block->channel(c)[blockPosition + i];
            }
            done += count;
            blockPosition += count;
            remaining -= count;
        }
        return done;
    }

    // `wanted` is the byte count the server asked for. Each round borrows a server buffer, fills
    // it and commits it. The loop stops when the source ends, less than one frame is wanted, or no
    // buffer is given.
    void feed(size_t wanted)
    {
        if (!opened)
            open();
        const size_t frameBytes = sizeof(float) * size_t(format.channelCount);
        while (!sourceEnded && wanted >= frameBytes) {
            void *data = nullptr;
            size_t size = wanted;
            // The server may return a smaller buffer than asked, and fewer bytes than one frame
            // cannot be filled.
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < frameBytes)
                break;
            // Example: stereo float is 8 bytes per frame, so 4100 bytes gives 512 frames. The 4
            // bytes left over are less than a frame, which ends the loop.
            const qint64 got = pull(static_cast<float *>(data), qint64(std::min(size, wanted) / frameBytes));
            if (got == 0) {
                // Nothing was pulled, so the borrowed buffer is released rather than committed.
                pa_stream_cancel_write(stream);
                break;
            }
            const size_t bytes = size_t(got) * frameBytes;
            if (pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                fail();
                return;
            }
            wanted -= bytes;
        }
        // Draining also starts playback of a segment shorter than the
        // server's pre-buffer.
        if (sourceEnded && !drain)
            drain = pa_stream_drain(stream, drained, this);
    }

    // Converts stream time in microseconds to frames: 500000 µs at 48000 Hz gives 24000. On error
    // the previous value stays.
    void updateLastFrames()
    {
        pa_usec_t time = 0;
        if (pa_stream_get_time(stream, &time) == 0)
            lastFrames = qint64(double(time) * format.sampleRate / 1e6);
    }

    static void stateChanged(pa_stream *stream, void *userdata)
    {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // A stream that failed or was terminated behind the output's back fails the session.
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            static_cast<Session *>(userdata)->fail();
    }

    static void writeRequested(pa_stream *, size_t bytes, void *userdata)
    {
        static_cast<Session *>(userdata)->feed(bytes);
    }

    // A bound stream that the server moved anyway is no longer where the
    // owner put it.
    static void moved(pa_stream *, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (self->connection->boundSinkIndex >= 0)
            self->connection->postConfigurationChange();
    }

    // The server ran out of samples: what was heard has a gap.
    static void underflow(pa_stream *, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (!self->sourceEnded)
            AudioDebugLogger::log(QStringLiteral("PulseAudioOutput underflow: the server ran out of samples"));
    }

    static void latencyUpdated(pa_stream *, void *userdata)
    {
        // With automatic timing updates enabled, this keeps lastFrames current without the owner
        // polling.
        static_cast<Session *>(userdata)->updateLastFrames();
    }

    static void drained(pa_stream *, int success, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        // The operation is released whatever the outcome; an unsuccessful drain reports nothing.
        pa_operation_unref(self->drain);
        self->drain = nullptr;
        if (!success)
            return;
        // The session id travels with the report so the owner can ignore drains from sessions it
        // has since replaced.
        const quint64 id = self->id;
        const SegmentEnd end{self->fileEnd};
        self->connection->post([id, end](PulseAudioOutput *target) { target->segmentPlayedBack(id, end); });
    }
};

PulseAudioOutput::PulseAudioOutput() : PulseAudioOutput(Options{}) {}

// The owner is set under the lock before handlers are installed, so the first posted event already
// has a target. A lost connection marks the output failed and notifies the owner.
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
        // Only removal of the bound sink matters; other sink events are ignored. An unbound index
        // of -1 never equals a widened uint32.
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_REMOVE
            && qint64(index) == connection->boundSinkIndex)
            connection->postConfigurationChange();
    });
}

// The session and owner are cleared under the lock so no libpulse callback touches them
// afterwards; the Connection itself goes when the member is destroyed.
PulseAudioOutput::~PulseAudioOutput()
{
    pulse::Locked locked(connection_->pulse);
    delete connection_->session;
    connection_->session = nullptr;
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
    return connection_->failed;
}

// Looks up the sink's name synchronously through run(). Name and index change only on success; the
// name is what play() connects to, so the choice takes effect on the next play().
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
                // eol < 0 means an error, eol > 0 the end of the list (where an empty name means
                // the sink was not found), and 0 a sink entry.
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
    boundSinkName_ = reply.name;
    connection_->boundSinkIndex = qint64(*index);
    return {};
}

// Refuses once the connection has failed; otherwise it blocks until the context is ready. running_
// lets play() start streams.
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

// Replaces any earlier unplayed segment and its callback; nothing plays until play().
void PulseAudioOutput::scheduleSegment(const Segment &segment, PlayedBack playedBack)
{
    scheduled_ = segment;
    playedBack_ = std::move(playedBack);
}

// nodePlaying_ is set even when nothing is scheduled or the output is not running, and in that
// case no stream starts. Each session gets a fresh id so that reports from older sessions can be
// recognised.
void PulseAudioOutput::play()
{
    nodePlaying_ = true;
    if (!scheduled_ || !running_)
        return;
    auto session = std::make_unique<Session>();
    session->connection = connection_.get();
    session->id = ++sessionCount_;
    session->segment = *scheduled_;
    session->format = format_;
    session->files = AudioFiles::shared();
    session->remaining = std::max<qint64>(scheduled_->frameCount, 0);
    currentSession_ = session->id;
    currentPlayedBack_ = std::move(playedBack_);
    scheduled_.reset();

    // The previous session, and with it its stream, is deleted under the lock before the new one
    // is installed. The connection then holds the raw Session until the next play(), stopNode() or
    // destruction.
    pulse::Locked locked(connection_->pulse);
    delete connection_->session;
    connection_->session = session.get();
    Session *s = session.release();

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(format_.sampleRate), quint8(format_.channelCount)};
    pa_channel_map map;
    pa_context *context = connection_->pulse.context();
    // A context that is not ready or any invalid channel count or sample spec fails the session,
    // which also marks the connection failed.
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY || format_.channelCount < 1
        || format_.channelCount > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)
        || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
        s->fail();
        return;
    }
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, QFileInfo(s->segment.path).fileName().toUtf8().constData());
    s->stream = pa_stream_new_with_proplist(context, "Quillora playback", &spec, &map, properties);
    pa_proplist_free(properties);
    if (!s->stream) {
        s->fail();
        return;
    }
    pa_stream_set_state_callback(s->stream, Session::stateChanged, s);
    pa_stream_set_write_callback(s->stream, Session::writeRequested, s);
    pa_stream_set_moved_callback(s->stream, Session::moved, s);
    pa_stream_set_latency_update_callback(s->stream, Session::latencyUpdated, s);
    pa_stream_set_underflow_callback(s->stream, Session::underflow, s);
    // The target length comes from options.bufferLength: 100 ms at 48000 Hz stereo float is 4800
    // frames × 8 bytes = 38400 bytes. Fields set to -1 leave the choice to the server.
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(options_.bufferLength);
    pa_buffer_attr attributes{};
    attributes.maxlength = quint32(-1);
    attributes.tlength = quint32(pa_usec_to_bytes(pa_usec_t(length.count()), &spec));
    attributes.prebuf = quint32(-1);
    attributes.minreq = quint32(-1);
    attributes.fragsize = quint32(-1);
    // With a bound sink the stream connects to it by name and forbids server moves; otherwise
    // nullptr selects the server's default sink.
    const bool bound = connection_->boundSinkIndex >= 0;
    auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
                                   | PA_STREAM_ADJUST_LATENCY);
    if (bound)
        flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(s->stream, bound ? boundSinkName_.constData() : nullptr, &attributes, flags,
                                   nullptr, nullptr)
        < 0)
        s->fail();
}

// Clears the schedule and callbacks before deleting the session, so a drain report already queued
// finds currentSession_ at 0 and is ignored.
void PulseAudioOutput::stopNode()
{
    nodePlaying_ = false;
    scheduled_.reset();
    playedBack_ = nullptr;
    currentPlayedBack_ = nullptr;
    currentSession_ = 0;
    pulse::Locked locked(connection_->pulse);
    delete connection_->session;
    connection_->session = nullptr;
}

// Refreshes the time unless the session failed, then returns the last known frames; it gives
// nullopt when not playing or when no stream exists.
std::optional<qint64> PulseAudioOutput::playerFrames() const
{
    if (!nodePlaying_)
        return std::nullopt;
    pulse::Locked locked(connection_->pulse);
    Session *session = connection_->session;
    if (!session || !session->stream)
        return std::nullopt;
    if (!session->failed)
        session->updateLastFrames();
    return session->lastFrames;
}

void PulseAudioOutput::segmentPlayedBack(quint64 session, const SegmentEnd &end)
{
    // Drops reports from replaced sessions, reports after a stop, and repeats after the callback
    // has already run.
    if (session != currentSession_ || !nodePlaying_ || !currentPlayedBack_)
        return;
    // Called once: the node plays on (silently) until it is stopped.
    PlayedBack playedBack = std::move(currentPlayedBack_);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
    currentPlayedBack_ = nullptr;
    // Invoked after clearing, so the callback can schedule and play the next segment without its
    // new callback being wiped.
    playedBack(end);
}

void PulseAudioOutput::postConfigurationChange()
{
    emit configurationChanged();
}

} // namespace quillora
