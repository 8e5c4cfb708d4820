#pragma once

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace quillora {

// A one-point divider in the separator colour (the text colour, faint), the
// same in both appearances: horizontal across its width, or vertical along
// its height.
class DividerLine : public QWidget {
public:
    explicit DividerLine(Qt::Orientation orientation, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedWidth(1);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
    }

    static QColor colour(const QPalette &palette)
    {
        QColor line = palette.color(QPalette::Active, QPalette::WindowText);
        line.setAlphaF(0.12f);
        return line;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colour(palette()));
    }
};

} // namespace quillora
