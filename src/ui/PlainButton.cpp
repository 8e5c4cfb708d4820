/*
 * Measures and paints a bezel-less button whose content is an optional dot, symbol and text, laid
 * left to right with spacing_ between them. naturalContentSize adds those items up, contentSize
 * lets a fixed frame replace that measure, and sizeHint puts the padding around it. Each setter
 * that changes those sizes calls updateGeometry, so layouts ask again. paintEvent draws the
 * optional shape first, then the items in the same order and spacing the measure used, each
 * centred on the inner area's middle line, and last a focus ring.
 */
#include "ui/PlainButton.h"

#include "ui/SymbolIcons.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillora {

PlainButton::PlainButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent), foreground_(paletteRole(QPalette::ButtonText))
{
    setText(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlainButton::setForeground(PaletteColor color)
{
    foreground_ = std::move(color);
    update();
}

void PlainButton::setShape(RoundedShape shape)
{
    shape_ = std::move(shape);
    update();
}

void PlainButton::setPadding(const QMargins &padding)
{
    padding_ = padding;
    updateGeometry();
}

void PlainButton::setSymbol(const QString &symbol)
{
    symbol_ = symbol;
    updateGeometry();
    update();
}

void PlainButton::setDot(PaletteColor color, double diameter)
{
    dotColor_ = std::move(color);
    dotDiameter_ = diameter;
    updateGeometry();
}

void PlainButton::setContentAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    // Only a leading alignment lets the button widen: AlignCenter holds no AlignLeft bit, so it
    // stays Fixed.
    setSizePolicy(alignment & Qt::AlignLeft ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    update();
}

void PlainButton::setContentFrame(const QSize &size)
{
    contentFrame_ = size;
    updateGeometry();
}

void PlainButton::setSpacing(double spacing)
{
    spacing_ = spacing;
    updateGeometry();
}

void PlainButton::setDisabledFillOpacity(double opacity)
{
    disabledFillOpacity_ = opacity;
    update();
}

void PlainButton::setLinkCursor(bool link)
{
    if (link)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

double PlainButton::symbolSize() const
{
    // A symbol stands as tall as the font's pixel size.
    return symbol_.isEmpty() ? 0 : double(QFontInfo(font()).pixelSize());
}

QSizeF PlainButton::naturalContentSize() const
{
    const QFontMetricsF metrics(font());
    double width = 0;
    double height = 0;
    const auto add = [&](double itemWidth, double itemHeight) {
        // Spacing goes only between items: a dot of 8, a symbol of 13 and text 40 wide, with
        // spacing 6, measure 8+6+13+6+40 = 73.
        if (width > 0)
            width += spacing_;
        width += itemWidth;
        height = std::max(height, itemHeight);
    };
    if (dotDiameter_ > 0)
        add(dotDiameter_, dotDiameter_);
    if (!symbol_.isEmpty())
        add(symbolSize(), symbolSize());
    if (!text().isEmpty())
        add(metrics.horizontalAdvance(text()), metrics.height());
    return QSizeF(width, height);
}

QSizeF PlainButton::contentSize() const
{
    // A frame keeps its size whatever the font (a badge, the add chip).
    return contentFrame_ ? QSizeF(*contentFrame_) : naturalContentSize();
}

QSize PlainButton::sizeHint() const
{
    const QSizeF content = contentSize();
    // Rounded up so a fractional measure is never cut: content 72.3 wide with padding 8 on each
    // side asks for 73+16 = 89.
    return QSize(int(std::ceil(content.width())) + padding_.left() + padding_.right(),
                 int(std::ceil(content.height())) + padding_.top() + padding_.bottom());
}

QSize PlainButton::minimumSizeHint() const
{
    // Layouts may not squeeze the button below its content.
    return sizeHint();
}

void PlainButton::changeEvent(QEvent *event)
{
    // Text metrics and the symbol's side both follow the font.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const bool enabled = isEnabled();
    // A disabled button with a fill opacity set keeps its content at full opacity and fades only
    // the fill below.
    if (!enabled && !disabledFillOpacity_)
        painter.setOpacity(0.5);
    else if (isDown())
        painter.setOpacity(0.7);
    if (shape_)
        paintRoundedShape(painter, QRectF(rect()), *shape_, colours,
                          !enabled && disabledFillOpacity_ ? *disabledFillOpacity_ : 1.0);

    const QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(padding_));
    const double natural = naturalContentSize().width();
    // Centred by the natural width, even inside a content frame: with an inner area 100 wide and
    // content 73 wide, drawing starts 13.5 in.
    double x = alignment_ & Qt::AlignLeft ? inner.left() : inner.left() + (inner.width() - natural) / 2;
    const double centreY = inner.top() + inner.height() / 2;
    const QColor colour = foreground_(colours);

    if (dotDiameter_ > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor_ ? dotColor_(colours) : colour);
        painter.drawEllipse(QRectF(x, centreY - dotDiameter_ / 2, dotDiameter_, dotDiameter_));
        x += dotDiameter_ + spacing_;
    }
    if (!symbol_.isEmpty()) {
        const double side = symbolSize();
        const QPixmap symbol = SymbolIcons::tinted(symbol_, side, colour, devicePixelRatioF());
        painter.drawPixmap(QRectF(x, centreY - side / 2, side, side), symbol, QRectF(symbol.rect()));
        x += side + spacing_;
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(colour);
        const QFontMetricsF metrics(font());
        const double width = metrics.horizontalAdvance(text());
        painter.drawText(QRectF(x, centreY - metrics.height() / 2, width + 1, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        // The ring is drawn unfaded, whatever opacity the press or the disabled state set.
        painter.setOpacity(1.0);
        QPen ring(colours.color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        const double radius = shape_ ? shape_->radius : 4;
        // Inset by half the 2-wide pen so the whole ring lies inside the widget, with the shape's
        // corner radius, else 4.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

} // namespace quillora
