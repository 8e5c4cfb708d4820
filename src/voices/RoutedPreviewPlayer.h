/*
 * Adapts the routed audio player to PreviewPlayer by forwarding every call and turning its errors
 * into their descriptions. factory() gives the preview service a fresh instance for each player it
 * makes.
 */
#pragma once

#include "audio/RoutedAudioPlayer.h"
#include "voices/ElevenLabsVoicePreviewService.h"

#include <memory>

namespace quillora {

// Voice previews play through the same routed player as takes, so they
// follow the chosen output device and its fallback to the default.
class RoutedPreviewPlayer final : public PreviewPlayer {
public:
    void setCompletionHandler(std::function<void()> handler) override
    {
        player_.setCompletionHandler(std::move(handler));
    }
    Outcome<QString> load(const QString &path) override { return described(player_.load(path)); }
    Outcome<QString> setOutputDeviceID(std::optional<AudioDeviceID> device) override
    {
        return described(player_.setOutputDeviceID(device));
    }
    Outcome<QString> play() override { return described(player_.play()); }
    void stop() override { player_.stop(); }
    double currentTime() const override { return player_.currentTime(); }
    // When no file is loaded the length reads as 0, which currentProgress turns into no progress.
    double duration() const override { return player_.audioFile() ? player_.audioFile()->duration() : 0; }

    static ElevenLabsVoicePreviewService::MakePlayer factory()
    {
        return [] { return std::make_unique<RoutedPreviewPlayer>(); };
    }

private:
    // Works for any error type that has description(); success maps to an empty Outcome.
    template<typename Error>
    static Outcome<QString> described(const Outcome<Error> &outcome)
    {
        if (!outcome)
            return failure(outcome.error().description());
        return {};
    }

    RoutedAudioPlayer player_;
};

} // namespace quillora
