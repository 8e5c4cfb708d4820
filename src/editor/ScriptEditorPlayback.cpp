#include "editor/ScriptEditorPlayback.h"

namespace quillora {

#ifdef QUILLORA_HAS_PLAYBACK_CONTROLLER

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

#else

bool PlaybackControllerPlayback::isPlaying() const
{
    return false;
}

bool PlaybackControllerPlayback::isPlayingSequence() const
{
    return false;
}

void PlaybackControllerPlayback::stop(bool) {}
void PlaybackControllerPlayback::playLine(const PlaybackLine &) {}
void PlaybackControllerPlayback::playAll(const QList<PlaybackLine> &) {}

#endif

} // namespace quillora
