/*
 * Lets a widget start a drag of several files as file URLs. FileDragGesture records the press
 * point and reports once the pointer has moved at least its threshold. The view then asks
 * fileURLs_ for paths, marks the gesture started so one press starts at most one drag, and builds
 * a QDrag with a picture of stacked file icons. A performer_, when set, runs the drag in place of
 * QDrag::exec.
 */
#include "editor/MultiFileDragSourceView.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace quillora {

namespace {

// The edge of each icon's square, in logical pixels.
constexpr double iconSize = 32;

} // namespace

void FileDragGesture::press(QPointF windowPosition)
{
    pressedAt_ = windowPosition;
    // A new press clears the started flag, so it may start a fresh drag.
    dragHasStarted_ = false;
}

void FileDragGesture::release()
{
    pressedAt_.reset();
    dragHasStarted_ = false;
}

bool FileDragGesture::shouldStart(QPointF windowPosition) const
{
    // Without a press, or after this press already started a drag, the answer stays false until
    // the next press.
    if (dragHasStarted_ || !pressedAt_)
        return false;
    const QPointF moved = windowPosition - *pressedAt_;
    // The distance is Euclidean: a move of 3 across and 4 down counts as 5.
    return std::hypot(moved.x(), moved.y()) >= threshold;
}

QList<QRectF> fileDragItemFrames(qsizetype count, QPointF pointer)
{
    QList<QRectF> frames;
    // There are at most four stacking positions; icons past the fourth share its offset.
    const qsizetype stacked = std::min<qsizetype>(count, 4);
    for (qsizetype index = 0; index < count; ++index) {
        // Six files get offsets 0, 4, 8, 12, 12 and 12.
        const double offset = 4.0 * double(std::min(index, stacked - 1));
        // The lower-left corner 8 left of and 8 below the pointer (y grows
        // downwards), moved right and down by the offset.
        frames.append(QRectF(pointer.x() - 8 + offset, pointer.y() + 8 + offset - iconSize, iconSize, iconSize));
    }
    return frames;
}

QMimeData *makeFileDragMimeData(const QStringList &paths)
{
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    // The caller receives the new object; startDrag hands it to the QDrag.
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

MultiFileDragSourceView::MultiFileDragSourceView(std::function<QStringList()> fileURLs, QWidget *parent)
    : QWidget(parent), fileURLs_(std::move(fileURLs))
{
}

void MultiFileDragSourceView::mousePressEvent(QMouseEvent *event)
{
    // The scene position is the window coordinate the gesture measures movement in.
    gesture_.press(event->scenePosition());
    event->accept();
}

void MultiFileDragSourceView::mouseReleaseEvent(QMouseEvent *event)
{
    gesture_.release();
    event->accept();
}

void MultiFileDragSourceView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!gesture_.shouldStart(event->scenePosition()))
        return;
    // Paths are fetched only once the threshold is crossed. With no callback or no paths there is
    // no drag, and the gesture stays armed so a later move tries again.
    const QStringList paths = fileURLs_ ? fileURLs_() : QStringList();
    if (paths.isEmpty())
        return;
    // The gesture is marked before the drag starts, so moves arriving while the drag runs cannot
    // start another.
    gesture_.started();
    // The widget-local position anchors the icons and the hot spot.
    startDrag(paths, event->position());
}

void MultiFileDragSourceView::startDrag(const QStringList &paths, QPointF pointer)
{
    const QList<QRectF> frames = fileDragItemFrames(paths.size(), pointer);
    QRectF bounds;
    // Uniting with the default empty rect yields the frame itself, so bounds just covers all
    // frames.
    for (const QRectF &frame : frames)
        bounds = bounds.united(frame);

    // One picture of the icons as they lie around the pointer.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels, and the ratio lets painting use logical coordinates.
    QPixmap picture((bounds.size() * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        const QFileIconProvider icons;
        for (qsizetype index = 0; index < paths.size(); ++index) {
            // Frames are shifted so that the top-left of bounds becomes the pixmap's origin.
            const QRectF frame = frames.at(index).translated(-bounds.topLeft());
            icons.icon(QFileInfo(paths.at(index))).paint(&painter, frame.toAlignedRect());
        }
    }

    auto *drag = new QDrag(this);
    drag->setMimeData(makeFileDragMimeData(paths));
    drag->setPixmap(picture);
    // One file at pointer (100, 50) has frame (92, 26, 32, 32), giving hot spot (8, 24), so the
    // icons stay where they were laid out around the pointer.
    drag->setHotSpot((pointer - bounds.topLeft()).toPoint());
    // The QPointer reports whether the drag still exists once it has run.
    QPointer<QDrag> running(drag);
    // Copy only: modifier keys never turn the drag into a move or a link.
    const Qt::DropActions offered = Qt::CopyAction;
    // A set performer runs the drag in place of exec, with the same offered actions.
    if (performer_)
        performer_(drag, offered);
    else
        drag->exec(offered, Qt::CopyAction);
    // The drag is released only if it still exists after running.
    if (running)
        running->deleteLater();
}

} // namespace quillora
