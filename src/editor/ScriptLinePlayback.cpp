/*
 * Adapts the window's PlaybackController to the ScriptLinePlayback interface that a line row uses.
 * The factory wraps a given controller in a private subclass that forwards each query and command
 * to it. For the commands, it builds a PlaybackLine from the line id and the path. Five controller
 * signals are all relayed to the single changed() signal.
 */
#include "editor/ScriptLinePlayback.h"

#include "audio/PlaybackController.h"
#include <QPointer>

namespace quillora {

namespace {

class PlaybackControllerLinePlayback final : public ScriptLinePlayback {
public:
    PlaybackControllerLinePlayback(PlaybackController &controller, QObject *parent)
        : ScriptLinePlayback(parent), controller_(&controller)
    {
        // All five controller signals map to the same changed(), which carries no arguments.
        // Listeners therefore re-read every answer rather than learn which one moved, and this
        // includes each progress tick.
        const auto relay = [this] { emit changed(); };
        connect(&controller, &PlaybackController::currentlyPlayingLineIDChanged, this, relay);
        connect(&controller, &PlaybackController::currentAudioSourceChanged, this, relay);
        connect(&controller, &PlaybackController::isPlayingChanged, this, relay);
        connect(&controller, &PlaybackController::isPlayingSequenceChanged, this, relay);
        connect(&controller, &PlaybackController::playbackProgressChanged, this, relay);
    }

    // controller_ is a QPointer, which Qt nulls when the controller is destroyed. From then on,
    // each query answers false, or a progress of 0, instead of touching a dead object.
    bool isPlaying() const override { return controller_ && controller_->isPlaying(); }
    bool isPlayingSequence() const override { return controller_ && controller_->isPlayingSequence(); }
    double playbackProgress() const override { return controller_ ? controller_->playbackProgress() : 0; }
    bool isCurrentGenerated(const QUuid &lineId) const override
    {
        return controller_ && controller_->isCurrentGenerated(lineId);
    }
    bool isCurrentSourceRecording(const QUuid &lineId) const override
    {
        return controller_ && controller_->isCurrentSourceRecording(lineId);
    }
    bool isPlayingSourceRecording(const QUuid &lineId) const override
    {
        return controller_ && controller_->isPlayingSourceRecording(lineId);
    }
    // Like every command here, this one does nothing once the controller has been destroyed.
    void playLine(const QUuid &lineId, const QString &path) override
    {
        if (controller_)
            controller_->playLine(PlaybackLine{lineId, path});
    }
    void playSource(const QUuid &lineId, const QString &path) override
    {
        if (controller_)
            controller_->playSource(PlaybackLine{lineId, path});
    }
    void stop(bool resetPlayhead) override
    {
        if (controller_)
            controller_->stop(resetPlayhead);
    }
    void seek(const QUuid &lineId, const QString &path, double fraction) override
    {
        if (controller_)
            controller_->seek(PlaybackLine{lineId, path}, fraction);
    }

private:
    QPointer<PlaybackController> controller_;
};

} // namespace

std::unique_ptr<ScriptLinePlayback> makePlaybackControllerLinePlayback(PlaybackController *controller,
                                                                       QObject *parent)
{
    // A null controller gives a null pointer, not a wrapper that answers false.
    if (!controller)
        return nullptr;
    return std::make_unique<PlaybackControllerLinePlayback>(*controller, parent);
}

} // namespace quillora
