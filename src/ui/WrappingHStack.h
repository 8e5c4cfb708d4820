#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace quillora {

// Where a wrapping row layout puts items of the given sizes: rows filled from
// the left, an item starting a new row when it would carry the row past
// `width` (a row that comes out exactly as wide still takes it; an empty row
// takes any item; no limit without a width), `spacing` between neighbours
// and between rows, each item at its top-left corner in its row.
struct WrappingFrames {
    QList<QRect> frames;
    int height = 0; // the rows' heights (each its tallest item) plus the spacings
};
WrappingFrames wrappingHStackFrames(const QList<QSize> &sizes, std::optional<int> width, int spacing);

// The layout of the pronunciation editor's token box: items at their size
// hints, wrapped into rows from the leading edge (WrappingHStack).
class WrappingHStack : public QLayout {
    Q_OBJECT

public:
    explicit WrappingHStack(QWidget *parent = nullptr, int spacing = 4);
    ~WrappingHStack() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    void setSpacing(int spacing) override;
    int spacing() const override;

private:
    QList<QSize> itemSizes() const;

    QList<QLayoutItem *> items_;
    int spacing_;
};

} // namespace quillora
