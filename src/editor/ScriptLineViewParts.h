// What the files of ScriptLineView share and nothing else uses: the line a
// row shows when its own is gone, the inputs read from the document, the
// editor's measured height, the painting helpers and the strips' waveform
// and drag-out views.

#pragma once

#include "editor/MultiFileDragSourceView.h"
#include "editor/ScriptLineRowState.h"
#include "editor/WaveformBarsView.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace quillora {

class ProjectController;

namespace ScriptLineViewParts {

// The line a row shows when its line is gone: empty, no voice, no audio.
const ProjectLine &placeholderLine();

// Whether rows show the tag-aware editor: the opt-in is on and the
// classifier is available.
bool isTagAwareEditorActive();

// What the row shows of a line that does not depend on playback or the
// row's recorder: all the height depends on. A row follows its line's
// runtime state; measuring a line follows nothing.
ScriptLineRowInputs documentInputs(ProjectController &store, const ProjectLine &line, bool exists, bool follow);

// The text height of a line's editor at a text width.
int editorTextHeight(ProjectController &store, const QString &text, bool tagAware, double scale, int width);

QColor withAlpha(QColor colour, double alpha);
void drawSymbol(QPainter &painter, const QRectF &box, const QString &symbol, double points, const QColor &colour);

// A waveform with the strip's track behind the bars and the playhead over
// them; presses and drags seek when a handler is set.
class RowWaveform : public WaveformBarsView {
public:
    using WaveformBarsView::WaveformBarsView;

    void setTrack(const QColor &colour, std::optional<double> playhead);
    std::function<void(double x, double width)> onSeek;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRectF playheadRect(double playhead) const;

    QColor track_;
    std::optional<double> playhead_;
};

// The GENERATED strip's handle: drags the line's audio out as a file.
class DragHandle : public MultiFileDragSourceView {
public:
    using MultiFileDragSourceView::MultiFileDragSourceView;
    QColor colour;
    double scale = 1.0;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace ScriptLineViewParts

} // namespace quillora
