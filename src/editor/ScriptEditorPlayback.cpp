#include "editor/ScriptEditorPlayback.h"

namespace quillora {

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
