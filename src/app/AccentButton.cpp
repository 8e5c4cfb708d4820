/*
 * AccentButton paints a filled rounded rectangle in the accent colour with white text and an
 * optional trailing symbol. Every Style measure is in points and is multiplied by the scale given
 * at construction. sizeHint and paintEvent use the same layout: text width, plus spacing and
 * symbol width when a symbol is set.
 */
#include "app/AccentButton.h"

#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/WidgetSupport.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace quillora {

AccentButton::AccentButton(const QString &title, const Style &style, double scale, QWidget *parent)
    : QAbstractButton(parent), style_(style), scale_(scale)
{
    setText(title);
    setFont(designFont(style.textPoints, scale, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AccentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With the default padding at scale 1.5 and text 60 px wide, this gives 60 + 30 = 90; a symbol
    // adds (4 + 11) × 1.5 = 22.5, so the hint is ceil(112.5) = 113.
    double width = metrics.horizontalAdvance(text()) + 2 * style_.horizontalPadding * scale_;
    if (!style_.trailingSymbol.isEmpty())
        width += (style_.spacing + style_.symbolPoints) * scale_;
    // The height is the taller of the text line and the symbol, plus vertical padding on both
    // sides.
    const double height = std::max<double>(metrics.height(), style_.symbolPoints * scale_)
                          + 2 * style_.verticalPadding * scale_;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void AccentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = style_.cornerRadius * scale_;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? AppPalette::accentPressed() : AppPalette::accent());
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // The focus ring is inset by one pixel, so the 2-pixel pen stays inside the widget's rect.
    if (hasFocus()) {
        painter.setPen(QPen(AppPalette::focusBorder().resolved(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }

    const QFontMetrics metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    const double symbolWidth = style_.trailingSymbol.isEmpty() ? 0 : (style_.spacing + style_.symbolPoints) * scale_;
    // Text and symbol are centred as one block, so any width beyond the hint is split evenly on
    // both sides.
    const double left = (width() - textWidth - symbolWidth) / 2;
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!style_.trailingSymbol.isEmpty()) {
        const double points = style_.symbolPoints * scale_;
        // The symbol is rendered at the widget's device pixel ratio.
        const QPixmap symbol = SymbolIcons::tinted(style_.trailingSymbol, points, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QPointF(left + textWidth + style_.spacing * scale_, (height() - points) / 2), symbol);
    }
}

} // namespace quillora
