#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

#include <optional>

namespace quillora {

// Lines its items up left to right and starts a further row below whenever
// the width runs out, the way words wrap in a paragraph. Each item keeps its
// own size hint (its ideal size); a row is as high as its tallest item and
// its items are top-aligned. Rows always start at the leading edge.
//
// The gap before an item counts towards the fit and the gap after it does
// not, so items that fill the width exactly share a row; the first item of
// a row is always taken, however wide it is.
class WrappingFlowLayout : public QLayout {
public:
    explicit WrappingFlowLayout(double spacing, QWidget *parent = nullptr);
    ~WrappingFlowLayout() override;

    // The rows of items (indexes, in order) for these ideal sizes; no width
    // means unlimited (one row). Never empty: no items give one empty row.
    static QList<QList<qsizetype>> computeRows(const QList<QSize> &idealSizes, std::optional<double> width,
                                               double spacing);
    // The height the rows need: the row heights plus the gaps between rows.
    static double heightOfRows(const QList<QList<qsizetype>> &rows, const QList<QSize> &idealSizes, double spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSize> idealSizes() const;

    QList<QLayoutItem *> items_;
    double gap_;
};

} // namespace quillora
