// The row's audio strips: the DIRECTION and GENERATED waveforms with their
// track and playhead, playing and seeking the line's audio, following the
// playback's ticks, and the GENERATED strip's drag-out of the audio as
// files.

#include "editor/ScriptLineView.h"

#include "document/ProjectController.h"
#include "editor/ScriptLineViewParts.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace quillora {

using namespace ScriptLineViewParts;

namespace ScriptLineViewParts {

// ---- RowWaveform

void RowWaveform::setTrack(const QColor &colour, std::optional<double> playhead)
{
    if (colour == track_ && playhead == playhead_)
        return;
    if (colour != track_) {
        track_ = colour;
        playhead_ = playhead;
        update();
        return;
    }
    // A playing take moves only its playhead.
    if (playhead_)
        update(playheadRect(*playhead_).toAlignedRect());
    playhead_ = playhead;
    if (playhead_)
        update(playheadRect(*playhead_).toAlignedRect());
}

void RowWaveform::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(track_, 0.15));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    WaveformBarsView::paintEvent(event);
    if (playhead_) {
        QPainter painter(this);
        painter.fillRect(playheadRect(*playhead_), track_);
    }
}

void RowWaveform::mousePressEvent(QMouseEvent *event)
{
    if (onSeek && event->button() == Qt::LeftButton) {
        onSeek(event->position().x(), width());
        event->accept();
        return;
    }
    WaveformBarsView::mousePressEvent(event);
}

void RowWaveform::mouseMoveEvent(QMouseEvent *event)
{
    if (onSeek && (event->buttons() & Qt::LeftButton)) {
        onSeek(event->position().x(), width());
        event->accept();
        return;
    }
    WaveformBarsView::mouseMoveEvent(event);
}

QRectF RowWaveform::playheadRect(double playhead) const
{
    return QRectF(width() * std::clamp(playhead, 0.0, 1.0), 0, 1.5, height());
}

// ---- DragHandle

void DragHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(colour, 0.12));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    drawSymbol(painter, QRectF(rect()), QStringLiteral("hand.raised.fill"), 12 * scale, colour);
}

} // namespace ScriptLineViewParts

// ---- Playback and drag-out

void ScriptLineView::followPlayback()
{
    if (!playback_)
        return;
    // Progress ticks come every few hundredths of a second: only the rows
    // whose audio is or was current redraw, and every row when Play All
    // starts or ends (Regenerate follows it).
    connect(playback_, &ScriptLinePlayback::changed, this, [this] {
        const bool current = playback_->isCurrentGenerated(lineId_) || playback_->isCurrentSourceRecording(lineId_);
        if (current || playbackWasCurrent_ || playback_->isPlayingSequence() != sequenceWasPlaying_)
            scheduleRefresh();
    });
}

void ScriptLineView::toggleDirectionPlayback()
{
    if (!store_ || !playback_ || !state_.showsDirectionStrip)
        return;
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const std::optional<QString> url = found ? store_->directionAudioURL(*found) : std::nullopt;
    if (!url)
        return;
    if (playback_->isPlayingSourceRecording(lineId_))
        playback_->stop(true);
    else
        playback_->playSource(lineId_, *url);
}

void ScriptLineView::toggleGeneratedPlayback()
{
    if (!store_ || !playback_)
        return;
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const std::optional<QString> url = found ? store_->generatedAudioURL(*found) : std::nullopt;
    if (!url)
        return;
    if (playback_->isCurrentGenerated(lineId_) && playback_->isPlaying())
        playback_->stop(true);
    else
        playback_->playLine(lineId_, *url);
}

void ScriptLineView::seekGenerated(double x, double width)
{
    if (!store_ || !playback_ || width <= 0)
        return;
    const double fraction = std::max(0.0, std::min(1.0, x / width));
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const std::optional<QString> url = found ? store_->generatedAudioURL(*found) : std::nullopt;
    if (!url)
        return;
    playback_->seek(lineId_, *url, fraction);
}

QStringList ScriptLineView::makeDragExportFiles()
{
    if (!store_)
        return {};
    const std::optional<ProjectLine> found = store_->line(lineId_);
    const ProjectLine &line = found ? *found : placeholderLine();
    const auto extensionOf = [](const QString &path) {
        const QString suffix = QFileInfo(path).suffix();
        return suffix.isEmpty() ? QStringLiteral("wav") : suffix;
    };

    if (store_->selectedLineIds().contains(lineId_)) {
        QList<ProjectLine> selected;
        QStringList inputs;
        for (const ProjectLine &candidate : store_->scriptLines()) {
            if (!store_->selectedLineIds().contains(candidate.lineId()))
                continue;
            selected.append(candidate);
            if (const std::optional<QString> url = store_->generatedAudioURL(candidate))
                inputs.append(*url);
        }
        if (inputs.size() >= 2) {
            std::optional<QString> joined = store_->dragURLs(inputs);
            // A join made for this drag alone moves into the drag folder.
            bool madeForThisDrag = false;
            if (!joined) {
                if (auto made = ProjectController::concatenateAudio(inputs, true)) {
                    joined = *made;
                    madeForThisDrag = true;
                }
            }
            if (joined) {
                // A joined file that cannot be handed over drags nothing: one
                // line in place of the selection would pass for all of it.
                const QString base = store_->clipNameForLines(selected);
                return ProjectController::copyIntoDragFolder(
                    {{*joined, base + QLatin1Char('.') + extensionOf(*joined), madeForThisDrag}});
            }
        }
    }
    const std::optional<QString> own = found ? store_->generatedAudioURL(line) : std::nullopt;
    if (!own)
        return {};
    return ProjectController::copyIntoDragFolder(
        {{*own, store_->clipName(line) + QLatin1Char('.') + extensionOf(*own)}});
}

} // namespace quillora
