#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QDrag;
class QMimeData;

namespace quillora {

// When a press in a drag source turns into a drag: after the pointer has
// moved 3 points from the press, once per press, and only when there are
// files to drag (an empty list lets a later movement ask again).
class FileDragGesture {
public:
    static constexpr double threshold = 3.0;

    void press(QPointF windowPosition);
    void release();
    // Whether this movement should ask for the files and start a drag.
    bool shouldStart(QPointF windowPosition) const;
    // A drag started: further movements of this press do nothing.
    void started() { dragHasStarted_ = true; }
    bool dragHasStarted() const { return dragHasStarted_; }

private:
    std::optional<QPointF> pressedAt_;
    bool dragHasStarted_ = false;
};

// Where the icons of `count` dragged files sit around the pointer: 32 by 32
// points each, the first with its lower-left corner 8 points left of and
// below the pointer, each next one 4 points further right and down, and from
// the fourth on all in the fourth place. One frame per file.
QList<QRectF> fileDragItemFrames(qsizetype count, QPointF pointer);

// The payload of a file drag: the files as URLs, nothing else.
QMimeData *makeFileDragMimeData(const QStringList &paths);

// Turns a region of a window into a drag source for files on disk: a press
// and a movement of 3 points start a drag that offers the files for copying
// only (modifier keys never change that). The files are asked for only when
// a drag starts, so the caller can prepare them late.
class MultiFileDragSourceView : public QWidget {
    Q_OBJECT

public:
    explicit MultiFileDragSourceView(std::function<QStringList()> fileURLs, QWidget *parent = nullptr);

    const FileDragGesture &gesture() const { return gesture_; }

    // Runs a prepared drag offering the given actions; QDrag::exec
    // (blocking) unless a test puts its own in place.
    using DragPerformer = std::function<void(QDrag *drag, Qt::DropActions offered)>;
    void setDragPerformer(DragPerformer performer) { performer_ = std::move(performer); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void startDrag(const QStringList &paths, QPointF pointer);

    std::function<QStringList()> fileURLs_;
    FileDragGesture gesture_;
    DragPerformer performer_;
};

} // namespace quillora
