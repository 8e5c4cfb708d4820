#pragma once

#include <QRectF>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace quillora {

// Quillora's mark ("WelcomeMark"), drawn at any size.
void paintWelcomeMark(QPainter &painter, const QRectF &rect);
// The mark as a view of the given side.
class WelcomeMarkView : public QWidget {
public:
    explicit WelcomeMarkView(int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
// Quillora's name as the wordmark's lines.
QStringList wordmarkLines();

} // namespace quillora
