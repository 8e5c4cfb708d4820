#pragma once

#include <QColor>
#include <QWidget>

namespace quillora {

// The fill of the mark that shows where a dragged tab or line would land.
const QColor &reorderIndicatorColor();

// That mark, laid out by its owner and never in the way of the pointer: a
// rounded bar filling it (between chips), or between rows a dot as tall as
// the mark followed by a bar of `barThickness` to its end.
class InsertionIndicator : public QWidget {
public:
    explicit InsertionIndicator(const QString &objectName, QWidget *parent = nullptr);

    void setLeadingDot(double barThickness);
    bool hasLeadingDot() const { return barThickness_ > 0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double barThickness_ = 0;
};

} // namespace quillora
