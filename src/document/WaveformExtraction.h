#pragma once

#include <QList>
#include <QString>

namespace quillora {

// The waveform of an audio file as `barCount` peak bars of its first channel,
// scaled so that the loudest bar is 1.0 (all zero for silence). A file of
// fewer frames than bars gives one bar per frame. Any failure (missing or
// unreadable file, no audio) gives an empty list. `barCount` is at least 1.
// Decodes in blocks (memory does not grow with the file); compressed audio,
// whose exact length only decoding tells, is read twice. Safe on any
// thread; touches no shared state but the trace.
QList<float> extractWaveform(const QString &path, int barCount);

} // namespace quillora
