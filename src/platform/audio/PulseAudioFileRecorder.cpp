/*
 * Records the default input into a WAV file through libpulse: create() checks the format,
 * prepareToRecord() creates the file and waits for the server, record() opens a float capture
 * stream and waits until it is ready, and stop() drains what is left and completes the file. A
 * Capture holds the connection, stream, writer and conversion buffer; server callbacks run with
 * the mainloop lock held and write each fragment in chunks. When the stream or a write fails, the
 * capture ends itself, completes the file and queues a signal to the recorder's thread; stop()
 * then returns that stored outcome.
 */
#include "platform/audio/PulseAudioFileRecorder.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/audio/PulseConnection.h"
#include "platform/ReplaceableFactory.h"

#include <QFile>

#include <pulse/error.h>
#include <pulse/stream.h>

#include <atomic>
#include <vector>

namespace quillora {

namespace {

// Frames converted and written per step.
constexpr qint64 chunkFrames = 8192;

} // namespace

// The libpulse side of one recording. Fields marked "lock" are touched only
// with the mainloop lock held (callbacks hold it).
struct PulseAudioFileRecorder::Capture {
    // Connects under the application name with the options' server and time-out; the fragment
    // length is kept to size the stream's fragments.
    Capture(const Options &options, QString filePath, const WAVFileSettings &fileSettings)
        : pulse(pulse::Connection::Options{options.server, QByteArrayLiteral("Quillora"), options.requestTimeout}),
          path(std::move(filePath)), settings(fileSettings), fragment(options.fragment)
    {
    }

    pulse::Connection pulse;
    QString path;
    WAVFileSettings settings;
    std::chrono::milliseconds fragment;
    // Null until prepareToRecord() hands the capture over, and null again once the recorder is
    // destroyed; post() sends nothing while it is null.
    PulseAudioFileRecorder *owner = nullptr;     // lock
    std::unique_ptr<AudioFileWriter> writer;     // lock once recording
    pa_stream *stream = nullptr;                 // lock
    // Disconnected streams stay referenced here until the capture is destroyed, because
    // detachStream() may run inside one of that stream's own callbacks.
    std::vector<pa_stream *> endedStreams;      // lock
    std::optional<AudioBuffer> buffer;           // lock
    // Finished by stateChanged(): with 0 when the stream is ready, or with the context's error
    // number when it fails or ends; record() waits on it.
    pulse::Completion started;
    qint64 framesSinceSync = 0;                  // lock
    // Set once the capture ended without stop(): how completing the file went.
    std::optional<Outcome<AudioFileError>> endedOutcome; // lock
    // These are atomics so that isRecording() and currentTime() can read them from the recorder's
    // thread without the mainloop lock.
    std::atomic<qint64> framesWritten{0};
    std::atomic<bool> recording{false};

    template <typename Call>
    void post(Call call)
    {
        // Queues the call to the recorder's thread. Qt drops it if the recorder is destroyed
        // before it runs.
        if (PulseAudioFileRecorder *target = owner)
            QMetaObject::invokeMethod(target, [target, call] { call(target); }, Qt::QueuedConnection);
    }

    ~Capture()
    {
        // Holds the mainloop lock so no callback runs while the stream is torn down and the ended
        // streams are released.
        pulse::Locked locked(pulse);
        detachStream();
        for (pa_stream *ended : endedStreams)
            pa_stream_unref(ended);
    }

    // Ends the stream. It may be one of its own callbacks that asks, so the
    // stream is let go of only when the capture goes.
    void detachStream()
    {
        if (!stream)
            return;
        // Callbacks are cleared before disconnecting, so nothing reaches this capture afterwards.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        endedStreams.push_back(stream);
        stream = nullptr;
    }

    Outcome<AudioFileError> completeFile()
    {
        // A second completion, after stop() or endBySelf() already finished the file, reports a
        // closed file instead of finishing twice.
        if (!writer)
            return failure(AudioFileError{AudioFileError::Operation::Write, path, QStringLiteral("The file is closed.")});
        auto finished = writer->finish();
        writer.reset();
        return finished;
    }

