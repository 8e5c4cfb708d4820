/*
 * Computes where the rows of a virtualised list of lines lie. setLines rebuilds the rows and
 * reuses heights cached in known_ per line id, each tagged with the text, width and scale it was
 * measured for; rows without a valid entry are estimated from the mean of the measured rows.
 * measure, measureRange, measureSome and setMeasuredHeight all replace heights through
 * applyHeight, which keeps the running sum and counts consistent. Row tops are a prefix sum that
 * updateTops rebuilds lazily after a height changes, and rowTop and rowAt read them.
 */
#include "editor/LineListLayout.h"

#include <QElapsedTimer>

#include <algorithm>

namespace quillora {

namespace {
// What a row is given before anything was measured at this width.
constexpr int firstGuess = 60;
} // namespace

LineListLayout::LineListLayout(HeightFunction height) : height_(std::move(height)) {}

void LineListLayout::setHeightFunction(HeightFunction height)
{
    height_ = std::move(height);
    known_.clear();
    // known_ was just emptied, so rebuilding from the current lines turns every row back into an
    // estimate.
    setLines(QList<ProjectLine>(lines_));
}

void LineListLayout::setLines(const QList<ProjectLine> &lines)
{
    lines_ = lines;
    // Every row is reset, and rows_ stays index-aligned with lines_.
    rows_.assign(std::size_t(lines.size()), Row{});
    indexes_.clear();
    indexes_.reserve(lines.size());
    measuredSum_ = 0;
    measuredCount_ = 0;
    estimatedCount_ = 0;
    // Rows whose height is known for their text first, so that the others
    // are estimated from them.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ProjectLine &line = lines.at(i);
        Row &row = rows_[std::size_t(i)];
        row.id = line.lineId();
        indexes_.insert(row.id, i);
        const auto known = known_.constFind(row.id);
        // A cache entry still valid for the text, width and scale counts toward the mean used for
        // estimates.
        if (known != known_.cend() && knownFor(*known, line)) {
            row.height = known->height;
            row.measured = true;
            measuredSum_ += row.height;
            ++measuredCount_;
        } else if (known != known_.cend()) {
            row.height = known->height; // the old height is the best guess
        } else {
            // -1 marks a row with no guess yet; the second pass fills it once the mean is known.
            row.height = -1;
        }
    }
    // The mean is taken after the first pass so that it covers every measured row: heights 50 and
    // 70 give 60 to the rest.
    const int guess = estimatedHeight();
    for (Row &row : rows_) {
        if (row.measured)
            continue;
        // This counts every unmeasured row, including those that kept an old height.
        ++estimatedCount_;
        if (row.height < 0)
            row.height = guess;
    }
    topsDirty_ = true;
}

void LineListLayout::setWidth(int width)
{
    if (width == width_)
        return;
    width_ = width;
    // No cache entry matches the new width, so every row becomes an estimate that keeps its old
    // height.
    setLines(QList<ProjectLine>(lines_));
}

void LineListLayout::setScale(double uiScale)
{
    if (uiScale == scale_)
        return;
    scale_ = uiScale;
    setLines(QList<ProjectLine>(lines_));
}

void LineListLayout::invalidateHeights()
{
    known_.clear();
    setLines(QList<ProjectLine>(lines_));
}

void LineListLayout::setFooterHeight(int height)
{
    // Tops are not marked dirty because the footer height only enters contentHeight.
    footerHeight_ = height;
}

std::optional<qsizetype> LineListLayout::indexOf(const QUuid &lineId) const
{
    const auto found = indexes_.constFind(lineId);
    if (found == indexes_.cend())
        return std::nullopt;
    return *found;
}

bool LineListLayout::knownFor(const Known &known, const ProjectLine &line) const
{
    return known.width == width_ && known.scale == scale_ && known.text == line.text();
}

int LineListLayout::estimatedHeight() const
{
    // Integer division truncates: measured heights 50, 50 and 51 give 151 / 3 = 50.
    return measuredCount_ > 0 ? int(measuredSum_ / measuredCount_) : firstGuess;
}

bool LineListLayout::applyHeight(qsizetype index, int height)
{
    Row &row = rows_[std::size_t(index)];
    // The change is judged against the previous height, whether that height was an estimate or a
    // measurement.
    const bool changed = row.height != height;
    if (row.measured) {
        // For a row measured before, only the difference enters the sum: a change from 50 to 64
        // adds 14.
        measuredSum_ += height - row.height;
    } else {
        row.measured = true;
        // A first measurement moves the row from the estimated count to the measured count.
        --estimatedCount_;
        measuredSum_ += height;
        ++measuredCount_;
    }
    row.height = height;
    // A measurement equal to the guess leaves the tops as they are.
    if (changed)
        topsDirty_ = true;
    return changed;
}

