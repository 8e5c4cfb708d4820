#include "document/WaveformExtraction.h"

namespace quillora {

QList<float> extractWaveform(const QString &path, int barCount)
{
    // Decoding comes next; until then every file reads as having no audio,
    // which the controller records as a failed extraction.
    Q_UNUSED(path)
    Q_UNUSED(barCount)
    return {};
}

} // namespace quillora