    // The capture ends without stop(): what was written is kept.
    void endBySelf(const std::optional<AudioFileError> &writeError)
    {
        // recording goes false first, so readable() ignores any data still arriving.
        recording = false;
        detachStream();
        const Outcome<AudioFileError> completed = completeFile();
        // A write error takes precedence over how completing went. The recorder hears
        // encodeErrorOccurred for it; otherwise it hears finishedRecording with whether completing
        // succeeded.
        endedOutcome = writeError ? Outcome<AudioFileError>(failure(*writeError)) : completed;
        if (writeError) {
            const AudioFileError error = *writeError;
            post([error](PulseAudioFileRecorder *target) { emit target->encodeErrorOccurred(error); });
        } else {
            const bool successfully = bool(completed);
            post([successfully](PulseAudioFileRecorder *target) { emit target->finishedRecording(successfully); });
        }
    }

    std::optional<AudioFileError> write(const float *samples, qint64 frames)
    {
        const int channels = settings.channelCount;
        // Converts interleaved samples into the buffer's per-channel layout, at most chunkFrames
        // at a time: 20000 stereo frames go as 8192, 8192 and 3616, and sample i of channel 1
        // comes from samples[i*2+1].
        while (frames > 0) {
            const qint64 count = std::min(frames, chunkFrames);
            for (int c = 0; c < channels; ++c) {
                float *to = buffer->channel(c);
                // For a hole the pointer is null, so zeros are written and the pointer is never
                // advanced.
                if (!samples)
                    std::fill_n(to, count, 0.0f);
                else
                    for (qint64 i = 0; i < count; ++i)
                        to[i] = samples[i * channels + c];
            }
            buffer->setFrameLength(count);
            if (auto written = writer->write(*buffer); !written)
                return written.error();
            if (samples)
                samples += count * channels;
            frames -= count;
            framesWritten += count;
            framesSinceSync += count;
        }
        // At least twice a second, so that a crash loses less than a second.
        if (framesSinceSync >= qint64(settings.sampleRate / 2)) {
            // The check runs once per call, after all its chunks: at 48000 Hz the header is
            // synchronized once 24000 frames have gone in since the last sync.
            framesSinceSync = 0;
            if (auto synchronized = writer->synchronize(); !synchronized)
                return synchronized.error();
        }
        return std::nullopt;
    }

    // Writes what the server has handed over; false when writing failed.
    bool drainAvailable()
    {
        // Frames are float32 per channel, so a stereo frame is 8 bytes and a 4096-byte fragment is
        // 512 frames.
        const size_t frameBytes = sizeof(float) * size_t(settings.channelCount);
        for (;;) {
            const void *data = nullptr;
            size_t bytes = 0;
            // A failed peek or an empty buffer ends the loop with success: nothing more is
            // waiting.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return true;
            // A hole in the stream (data is null) is written as silence, so
            // that what follows keeps its time.
            const auto error = write(static_cast<const float *>(data), qint64(bytes / frameBytes));
            // The peeked fragment is dropped even when writing failed, so it is released either
            // way.
            pa_stream_drop(stream);
            if (error) {
                AudioDebugLogger::log(QStringLiteral("PulseAudioFileRecorder ERROR: write failed ")
                                      + error->description());
                // endBySelf() detaches the stream and stores the outcome, which stop() then
                // returns.
                endBySelf(error);
                return false;
            }
        }
    }

    static void stateChanged(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<Capture *>(userdata);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            // READY answers record()'s wait with 0.
            self->started.finish(0);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            // Before recording starts, a failure or end only answers record()'s wait; once
            // recording, the capture ends itself and keeps what was written.
            const int status = pulse::contextError(pa_stream_get_context(stream));
            self->started.finish(status);
            if (self->recording) {
                AudioDebugLogger::log(QStringLiteral("PulseAudioFileRecorder capture ended by the server, status=")
                                      + QString::number(status));
                self->endBySelf(std::nullopt);
            }
            break;
        }
        default:
            break;
        }
    }

    static void readable(pa_stream *, size_t, void *userdata)
    {
        auto *self = static_cast<Capture *>(userdata);
        // Data that arrives before recording is set is left in the stream for a later drain.
        if (self->recording)
            self->drainAvailable();
    }
};

