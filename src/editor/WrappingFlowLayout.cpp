/*
 * Lays its items out in rows that wrap at the available width, keeping each item at its own size
 * hint. computeRows decides which item goes in which row and heightOfRows how tall those rows are.
 * heightForWidth, sizeHint and setGeometry all call these two with the same gap, so the height Qt
 * reserves for a width matches the rows setGeometry places. Hidden items count as 0×0 through
 * idealSizes. The layout owns its items and deletes the ones still in it when it is destroyed.
 */
#include "editor/WrappingFlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillora {

WrappingFlowLayout::WrappingFlowLayout(double spacing, QWidget *parent) : QLayout(parent), gap_(spacing)
{
    // Zero margins by default, so only gap_ separates items; gap_ is a double of its own, not
    // QLayout's int spacing.
    setContentsMargins(0, 0, 0, 0);
}

WrappingFlowLayout::~WrappingFlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop; every item still held is
    // deleted here.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

// x is where the next item would start: the widths so far plus one gap after each.
QList<QList<qsizetype>> WrappingFlowLayout::computeRows(const QList<QSize> &idealSizes, std::optional<double> width,
                                                         double spacing)
{
    // Without a width the limit is infinite, so no test below ever fails and all items share the
    // first row.
    const double available = width.value_or(INFINITY);
    QList<QList<qsizetype>> rows(1);
    double x = 0;
    for (qsizetype index = 0; index < idealSizes.size(); ++index) {
        const double w = idealSizes[index].width();
        // With width 100 and spacing 10, items 45 and 45 share a row (55 + 45 = 100 is not over)
        // and a third of 10 starts a new one (110 + 10 > 100). A zero or negative width puts each
        // item in a row of its own, because only an empty row accepts an item that does not fit.
        if (x + w > available && !rows.last().isEmpty()) {
            rows.append(QList<qsizetype>());
            x = 0;
        }
        rows.last().append(index);
        x += w + spacing;
    }
    return rows;
}

double WrappingFlowLayout::heightOfRows(const QList<QList<qsizetype>> &rows, const QList<QSize> &idealSizes,
                                        double spacing)
{
    double height = 0;
    for (const QList<qsizetype> &row : rows) {
        int rowHeight = 0;
        for (qsizetype index : row)
            rowHeight = std::max(rowHeight, idealSizes[index].height());
        height += rowHeight;
    }
    // Gaps only go between rows, so a single row (even the empty one from no items) adds none;
    // clamping at 0 also covers an empty rows list.
    return height + spacing * double(std::max<qsizetype>(rows.size() - 1, 0));
}

void WrappingFlowLayout::addItem(QLayoutItem *item)
{
    items_.append(item);
}

QLayoutItem *WrappingFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem *WrappingFlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// An item that reports isEmpty (such as a hidden widget) takes no width or height here, but
// computeRows still adds a gap after it.
QList<QSize> WrappingFlowLayout::idealSizes() const
{
    QList<QSize> sizes;
    sizes.reserve(items_.size());
    for (QLayoutItem *item : items_)
        sizes.append(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

int WrappingFlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const QList<QSize> sizes = idealSizes();
    // Rows wrap within the width minus the side margins; the top and bottom margins are added to
    // the rounded-up height.
    const double inner = double(width - margins.left() - margins.right());
    const double height = heightOfRows(computeRows(sizes, inner, gap_), sizes, gap_);
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize WrappingFlowLayout::sizeHint() const
{
    // Unlimited width: everything in one row.
    const QMargins margins = contentsMargins();
    const QList<QSize> sizes = idealSizes();
    const QList<QList<qsizetype>> rows = computeRows(sizes, std::nullopt, gap_);
    double width = 0;
    // With no width limit computeRows returns a single row, so the first row holds every item and
    // sets the preferred width.
    for (qsizetype index : rows.first())
        width += sizes[index].width();
    width += gap_ * double(std::max<qsizetype>(rows.first().size() - 1, 0));
    return QSize(int(std::ceil(width)) + margins.left() + margins.right(),
                 int(std::ceil(heightOfRows(rows, sizes, gap_))) + margins.top() + margins.bottom());
}

QSize WrappingFlowLayout::minimumSize() const
{
    // As narrow as its widest item; the height follows heightForWidth.
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (const QSize &size : idealSizes())
        widest = std::max(widest, size.width());
    // The height is left at 0 because hasHeightForWidth makes Qt ask heightForWidth for the height
    // at the width it actually gives.
    return QSize(widest + margins.left() + margins.right(), 0);
}

void WrappingFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QSize> sizes = idealSizes();
    // These are the same rows heightForWidth computed for this width, so the rows placed here fill
    // the height reserved for them.
    const QList<QList<qsizetype>> rows = computeRows(sizes, double(inner.width()), gap_);
    double y = inner.top();
    for (const QList<qsizetype> &row : rows) {
        int rowHeight = 0;
        for (qsizetype index : row)
            rowHeight = std::max(rowHeight, sizes[index].height());
        // x and y stay doubles and are rounded per item, so a fractional gap does not add up
        // rounding error along a row.
        double x = inner.left();
        for (qsizetype index : row) {
            // Every item at its ideal size, top-aligned in its row (a wide
            // one may reach beyond the right edge).
            items_[index]->setGeometry(QRect(QPoint(int(std::lround(x)), int(std::lround(y))), sizes[index]));
            x += sizes[index].width() + gap_;
        }
        y += rowHeight + gap_;
    }
}

} // namespace quillora
