#pragma once

#include "audio/PlaybackController.h"

#include <QList>
#include <QObject>

namespace quillora {

// What the script editor asks of its window's playback: whether something
// plays (and whether that is a Play All sequence), stopping, and playing one
// line or the selected lines in turn. changed() fires whenever whether
// something plays, or whether it is a sequence, may have changed, however
// that came about (a key, a button, a row, the sequence's own end). The
// window's PlaybackController answers through PlaybackControllerPlayback;
// the editor's tests use a recording stand-in, so its keys are tested
// without a sound server.
class ScriptEditorPlayback : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isPlaying() const = 0;
    virtual bool isPlayingSequence() const = 0;
    virtual void stop(bool resetPlayhead) = 0;
    virtual void playLine(const PlaybackLine &line) = 0;
    virtual void playAll(const QList<PlaybackLine> &lines) = 0;

signals:
    void changed();
};

// Nothing plays: for an editor shown without a window's playback (the
// screenshot tour, the benchmarks).
class SilentEditorPlayback final : public ScriptEditorPlayback {
public:
    bool isPlaying() const override { return false; }
    bool isPlayingSequence() const override { return false; }
    void stop(bool) override {}
    void playLine(const PlaybackLine &) override {}
    void playAll(const QList<PlaybackLine> &) override {}
};

// The window's playback controller as the editor sees it.
class PlaybackControllerPlayback final : public ScriptEditorPlayback {
public:
    explicit PlaybackControllerPlayback(PlaybackController &controller);

    bool isPlaying() const override;
    bool isPlayingSequence() const override;
    void stop(bool resetPlayhead) override;
    void playLine(const PlaybackLine &line) override;
    void playAll(const QList<PlaybackLine> &lines) override;

private:
    PlaybackController &controller_;
};

} // namespace quillora
