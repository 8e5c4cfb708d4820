#pragma once

#include <QString>
#include <QWidget>

namespace quillora {

// One line of plain text, cut with an ellipsis at the end when it is wider
// than the label. Texts from outside are never read as markup.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    void setText(const QString &text);
    // The text as drawn at the present width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString text_;
};

} // namespace quillora
