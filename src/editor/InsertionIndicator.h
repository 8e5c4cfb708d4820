#pragma once

#include <QColor>
#include <QWidget>

namespace quillora {

// The fill of the mark that shows where a dragged tab or line would land.
const QColor &reorderIndicatorColor();

// That mark: a rounded bar over the chips or rows, laid out by its owner,
// never in the way of the pointer.
class InsertionIndicator : public QWidget {
public:
    explicit InsertionIndicator(const QString &objectName, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillora
