#pragma once

#include "model/ProjectLine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace quillora {

// Where the rows of the script editor's line list lie, without any widget:
// the list realises only the rows near its viewport and asks this where
// each one goes.
//
// A row's height comes from the row's height function (a pure function of
// the line, the width and the UI scale) and is kept per line id; it is
// measured again only when the line's text, the width or the scale changed.
// Rows not measured yet stand in with an estimate (the mean of the measured
// rows), so a long list opens without measuring every row; the list measures
// the rows around its viewport a few at a time while idle, and those far
// from it when the viewport comes near. A realised row that turns out taller
// or shorter (its line gained audio, say) corrects its entry.
class LineListLayout {
public:
    // The fixed spacing of the list (points, not scaled).
    static constexpr int topPadding = 16;
    static constexpr int bottomPadding = 16;
    static constexpr int rowSpacing = 12;

    using HeightFunction = std::function<int(const ProjectLine &line, int width, double uiScale)>;

    explicit LineListLayout(HeightFunction height = {});

    void setHeightFunction(HeightFunction height);
    // The lines shown, in order. Known heights stay with their lines.
    void setLines(const QList<ProjectLine> &lines);
    const QList<ProjectLine> &lines() const { return lines_; }
    // The rows' width and the UI scale: a change makes every height an
    // estimate until measured again.
    void setWidth(int width);
    int width() const { return width_; }
    void setScale(double uiScale);
    // Forgets every measured height (what a row shows changed for all).
    void invalidateHeights();
    double scale() const { return scale_; }
    // What follows the rows (the "Add line" button), after one row spacing.
    void setFooterHeight(int height);

    qsizetype count() const { return qsizetype(rows_.size()); }
    QUuid lineId(qsizetype row) const { return rows_.at(std::size_t(row)).id; }
    std::optional<qsizetype> indexOf(const QUuid &lineId) const;

    int rowHeight(qsizetype row) const { return rows_.at(std::size_t(row)).height; }
    bool isMeasured(qsizetype row) const { return rows_.at(std::size_t(row)).measured; }
    // The top of a row in the list's content (count() gives the footer's).
    int rowTop(qsizetype row) const;
    int footerTop() const { return rowTop(count()); }
    int contentHeight() const;
    // The row at a height of the content (a gap belongs to the row above);
    // none for an empty list, the first or last row beyond either end.
    std::optional<qsizetype> rowAt(int y) const;

    // Measures one row now, unless its height is known for the current text,
    // width and scale; true when its height changed.
    bool measure(qsizetype row);
    // Measures the rows from `first` to `last` that need it; true when any
    // height changed.
    bool measureRange(qsizetype first, qsizetype last);
    // Measures rows that are only estimated, the nearest to `near` first
    // (after it, then before it, one row further each time) and none more
    // than `reach` rows away, until `budget` is spent; true when any height
    // changed.
    bool measureSome(std::chrono::nanoseconds budget, qsizetype near = 0,
                     qsizetype reach = std::numeric_limits<qsizetype>::max());
    // Whether a row at most `reach` rows from `near` is only estimated.
    bool hasEstimatedRowsNear(qsizetype near, qsizetype reach) const;
    qsizetype estimatedCount() const { return estimatedCount_; }
    // A realised row's own height, taken as the line's measured height for
    // the current width and scale; true when it changed.
    bool setMeasuredHeight(const QUuid &lineId, int height);
    // The height given to rows not yet measured.
    int estimatedHeight() const;
    // How often the height function ran (what the cache saves).
    qint64 measurements() const { return measurements_; }

private:
    struct Row {
        QUuid id;
        int height = 0;
        bool measured = false;
    };
    // What a height was measured for.
    struct Known {
        QString text;
        int width = 0;
        double scale = 0;
        int height = 0;
    };
    bool knownFor(const Known &known, const ProjectLine &line) const;
    bool applyHeight(qsizetype row, int height);
    void updateTops() const;

    HeightFunction height_;
    QList<ProjectLine> lines_;
    std::vector<Row> rows_;
    QHash<QUuid, qsizetype> indexes_;
    QHash<QUuid, Known> known_;
    int width_ = 0;
    double scale_ = 1.0;
    int footerHeight_ = 0;
    qsizetype estimatedCount_ = 0;
    qint64 measuredSum_ = 0;
    qsizetype measuredCount_ = 0;
    qint64 measurements_ = 0;
    // tops_[i]: top of row i; tops_[count]: the footer's top.
    mutable std::vector<int> tops_;
    mutable bool topsDirty_ = true;
};

} // namespace quillora
