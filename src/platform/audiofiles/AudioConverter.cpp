/*
 * Resamples and remixes planar float audio between two processing formats through a libswresample
 * context. make() checks both rates and channel counts, builds the default channel layout for each
 * count and initialises the context. convert() then loops over the output's free room. It first
 * drains what the context can already produce, then pulls input blocks through the callback, and
 * once the input has ended it flushes the filter. Private holds the state that lasts across calls:
 * the context, the two formats, the reusable plane-pointer arrays and the flag that marks the
 * input as ended.
 */
#include "platform/audiofiles/AudioFile.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace quillora {

// libswresample over planar floats, with its default filter (the one
// FFmpeg's own tools use).
struct AudioConverter::Private {
    // Owned by Private and freed by its destructor; swr_free also accepts a context that was never
    // allocated.
    SwrContext *swr = nullptr;
    AudioFormat input;
    AudioFormat output;
    // Set once the callback reports EndOfStream. After that, every convert() only flushes and
    // never calls the callback again.
    bool inputEnded = false;
    // Sized to the channel counts by make() and refilled with a buffer's channel pointers before
    // each swr_convert call, so no per-call allocation happens.
    std::vector<const uint8_t *> inputPlanes;
    std::vector<uint8_t *> outputPlanes;

    ~Private() { swr_free(&swr); }
};

namespace {

// Turns a negative FFmpeg error code into FFmpeg's own message, which becomes the error's reason.
QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

AudioFileError conversionError(const QString &reason)
{
    return AudioFileError{AudioFileError::Operation::Convert, {}, reason};
}

} // namespace

AudioConverter::AudioConverter(std::unique_ptr<Private> parts) : d(std::move(parts)) {}
AudioConverter::~AudioConverter() = default;

Result<std::unique_ptr<AudioConverter>, AudioFileError> AudioConverter::make(const AudioFormat &input,
                                                                            const AudioFormat &output)
{
    // swresample takes whole-hertz int rates, so the rates are rounded before the range check;
    // 44100.4 becomes 44100.
    const double inputRate = std::round(input.sampleRate);
    const double outputRate = std::round(output.sampleRate);
    if (!isAudioSampleRate(inputRate) || !isAudioSampleRate(outputRate)
        || input.channelCount < 1 || output.channelCount < 1)
        return failure(conversionError(QStringLiteral("The formats cannot be converted.")));
    auto d = std::make_unique<Private>();
    d->input = input;
    d->output = output;
    AVChannelLayout inputLayout{};
    AVChannelLayout outputLayout{};
    av_channel_layout_default(&inputLayout, input.channelCount);
    av_channel_layout_default(&outputLayout, output.channelCount);
    int status = swr_alloc_set_opts2(&d->swr, &outputLayout, AV_SAMPLE_FMT_FLTP, int(outputRate), &inputLayout,
                                     AV_SAMPLE_FMT_FLTP, int(inputRate), 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
    // swr_init runs only when allocation succeeded, so a failure in either step reaches the same
    // error path with its code's text.
    if (status >= 0)
        status = swr_init(d->swr);
    if (status < 0)
        return failure(conversionError(errorText(status)));
    d->inputPlanes.resize(size_t(input.channelCount));
    d->outputPlanes.resize(size_t(output.channelCount));
    return std::unique_ptr<AudioConverter>(new AudioConverter(std::move(d)));
}

AudioConverter::OutputStatus AudioConverter::convert(AudioBuffer &output, const InputBlock &inputBlock,
                                                     AudioFileError *error)
{
    // Each call fills the output from frame 0; frames from an earlier call must already have been
    // taken.
    output.setFrameLength(0);
    const auto fail = [&](int status) {
        if (error)
            *error = conversionError(errorText(status));
        return OutputStatus::Error;
    };
    // Converts into the free part of the output. No planes: flush what the
    // filter holds back at the end; planes with no frames: only hand out
    // what earlier input already gave.
    const auto run = [&](const uint8_t **planes, int frames) -> int {
        // `filled` is what this call has already made. The output pointers start after it so that
        // successive runs append, and swr_convert is offered only the remaining capacity.
        const qint64 filled = output.frameLength();
        for (int c = 0; c < d->output.channelCount; ++c)
            d->outputPlanes[size_t(c)] = reinterpret_cast<uint8_t *>(output.channel(c) + filled);
        const int made =
            swr_convert(d->swr, d->outputPlanes.data(), int(output.frameCapacity() - filled), planes, frames);
        if (made > 0)
            output.setFrameLength(filled + made);
        return made;
    };

    for (;;) {
        const qint64 room = output.frameCapacity() - output.frameLength();
        if (room == 0)
            return OutputStatus::HaveData;
        // After the input ended, only the flush runs. If it fills all the room, more may remain,
        // so HaveData asks the caller to call again. With room 1024 and 300 flushed frames, the
        // answer is EndOfStream with those 300.
        if (d->inputEnded) {
            const int made = run(nullptr, 0);
            if (made < 0)
                return fail(made);
            return made == room ? OutputStatus::HaveData : OutputStatus::EndOfStream;
        }
        // Output that earlier input can already yield is handed out before more input is
        // requested. Non-null planes with 0 frames avoid a flush. If nothing is made, the code
        // goes on to fetch input.
        if (swr_get_out_samples(d->swr, 0) > 0) {
            const int made = run(d->inputPlanes.data(), 0);
            if (made < 0)
                return fail(made);
            if (made > 0)
                continue;
        }
        const AudioBuffer *in = nullptr;
        switch (inputBlock(in)) {
        case InputStatus::HaveData: {
            // A missing buffer or a channel count other than the input format's is reported as
            // EINVAL. The buffer's sample rate is not checked.
            if (!in || in->format().channelCount != d->input.channelCount)
                return fail(AVERROR(EINVAL));
            for (int c = 0; c < d->input.channelCount; ++c)
                d->inputPlanes[size_t(c)] = reinterpret_cast<const uint8_t *>(in->channel(c));
            // The whole block is offered. Whatever does not fit in the output stays in the context
            // and is drained at the top of the next pass.
            const int made = run(d->inputPlanes.data(), int(in->frameLength()));
            if (made < 0)
                return fail(made);
            continue;
        }
        case InputStatus::NoDataNow:
            // Without new input, the frames made so far are returned; InputRanDry is returned only
            // when there are none.
            return output.frameLength() > 0 ? OutputStatus::HaveData : OutputStatus::InputRanDry;
        case InputStatus::EndOfStream:
            // Loops back so that the flush branch hands out what the filter holds back.
            d->inputEnded = true;
            continue;
        }
    }
}

} // namespace quillora
