#pragma once

#include "ui/SystemColors.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace quillora {

// The rounded rectangle of the program's cards, chips and fields: a fill
// and an outline (either may be absent), the outline drawn inside the
// shape's edge, so that it never spills onto a neighbour, solid or in dashes
// of 3 and gaps of 3.
struct RoundedShape {
    PaletteColor fill;
    PaletteColor stroke;
    double strokeWidth = 1;
    double radius = 6;
    bool dashed = false;
    bool circle = false; // a circle of the rectangle's smaller side, centred
};

void paintRoundedShape(QPainter &painter, const QRectF &rect, const RoundedShape &shape, const QPalette &palette,
                       double fillOpacity = 1.0);

// A container drawn as a rounded shape; its children are laid out on it.
class RoundedFrame : public QWidget {
    Q_OBJECT

public:
    explicit RoundedFrame(RoundedShape shape = {}, QWidget *parent = nullptr);

    void setShape(RoundedShape shape);
    const RoundedShape &shape() const { return shape_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RoundedShape shape_;
};

} // namespace quillora
