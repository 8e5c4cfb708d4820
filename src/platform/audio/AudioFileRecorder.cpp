/*
 * Decides how AudioFileRecorder::create builds recorders: a factory installed through setFactory()
 * takes precedence, otherwise a PulseAudioFileRecorder is made with default Options.
 */
#include "platform/audio/AudioFileRecorder.h"

#include "platform/audio/PulseAudioFileRecorder.h"
#include "platform/ReplaceableFactory.h"

namespace quillora {

namespace {
ReplaceableFactory<Result<std::unique_ptr<AudioFileRecorder>, AudioFileError>(const QString &,
                                                                              const WAVFileSettings &)>
    recorderFactory;
} // namespace

Result<std::unique_ptr<AudioFileRecorder>, AudioFileError> AudioFileRecorder::create(const QString &path,
                                                                                   const WAVFileSettings &settings)
{
    // After setFactory(nullptr) this test fails, so the PulseAudio path is used again.
    if (const auto make = recorderFactory.get())
        return make(path, settings);
    return PulseAudioFileRecorder::create(path, settings, {});
}

void AudioFileRecorder::setFactory(Factory factory)
{
    recorderFactory.set(std::move(factory));
}

} // namespace quillora
