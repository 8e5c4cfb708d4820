#pragma once

#include <QAbstractButton>

namespace quillora {

// A borderless button of white text (and an optional trailing symbol) on
// the accent colour with rounded corners: the setup page's actions.
class AccentButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Style {
        double textPoints = 11;
        double horizontalPadding = 10;
        double verticalPadding = 5;
        double cornerRadius = 5;
        QString trailingSymbol; // e.g. "arrow.right"; empty for none
        double symbolPoints = 11;
        double spacing = 4;
    };

    AccentButton(const QString &title, const Style &style, double scale, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style style_;
    double scale_;
};

} // namespace quillora
