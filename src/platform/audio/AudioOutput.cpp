/*
 * Builds AudioOutput engines: a factory installed by setFactory() takes over when set, otherwise
 * create() returns a new PulseAudioOutput.
 */
#include "platform/audio/AudioOutput.h"

#include "platform/audio/PulseAudioOutput.h"
#include "platform/ReplaceableFactory.h"

namespace quillora {

namespace {
ReplaceableFactory<std::unique_ptr<AudioOutput>()> outputFactory;
} // namespace

std::unique_ptr<AudioOutput> AudioOutput::create()
{
    // Each call makes a separate engine; nothing is shared or cached.
    if (const auto make = outputFactory.get())
        return make();
    return std::make_unique<PulseAudioOutput>();
}

void AudioOutput::setFactory(std::function<std::unique_ptr<AudioOutput>()> factory)
{
    outputFactory.set(std::move(factory));
}

} // namespace quillora
