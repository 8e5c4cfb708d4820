/*
 * Places a layout's items in rows that wrap at the available width. wrappingHStackFrames does the
 * placing from plain sizes. The layout gives it the size hints of its non-empty items through
 * itemSizes, for heightForWidth, sizeHint and setGeometry alike, so the height it reports for a
 * width is the one setGeometry then uses.
 */
#include "ui/WrappingHStack.h"

#include <QWidget>

namespace quillora {

WrappingFrames wrappingHStackFrames(const QList<QSize> &sizes, std::optional<int> width, int spacing)
{
    WrappingFrames out;
    int rowTop = 0;
    int rowHeight = 0;
    int x = 0;       // where the next item of the row starts
    bool rowEmpty = true;
    for (const QSize &size : sizes) {
        // The row's items, a spacing after each, and the new item.
        if (!rowEmpty && width && x + size.width() > *width) {
            rowTop += rowHeight + spacing;
            rowHeight = 0;
            x = 0;
            rowEmpty = true;
        }
        out.frames.append(QRect(QPoint(x, rowTop), size));
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
        rowEmpty = false;
    }
    // The last row's height ends it: no spacing follows the bottom row.
    out.height = sizes.isEmpty() ? 0 : rowTop + rowHeight;
    return out;
}

WrappingHStack::WrappingHStack(QWidget *parent, int spacing) : QLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrappingHStack::~WrappingHStack()
{
    // The layout owns its items, so each one taken is deleted here.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrappingHStack::addItem(QLayoutItem *item)
{
    items_.append(item);
}

int WrappingHStack::count() const
{
    return int(items_.size());
}

QLayoutItem *WrappingHStack::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem *WrappingHStack::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations WrappingHStack::expandingDirections() const
{
    return {};
}

bool WrappingHStack::hasHeightForWidth() const
{
    return true;
}

QList<QSize> WrappingHStack::itemSizes() const
{
    QList<QSize> sizes;
    sizes.reserve(items_.size());
    // Hidden items take no place and no spacing. setGeometry skips the same ones, so the frames
    // line up with the items it places.
    for (const QLayoutItem *item : items_)
        if (!item->isEmpty())
            sizes.append(item->sizeHint());
    return sizes;
}

int WrappingHStack::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return wrappingHStackFrames(itemSizes(), width - margins.left() - margins.right(), spacing_).height
           + margins.top() + margins.bottom();
}

QSize WrappingHStack::sizeHint() const
{
    // One row when nothing limits the width.
    const QMargins margins = contentsMargins();
    const WrappingFrames frames = wrappingHStackFrames(itemSizes(), std::nullopt, spacing_);
    int width = 0;
    for (const QRect &frame : frames.frames)
        width = std::max(width, frame.right() + 1);
    return QSize(width + margins.left() + margins.right(), frames.height + margins.top() + margins.bottom());
}

QSize WrappingHStack::minimumSize() const
{
    // As narrow as the widest item.
    const QMargins margins = contentsMargins();
    int width = 0;
    for (const QSize &size : itemSizes())
        width = std::max(width, size.width());
    // The height is only the margins; the real height for a width comes from heightForWidth.
    return QSize(width + margins.left() + margins.right(), margins.top() + margins.bottom());
}

void WrappingHStack::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const WrappingFrames frames = wrappingHStackFrames(itemSizes(), inner.width(), spacing_);
    qsizetype next = 0;
    for (QLayoutItem *item : std::as_const(items_)) {
        if (item->isEmpty())
            continue;
        item->setGeometry(frames.frames.at(next++).translated(inner.topLeft()));
    }
}

void WrappingHStack::setSpacing(int spacing)
{
    spacing_ = spacing;
    // invalidate drops the cached sizes so the next pass wraps with the new spacing.
    invalidate();
}

int WrappingHStack::spacing() const
{
    return spacing_;
}

} // namespace quillora
