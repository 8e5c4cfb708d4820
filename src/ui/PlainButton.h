#pragma once

#include "ui/RoundedFrame.h"

#include <QAbstractButton>
#include <QMargins>

#include <optional>

namespace quillora {

// A button without a system bezel, for the quiet actions of rows, bars and
// sheets: an optional symbol and a text in one colour, with padding, on an
// optional rounded shape. The symbol takes the size of the button's font.
// A pressed button is drawn faded; a disabled one at half opacity (or with
// only its fill faded, as set). Keyboard focus comes by Tab only, so a click
// never takes it from a text field.
class PlainButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PlainButton(const QString &text = {}, QWidget *parent = nullptr);

    void setForeground(PaletteColor color);
    void setShape(RoundedShape shape);
    void setPadding(const QMargins &padding);
    // A symbol of the symbol table, before the text.
    void setSymbol(const QString &symbol);
    // A filled circle of `diameter` before the text, in its own colour.
    void setDot(PaletteColor color, double diameter);
    // Centre (default) or lead the content; a leading button grows to the
    // width it is given.
    void setContentAlignment(Qt::Alignment alignment);
    // The content centred in a frame of this size (padding still around it).
    void setContentFrame(const QSize &size);
    void setSpacing(double spacing);
    // While disabled, only the fill fades to this opacity (the text stays).
    void setDisabledFillOpacity(double opacity);
    // Shows the pointing hand while hovered (links).
    void setLinkCursor(bool link);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QSizeF naturalContentSize() const;
    QSizeF contentSize() const;
    double symbolSize() const;

    PaletteColor foreground_;
    std::optional<RoundedShape> shape_;
    QMargins padding_;
    QString symbol_;
    PaletteColor dotColor_;
    double dotDiameter_ = 0;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    std::optional<QSize> contentFrame_;
    double spacing_ = 6;
    std::optional<double> disabledFillOpacity_;
};

} // namespace quillora