bool LineListLayout::measure(qsizetype index)
{
    if (index < 0 || index >= count())
        return false;
    const ProjectLine &line = lines_.at(index);
    const auto known = known_.constFind(line.lineId());
    if (known != known_.cend() && knownFor(*known, line))
        return rows_[std::size_t(index)].measured ? false : applyHeight(index, known->height);
    // Without a height function, every row measures as firstGuess.
    const int height = height_ ? height_(line, width_, scale_) : firstGuess;
    ++measurements_;
    // The text is stored with the height so that a later edit of the line invalidates the entry.
    known_.insert(line.lineId(), Known{line.text(), width_, scale_, height});
    return applyHeight(index, height);
}

bool LineListLayout::measureRange(qsizetype first, qsizetype last)
{
    bool changed = false;
    // first is raised to 0 and last is capped at count() - 1; nothing runs when first > last.
    for (qsizetype i = std::max<qsizetype>(0, first); i <= last && i < count(); ++i)
        changed |= measure(i);
    return changed;
}

namespace {

// Visits the rows of [0, count) around `near` by distance, after before
// before (near, near + 1, near - 1, near + 2, ...), none further than
// `reach`, while `visit(row)` answers true.
template <typename Visit>
void visitOutward(qsizetype count, qsizetype near, qsizetype reach, Visit &&visit)
{
    if (count <= 0)
        return;
    // near is clamped into the list: with count 10 and near 15, the start is 9.
    const qsizetype start = std::clamp<qsizetype>(near, 0, count - 1);
    // furthest is the largest distance that still reaches a row on some side, capped by reach:
    // with count 10 and start 2 it is max(2, 7) = 7.
    const qsizetype furthest = std::min(reach, std::max(start, count - 1 - start));
    if (!visit(start))
        return;
    for (qsizetype distance = 1; distance <= furthest; ++distance) {
        if (start + distance < count && !visit(start + distance))
            return;
        if (start - distance >= 0 && !visit(start - distance))
            return;
    }
}

} // namespace

bool LineListLayout::measureSome(std::chrono::nanoseconds budget, qsizetype near, qsizetype reach)
{
    // With nothing estimated, it returns before starting the timer.
    if (estimatedCount_ == 0 || rows_.empty())
        return false;
    QElapsedTimer timer;
    timer.start();
    bool changed = false;
    visitOutward(count(), near, reach, [&](qsizetype row) {
        // Measured rows are skipped without spending or checking the budget.
        if (rows_[std::size_t(row)].measured)
            return true;
        changed |= measure(row);
        // The budget is checked after each measurement, so even a zero budget measures one row;
        // the walk also stops once no estimate remains.
        return estimatedCount_ > 0 && std::chrono::nanoseconds(timer.nsecsElapsed()) < budget;
    });
    return changed;
}

bool LineListLayout::hasEstimatedRowsNear(qsizetype near, qsizetype reach) const
{
    if (estimatedCount_ == 0)
        return false;
    bool found = false;
    visitOutward(count(), near, reach, [&](qsizetype row) {
        // The walk stops at the first estimated row it meets.
        found = !rows_[std::size_t(row)].measured;
        return !found;
    });
    return found;
}

bool LineListLayout::setMeasuredHeight(const QUuid &lineId, int height)
{
    const std::optional<qsizetype> index = indexOf(lineId);
    if (!index)
        return false;
    // The height is stored under the current text, width and scale, so a later setLines keeps it
    // as measured.
    known_.insert(lineId, Known{lines_.at(*index).text(), width_, scale_, height});
    return applyHeight(*index, height);
}

void LineListLayout::updateTops() const
{
    // A size mismatch also forces a rebuild, as on the first call or after the rows changed.
    if (!topsDirty_ && tops_.size() == rows_.size() + 1)
        return;
    tops_.resize(rows_.size() + 1);
    int y = topPadding;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        tops_[i] = y;
        // Row heights 40 and 60 give tops 16 and 68 and a footer top of 140.
        y += rows_[i].height + rowSpacing;
    }
    tops_[rows_.size()] = y;
    topsDirty_ = false;
}

int LineListLayout::rowTop(qsizetype row) const
{
    updateTops();
    // The row is clamped into [0, count], so a negative row gives the first top and a row past the
    // end gives the footer's top.
    return tops_.at(std::size_t(std::clamp<qsizetype>(row, 0, count())));
}

int LineListLayout::contentHeight() const
{
    // footerTop already includes the spacing after the last row.
    return footerTop() + footerHeight_ + bottomPadding;
}

std::optional<qsizetype> LineListLayout::rowAt(int y) const
{
    if (rows_.empty())
        return std::nullopt;
    updateTops();
    // The search covers row tops only, leaving out the footer entry, so any y past the end lands
    // on the last row.
    const auto end = tops_.begin() + qsizetype(rows_.size());
    const auto after = std::upper_bound(tops_.begin(), end, y);
    // A y above the first top, inside topPadding, counts as row 0.
    if (after == tops_.begin())
        return 0;
    // With tops 16 and 68, y = 60 finds 68, giving row 0: the gap belongs to the row above.
    return qsizetype(after - tops_.begin()) - 1;
}

} // namespace quillora
