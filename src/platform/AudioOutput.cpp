/*
 * Creates audio outputs, through a replaceable factory when one is set and otherwise as PulseAudio
 * outputs.
 */
#include "platform/AudioOutput.h"

#include "platform/PulseAudioOutput.h"
#include "platform/ReplaceableFactory.h"

namespace quillora {

namespace {
ReplaceableFactory<std::unique_ptr<AudioOutput>()> replacement;
} // namespace

std::unique_ptr<AudioOutput> AudioOutput::create()
{
    // A set factory replaces the PulseAudio default for every later create() call.
    if (const auto make = replacement.get())
        return make();
    return std::make_unique<PulseAudioOutput>();
}

void AudioOutput::setFactory(std::function<std::unique_ptr<AudioOutput>()> factory)
{
    replacement.set(std::move(factory));
}

} // namespace quillora
