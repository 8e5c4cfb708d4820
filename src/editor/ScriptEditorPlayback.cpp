/*
 * Adapts the window's PlaybackController to the editor's playback interface: each query and
 * command forwards straight to the controller, and its two playing-state signals become one
 * changed() signal.
 */
#include "editor/ScriptEditorPlayback.h"

namespace quillora {

PlaybackControllerPlayback::PlaybackControllerPlayback(PlaybackController &controller) : controller_(controller)
{
    // One relay serves both signals, so listeners reread isPlaying and isPlayingSequence rather
    // than learning which one moved.
    const auto relay = [this] { emit changed(); };
    connect(&controller, &PlaybackController::isPlayingChanged, this, relay);
    connect(&controller, &PlaybackController::isPlayingSequenceChanged, this, relay);
}

bool PlaybackControllerPlayback::isPlaying() const
{
    return controller_.isPlaying();
}

bool PlaybackControllerPlayback::isPlayingSequence() const
{
    return controller_.isPlayingSequence();
}

void PlaybackControllerPlayback::stop(bool resetPlayhead)
{
    controller_.stop(resetPlayhead);
}

void PlaybackControllerPlayback::playLine(const PlaybackLine &line)
{
    controller_.playLine(line);
}

void PlaybackControllerPlayback::playAll(const QList<PlaybackLine> &lines)
{
    controller_.playAll(lines);
}

} // namespace quillora