PulseAudioFileRecorder::PulseAudioFileRecorder(QString path, const WAVFileSettings &settings, const Options &options)
    : path_(std::move(path)), settings_(settings), options_(options)
{
}

Result<std::unique_ptr<AudioFileRecorder>, AudioFileError>
PulseAudioFileRecorder::create(const QString &path, const WAVFileSettings &settings, const Options &options)
{
    // The stream is always captured as 32-bit float; bitDepth is checked here but does not shape
    // the stream.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(settings.sampleRate), quint8(settings.channelCount)};
    // The explicit channel range matters because the spec narrows the count to 8 bits: 300
    // channels become 44, which pa_sample_spec_valid alone would accept.
    if ((settings.bitDepth != 16 && settings.bitDepth != 24 && settings.bitDepth != 32) || settings.channelCount < 1
        || settings.channelCount > int(PA_CHANNELS_MAX) || settings.sampleRate < 1 || !pa_sample_spec_valid(&spec))
        return failure(AudioFileError{AudioFileError::Operation::Create, path,
                                      QStringLiteral("The recording format is not supported.")});
    // The recorder only keeps its path, settings and options; neither the file nor the server is
    // touched until prepareToRecord().
    return std::unique_ptr<AudioFileRecorder>(new PulseAudioFileRecorder(path, settings, options));
}

AudioFileRecorder::Factory PulseAudioFileRecorder::factory(Options options)
{
    // Captures options by value, so every recorder this factory makes uses the same server,
    // fragment and time-out.
    return [options](const QString &path, const WAVFileSettings &settings) { return create(path, settings, options); };
}

PulseAudioFileRecorder::~PulseAudioFileRecorder()
{
    if (!capture_)
        return;
    // A recording still running is stopped, so the file is completed before the recorder goes.
    if (capture_->recording)
        (void)stop();
    pulse::Locked locked(capture_->pulse);
    // Clearing owner under the lock stops callbacks from queuing signals to this object; Capture's
    // own destructor then releases the streams.
    capture_->owner = nullptr;
    capture_->detachStream();
}

bool PulseAudioFileRecorder::prepareToRecord()
{
    // Once a capture exists, later calls succeed without touching the file, including the call
    // inside record().
    if (capture_)
        return true;
    auto capture = std::make_unique<Capture>(options_, path_, settings_);
    // The file is created before waiting for the server, so a file error ends the preparation with
    // preparationError_ set.
    auto created = AudioFiles::shared()->createWAV(path_, settings_);
    preparationError_.reset();
    if (!created) {
        AudioDebugLogger::log(QStringLiteral("PulseAudioFileRecorder ERROR: ") + created.error().description());
        preparationError_ = created.error();
        return false;
    }
    capture->writer = std::move(*created);
    capture->buffer = AudioBuffer::make(AudioFormat{settings_.sampleRate, settings_.channelCount}, chunkFrames);
    // Blocks up to the connection's time-out. A nonzero status, or a buffer that could not be
    // made, removes the file and leaves preparationError_ empty.
    const int status = capture->pulse.waitUntilReady();
    if (status || !capture->buffer) {
        AudioDebugLogger::log(QStringLiteral("PulseAudioFileRecorder ERROR: no connection to the sound server, status=")
                              + QString::number(status));
        // Nothing was recorded into it.
        capture->writer.reset();
        QFile::remove(path_);
        return false;
    }
    // owner and capture_ are set under the lock, so callbacks see a complete capture.
    pulse::Locked locked(capture->pulse);
    capture->owner = this;
    capture_ = std::move(capture);
    return true;
}

