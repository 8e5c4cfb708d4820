#include "document/WaveformExtraction.h"

#include "platform/audio/AudioDebugLogger.h"
#include "platform/audiofiles/AudioFile.h"

#include <array>
#include <limits>
#include <cmath>

namespace quillora {

namespace {

// Frames decoded per read: the memory used is the same whatever the length
// of the file (hours of audio never sit in memory at once).
constexpr qint64 waveformBlockFrames = 16384;

// The peak bars of one channel of a file `length` frames long, fed block by
// block from its start: bar i holds the largest absolute sample of frames
// [i * framesPerBar, (i + 1) * framesPerBar), where framesPerBar is the
// length divided by the bar count (at least 1). The frames after the last
// whole bar are not looked at.
class PeakBars {
public:
    PeakBars(qint64 length, int barCount)
        : framesPerBar_(std::max<qint64>(1, length / barCount)),
          measuredFrames_(std::min(length, framesPerBar_ * barCount))
    {
        peaks_.reserve(qsizetype(std::min<qint64>(barCount, length)));
    }

    void add(const float *samples, qint64 count)
    {
        const qint64 end = std::min(position_ + count, measuredFrames_);
        for (qint64 at = position_; at < end;) {
            const qint64 bar = at / framesPerBar_;
            const qint64 barEnd = std::min((bar + 1) * framesPerBar_, end);
            if (bar == peaks_.size())
                peaks_.append(0.0f);
            peaks_[bar] = std::max(peaks_[bar], peakOf(samples + (at - position_), barEnd - at));
            at = barEnd;
        }
        position_ += count;
    }

    // The bars scaled so that the loudest is exactly 1.0; silence stays 0.
    QList<float> normalized() const
    {
        QList<float> bars = peaks_;
        const float loudest = bars.isEmpty() ? 0.0f : *std::max_element(bars.cbegin(), bars.cend());
        if (loudest > 0.0f) {
            for (float &bar : bars)
                bar /= loudest;
        }
        return bars;
    }

private:
    // The largest absolute value, from 0. Eight running maxima let the
    // compiler keep them in vector registers. A sample that is not a finite
    // number (damaged float data) counts as silence: an infinity would turn
    // every bar into NaN once the bars are scaled.
    static float peakOf(const float *samples, qint64 count)
    {
        std::array<float, 8> lanes{};
        qint64 i = 0;
        for (; i + 8 <= count; i += 8) {
            for (size_t lane = 0; lane < lanes.size(); ++lane)
                lanes[lane] = std::max(lanes[lane], magnitude(samples[i + qint64(lane)]));
        }
        float peak = *std::max_element(lanes.cbegin(), lanes.cend());
        for (; i < count; ++i)
            peak = std::max(peak, magnitude(samples[i]));
        return peak;
    }

    static float magnitude(float sample)
    {
        const float value = std::fabs(sample);
        // False for NaN and infinity alike.
        return value <= std::numeric_limits<float>::max() ? value : 0.0f;
    }

    qint64 framesPerBar_;
    qint64 measuredFrames_;
    qint64 position_ = 0;
    QList<float> peaks_;
};

} // namespace

QList<float> extractWaveform(const QString &path, int barCount)
{
    if (barCount < 1)
        return {};
    const std::shared_ptr<AudioFiles> files = AudioFiles::shared();

    // The bar size needs the length before the first sample is measured.
    // Uncompressed files state it; for the others a first pass counts the
    // frames decoding yields, and the second measures. A stated length that
    // turns out not to be what the file holds is replaced by the count, and
    // the file measured again, so the bars always match the samples read.
    std::optional<qint64> length;
    for (int pass = 0; pass < 2; ++pass) {
        AudioDebugLogger::log(QStringLiteral("AVAudioFile.init(forReading:) from ProjectLine.extractWaveform extension"));
        auto reader = files->openForReading(path);
        if (!reader)
            return {};
        if (pass == 0)
            length = (*reader)->length();

        AudioDebugLogger::log(QStringLiteral("AVAudioPCMBuffer.init from ProjectLine.extractWaveform extension"));
        if (length == 0)
            return {};
        std::optional<AudioBuffer> buffer = AudioBuffer::make((*reader)->processingFormat(), waveformBlockFrames);
        if (!buffer)
            return {};

        AudioDebugLogger::log(QStringLiteral("AVAudioFile.read(into:) from ProjectLine.extractWaveform extension"));
        std::optional<PeakBars> bars;
        if (length)
            bars.emplace(*length, barCount);
        qint64 frames = 0;
        for (;;) {
            const Result<qint64, AudioFileError> read = (*reader)->read(*buffer);
            if (!read)
                return {};
            if (*read == 0)
                break;
            if (bars)
                bars->add(buffer->channel(0), *read);
            frames += *read;
        }
        if (bars && frames == *length)
            return bars->normalized();
        if (frames == 0)
            return {};
        length = frames;
    }
    // Two readings of the same file disagreed on its length.
    return {};
}

} // namespace quillora
