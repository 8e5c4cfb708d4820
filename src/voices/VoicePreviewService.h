#pragma once

#include "platform/system/Background.h"
#include "platform/Result.h"

#include <QString>

#include <functional>

namespace quillora {

// What the chooser shows of the preview that is sounding.
struct PreviewPlaybackInfo {
    int sampleRateHz = 0;
    QString voiceName;

    friend bool operator==(const PreviewPlaybackInfo &, const PreviewPlaybackInfo &) = default;
};

// A preview that did not start: generation, loading, routing or playback
// failed, or the request was cancelled while it waited.
class VoicePreviewError {
public:
    static VoicePreviewError cancelled() { return VoicePreviewError(true, {}); }
    static VoicePreviewError failed(QString description) { return VoicePreviewError(false, std::move(description)); }

    bool isCancellation() const { return cancelled_; }
    // The user-facing text of the failure (the service's or the player's own).
    QString description() const;

private:
    VoicePreviewError(bool cancelled, QString description)
        : cancelled_(cancelled), description_(std::move(description))
    {
    }
    bool cancelled_;
    QString description_;
};

// Speaks a fixed sentence in a voice and plays it, one preview at a time:
// what the voice chooser's model needs of the preview player. GUI thread.
class VoicePreviewService {
public:
    using PlayResult = Result<PreviewPlaybackInfo, VoicePreviewError>;

    virtual ~VoicePreviewService() = default;

    // Silences the current preview (its completion is dropped) and starts
    // the voice's preview. `started` runs later on the GUI thread, never
    // inside the call: with the playback info once the preview sounds, or
    // with the failure; a request whose `cancellation` was cancelled while
    // it waited for its audio ends with a cancelled error, and its audio is
    // neither kept nor played. `onCompletion` runs later on the GUI thread,
    // once, if and only if this preview then plays to its natural end.
    // Destroying the service drops every pending callback.
    virtual void play(const QString &voiceID, const QString &voiceName, const CancellationToken &cancellation,
                      std::function<void()> onCompletion, std::function<void(PlayResult)> started) = 0;
    // Silences the current preview; its completion is dropped, never called.
    virtual void stop() = 0;
    // The sounding preview's position, 0 to 1; 0 when nothing is loaded.
    virtual double currentProgress() const = 0;
    // Forgets every kept preview; one that sounds goes on.
    virtual void clearCache() = 0;
};

} // namespace quillora