bool PulseAudioFileRecorder::record()
{
    if (!prepareToRecord())
        return false;
    Capture *capture = capture_.get();
    // A capture that is recording, has already ended, or no longer has its writer does not start
    // again.
    if (capture->recording || capture->endedOutcome || !capture->writer)
        return false;
    {
        pulse::Locked locked(capture->pulse);
        pa_context *context = capture->pulse.context();
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(settings_.sampleRate),
                                  quint8(settings_.channelCount)};
        pa_channel_map map;
        // A context that is not ready, or a channel count with no default map, fails before any
        // stream is created.
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY
            || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
            return false;
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
        capture->stream = pa_stream_new_with_proplist(context, "Quillora recording", &spec, &map, properties);
        pa_proplist_free(properties);
        if (!capture->stream)
            return false;
        pa_stream_set_state_callback(capture->stream, Capture::stateChanged, capture);
        pa_stream_set_read_callback(capture->stream, Capture::readable, capture);
        const auto fragment = std::chrono::duration_cast<std::chrono::microseconds>(options_.fragment);
        pa_buffer_attr attributes{};
        attributes.maxlength = quint32(-1);
        // fragsize asks the server for fragments of the configured length: 20 ms at 48000 Hz
        // stereo float is 960 frames, or 7680 bytes. A maxlength of -1 leaves that limit to the
        // server.
        attributes.fragsize = quint32(pa_usec_to_bytes(pa_usec_t(fragment.count()), &spec));
        if (pa_stream_connect_record(capture->stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            capture->detachStream();
            return false;
        }
    }
    // Waits with the lock released, because stateChanged(), which finishes started, runs holding
    // it. A time-out or a nonzero status tears the stream down.
    if (!capture->started.waitUntil(capture->pulse.deadline()) || capture->started.status() != 0) {
        AudioDebugLogger::log(QStringLiteral("PulseAudioFileRecorder ERROR: capture did not start, status=")
                              + QString::number(capture->started.status()));
        pulse::Locked locked(capture->pulse);
        capture->detachStream();
        return false;
    }
    pulse::Locked locked(capture->pulse);
    // It may have failed between the answer and now.
    if (!capture->stream || pa_stream_get_state(capture->stream) != PA_STREAM_READY) {
        capture->detachStream();
        return false;
    }
    // Set last, under the lock, so readable() begins draining only after record() has succeeded.
    capture->recording = true;
    return true;
}

Outcome<AudioFileError> PulseAudioFileRecorder::stop()
{
    // Stopping before any successful prepareToRecord() reports a failure, since no capture exists.
    if (!capture_)
        return failure(AudioFileError{AudioFileError::Operation::Write, path_, QStringLiteral("Nothing was recorded.")});
    Capture *capture = capture_.get();
    pulse::Locked locked(capture->pulse);
    // Repeated calls, and a stop after the capture ended itself, return the stored outcome.
    if (capture->endedOutcome)
        return *capture->endedOutcome;
    const bool wasRecording = capture->recording;
    // Cleared before draining, so readable() ignores data once the lock is released.
    capture->recording = false;
    // What the server already handed over belongs to the recording.
    if (wasRecording && capture->stream && !capture->drainAvailable())
        return *capture->endedOutcome;
    capture->detachStream();
    // Stored so that later stop() calls and record() see the capture as ended.
    capture->endedOutcome = capture->completeFile();
    return *capture->endedOutcome;
}

bool PulseAudioFileRecorder::isRecording() const
{
    return capture_ && capture_->recording;
}

double PulseAudioFileRecorder::currentTime() const
{
    if (!capture_ || settings_.sampleRate <= 0)
        return 0;
    // 96000 frames at 48000 Hz read as 2.0 seconds; before prepareToRecord() it reads 0.
    return double(capture_->framesWritten) / settings_.sampleRate;
}

namespace {
ReplaceableFactory<Result<std::unique_ptr<AudioFileRecorder>, AudioFileError>(const QString &,
                                                                              const WAVFileSettings &)>
    recorderFactory;
} // namespace

Result<std::unique_ptr<AudioFileRecorder>, AudioFileError> AudioFileRecorder::create(const QString &path,
                                                                                   const WAVFileSettings &settings)
{
    // A factory set through setFactory() wins; otherwise a PulseAudio recorder is made with
    // default Options.
    if (const auto make = recorderFactory.get())
        return make(path, settings);
    return PulseAudioFileRecorder::create(path, settings, {});
}

void AudioFileRecorder::setFactory(Factory factory)
{
    recorderFactory.set(std::move(factory));
}

} // namespace quillora
