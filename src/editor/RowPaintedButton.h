#pragma once

#include <QAbstractButton>

#include <functional>

class QPainter;

namespace quillora {

// A small button drawn by its owner (the row's voice, mode, play, remove,
// record, generate and take buttons): a QAbstractButton for clicks, focus
// and accessibility, painted by a function.
class RowPaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    using Painter = std::function<void(QPainter &painter, const RowPaintedButton &button)>;
    explicit RowPaintedButton(QWidget *parent = nullptr) : QAbstractButton(parent) {}
    void setPainter(Painter painter)
    {
        painter_ = std::move(painter);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Painter painter_;
};

} // namespace quillora
