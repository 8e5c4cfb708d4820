/*
 * Creates audio file recorders, through a replaceable factory when one is set and otherwise with
 * the PulseAudio recorder.
 */
#include "platform/AudioFileRecorder.h"

#include "platform/PulseAudioFileRecorder.h"
#include "platform/ReplaceableFactory.h"

namespace quillora {

namespace {
// The replacement has the same shape as create: it takes a path and WAV settings, and answers a
// recorder or an error.
ReplaceableFactory<Result<std::unique_ptr<AudioFileRecorder>, AudioFileError>(const QString &,
                                                                              const WAVFileSettings &)>
    replacement;
} // namespace

Result<std::unique_ptr<AudioFileRecorder>, AudioFileError> AudioFileRecorder::create(const QString &path,
                                                                                   const WAVFileSettings &settings)
{
    // A set factory takes over completely, including its errors; PulseAudio is used only when
    // get() yields nothing callable.
    if (const auto make = replacement.get())
        return make(path, settings);
    return PulseAudioFileRecorder::create(path, settings, {});
}

void AudioFileRecorder::setFactory(Factory factory)
{
    replacement.set(std::move(factory));
}

} // namespace quillora
