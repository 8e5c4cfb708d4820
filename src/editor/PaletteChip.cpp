#include "editor/PaletteChip.h"

#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/WidgetSupport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillora {

PaletteChip::PaletteChip(const QString &objectName, const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    nameControl(this, objectName, accessibleName);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void PaletteChip::setLook(const Look &look)
{
    look_ = look;
    updateGeometry();
    update();
}

void PaletteChip::setSymbol(const QString &symbol, double points)
{
    symbol_ = symbol;
    symbolPoints_ = points;
    updateGeometry();
    update();
}

void PaletteChip::setFonts(const QFont &textFont)
{
    setFont(textFont);
    updateGeometry();
}

void PaletteChip::setTrailingShown(bool shown)
{
    if (trailingShown_ == shown)
        return;
    trailingShown_ = shown;
    updateGeometry();
    update();
}

void PaletteChip::setTrailingText(const QString &text, const QFont &font, const QColor &color)
{
    trailing_ = text;
    trailingFont_ = font;
    trailingColor_ = color;
    updateGeometry();
    update();
}

void PaletteChip::setDimmed(bool dimmed)
{
    dimmed_ = dimmed;
    update();
}

QSize PaletteChip::sizeHint() const
{
    double width = 0;
    double height = 0;
    auto add = [&](double w, double h) {
        width += (width > 0 ? look_.gap : 0) + w;
        height = std::max(height, h);
    };
    if (!symbol_.isEmpty())
        add(symbolPoints_ * 1.3, symbolPoints_ * 1.3);
    if (!text().isEmpty()) {
        const QFontMetricsF metrics(font());
        add(metrics.horizontalAdvance(text()), metrics.height());
    }
    if (!trailing_.isEmpty() && trailingShown_) {
        const QFontMetricsF metrics(trailingFont_);
        add(metrics.horizontalAdvance(trailing_), metrics.height());
    }
    width += 2 * look_.paddingX;
    height += 2 * look_.paddingY;
    if (look_.fixedHeight)
        height = *look_.fixedHeight;
    if (look_.fixedWidth)
        width = *look_.fixedWidth;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void PaletteChip::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaletteChip::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PaletteChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (dimmed_ || !isEnabled())
        painter.setOpacity(dimmed_ ? 0.65 : 0.5);
    const QPalette &colours = palette();
    const bool hovered = hovered_ && isEnabled();
    const QColor fill = look_.fill.value_or(hovered ? AppPalette::accentWash().resolved(colours)
                                                    : AppPalette::cardBackground().resolved(colours));
    const QColor border = look_.border.value_or(hovered ? AppPalette::focusBorder().resolved(colours)
                                                        : AppPalette::fieldBorder().resolved(colours));
    const double inset = look_.borderWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = look_.shape == Shape::Capsule ? frame.height() / 2 : 6;
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, look_.borderWidth));
    painter.drawPath(path);

    const QColor textColor =
        look_.textColor.value_or(AppPalette::labelColor(AppPalette::LabelLevel::Primary, colours));
    double x = look_.paddingX;
    if (look_.fixedWidth) {
        // Fixed width: the content sits in the middle.
        const double content = sizeHint().width() - 2 * look_.paddingX;
        x = std::max(0.0, (width() - std::min<double>(content, width())) / 2);
        if (text().isEmpty() && (trailing_.isEmpty() || !trailingShown_))
            x = (width() - symbolPoints_ * 1.3) / 2;
    }
    const double midY = height() / 2.0;
    if (!symbol_.isEmpty()) {
        const double side = symbolPoints_ * 1.3;
        const QPixmap pixmap = SymbolIcons::tinted(symbol_, side, look_.symbolColor.value_or(textColor),
                                                   devicePixelRatioF());
        painter.drawPixmap(QRectF(x, midY - side / 2, side, side), pixmap, QRectF(pixmap.rect()));
        x += side + look_.gap;
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(textColor);
        const QFontMetricsF metrics(font());
        const double w = metrics.horizontalAdvance(text());
        painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += w + look_.gap;
    }
    if (!trailing_.isEmpty() && trailingShown_) {
        painter.setFont(trailingFont_);
        painter.setPen(trailingColor_);
        const QFontMetricsF metrics(trailingFont_);
        painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(trailing_) + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, trailing_);
    }
}

} // namespace quillora
