#pragma once

#include "ui/PopoverPlacement.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quillora::screens {

// The lower part of a screen, as tall as given: `content` lies along its
// bottom edge (the screen's), and `popover`, opened from the control
// `anchor()` finds in it, is placed as popUpBeside() places it on a screen
// whose area ends there. The screen's edge is drawn as a line.
class ScreenBottomStage final : public QWidget {
public:
    ScreenBottomStage(int height, QWidget *content, std::function<QWidget *()> anchor, QWidget *popover,
                      PopoverAnchoring anchoring, int gap)
        : height_(height), content_(content), anchor_(std::move(anchor)), popupWindow_(new QWidget(this)),
          popover_(popover), anchoring_(anchoring), gap_(gap)
    {
        content_->setParent(this);
        // The popover's own window: opaque, as a popup window is on screen.
        popupWindow_->setAutoFillBackground(true);
        popover_->setParent(popupWindow_);
        popover_->setWindowFlags(Qt::Widget);
        setAutoFillBackground(true);
    }

    QSize sizeHint() const override { return QSize(480, height_); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [self = QPointer<ScreenBottomStage>(this)] {
                if (self)
                    self->place();
            });
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Mid), 2, Qt::DashLine));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    void place()
    {
        const int contentHeight =
            content_->hasHeightForWidth() ? content_->heightForWidth(width()) : content_->sizeHint().height();
        content_->setGeometry(0, height() - 2 - contentHeight, width(), contentHeight);
        QWidget *anchor = anchor_();
        if (!anchor)
            return;
        const QRect anchorRect(anchor->mapTo(this, QPoint(0, 0)), anchor->size());
        const QSize size = popover_->sizeHint().expandedTo(popover_->minimumSize()).boundedTo(popover_->maximumSize());
        const QRect frame = popoverFrame(size, anchorRect, rect().adjusted(0, 0, 0, -2), anchoring_, gap_);
        popupWindow_->setGeometry(frame);
        popover_->setGeometry(popupWindow_->rect());
        popupWindow_->raise();
        popupWindow_->show();
        popover_->show();
    }

    int height_;
    QWidget *content_;
    std::function<QWidget *()> anchor_;
    QWidget *popupWindow_;
    QWidget *popover_;
    PopoverAnchoring anchoring_;
    int gap_;
};

} // namespace quillora::screens
