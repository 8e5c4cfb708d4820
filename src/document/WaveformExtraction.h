#pragma once

#include <QList>
#include <QString>

namespace quillora {

// The waveform of an audio file as `barCount` peak bars of its first channel,
// scaled so that the loudest bar is 1.0 (all zero for silence). A file of
// fewer frames than bars gives one bar per frame. Any failure (missing or
// unreadable file, no audio) gives an empty list. `barCount` is at least 1.
// Safe on any thread; touches no shared state.
QList<float> extractWaveform(const QString &path, int barCount);

} // namespace quillora
