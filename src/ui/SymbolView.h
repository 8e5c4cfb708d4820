#pragma once

#include "ui/SystemColors.h"

#include <QString>
#include <QWidget>

namespace quillora {

// A symbol of the symbol table drawn in one colour, as tall as the widget's
// font (so it scales with the font the view gives it).
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString &symbol, PaletteColor color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString symbol_;
    PaletteColor color_;
};

} // namespace quillora
