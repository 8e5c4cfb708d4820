#pragma once

#include <QString>

#include <optional>

namespace quillora {

// The samples a WAV file holds, as its header tells them.
struct WAVLength {
    qint64 frames = 0;
    int sampleRate = 0;

    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0; }
};

// Makes the header of a linear-PCM WAV file whose writer stopped part way (a
// crash, a kill) tell the samples that are on disk: a writer updates its
// header only now and then, so samples written since are there but unclaimed,
// and a header written before samples reached the disk claims too many. The
// data chunk's size becomes the whole frames from its start to the end of the
// file, the RIFF size follows (counting a pad byte only where the file has
// one), and the header is flushed to disk before this answers. A file whose
// data chunk it holds whole and whose RIFF size ends with the file, whatever
// lies between them, was finished and is left as it is; so is the data chunk
// of one whose data chunk is followed by nothing, its pad byte or chunks that
// end with the file (a LIST), where only a RIFF size that does not end with
// the file is set right. None for
// anything else (no such WAV file, a link, compressed audio) and when the
// header could not be written.
std::optional<WAVLength> repairWAVLength(const QString &path);

} // namespace quillora
