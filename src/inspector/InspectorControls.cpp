/*
 * Painted building blocks for the inspector. ColorSource values are functions resolved against the
 * widget's palette each time it paints, so colours follow palette changes without being set again.
 * PaintedButton paints a rounded background, pressed and focus overlays while its content sits in
 * a horizontal row of child widgets. InspectorSymbol and TextLine take no mouse input and draw a
 * tinted symbol and a single line of text that shrinks and then elides. BusyIndicator spins only
 * while shown, InspectorPopover reports every hide as dismissed, and SectionBlock draws a titled
 * section with a rule above its body.
 */
#include "inspector/InspectorControls.h"

#include "ui/SymbolIcons.h"
#include "ui/PopoverPlacement.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quillora {

// The colour is captured in the lambda and resolved against whatever palette the painter passes
// in.
ColorSource colorOf(const AdaptiveColor &color)
{
    return [color](const QPalette &palette) { return color.resolved(palette); };
}

// A fixed colour ignores the palette.
ColorSource colorOf(const QColor &color)
{
    return [color](const QPalette &) { return color; };
}

// A plain function of the palette is already a ColorSource and is returned as it is.
ColorSource colorOf(QColor (*systemColor)(const QPalette &))
{
    return systemColor;
}

// Sets both roles, WindowText and Text, to the colour.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // setPalette is skipped when nothing changes, since each call sends a palette change and a
    // repaint.
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::Text) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// ---- PaintedButton

PaintedButton::PaintedButton(QWidget *parent) : QAbstractButton(parent), row_(new QHBoxLayout(this))
{
    // Tab focus only, so a mouse click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // A button may be narrower than its content wants: a long name is cut,
    // not allowed to push the column wider than the window gave it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
}

// The look is read on every paint, so update is enough; the size does not depend on it.
void PaintedButton::setLook(Look look)
{
    look_ = std::move(look);
    update();
}

// Paints, in order, the look's fill and stroke, the decoration, a pressed overlay and a focus
// ring; the child widgets in row() paint themselves on top.
void PaintedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const double width = look_.stroke ? look_.strokeWidth : 0;
    // Bounds are inset by half the stroke width so the whole stroke stays inside the widget: a
    // 1-point stroke gives an inset of 0.5.
    const QRectF bounds = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // The disabled fade applies only to the background and the decoration.
    if (!isEnabled())
        painter.setOpacity(0.45);
    painter.setPen(look_.stroke ? QPen(look_.stroke(colours), width) : QPen(Qt::NoPen));
    painter.setBrush(look_.fill ? QBrush(look_.fill(colours)) : QBrush(Qt::NoBrush));
    // A look with neither fill nor stroke draws no background.
    if (look_.fill || look_.stroke)
        painter.drawRoundedRect(bounds, look_.radius, look_.radius);
    paintDecoration(painter, QRectF(rect()));
    // Full opacity again, so the pressed overlay and focus ring look the same on a disabled
    // button.
    painter.setOpacity(1.0);
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(SystemColors::quaternaryFill(colours));
        painter.drawRoundedRect(bounds, look_.radius, look_.radius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(AppPalette::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        // A 2-point pen inset by 1 lies just inside the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), look_.radius, look_.radius);
    }
}

// Draws nothing here; paintEvent calls it after the background, still at the disabled opacity.
void PaintedButton::paintDecoration(QPainter &, const QRectF &) {}

// ---- InspectorSymbol

InspectorSymbol::InspectorSymbol(QString symbol, QWidget *parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(colorOf(&SystemColors::label))
{
    // Mouse events pass through the symbol to the widget beneath, such as the button it sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void InspectorSymbol::setSymbol(const QString &symbol)
{
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

// sizeHint is the points rounded up (11 × 1.25 = 13.75 gives 14), so a change needs a relayout as
// well as a repaint.
void InspectorSymbol::setPoints(double points)
{
    if (points_ == points)
        return;
    points_ = points;
    updateGeometry();
    update();
}

void InspectorSymbol::setColor(ColorSource color)
{
    color_ = std::move(color);
    update();
}

QSize InspectorSymbol::sizeHint() const
{
    const int side = int(std::ceil(points_));
    return {side, side};
}

void InspectorSymbol::paintEvent(QPaintEvent *)
{
    // The pixmap is made at the screen's pixel ratio; when SymbolIcons returns a null pixmap
    // nothing is drawn.
    const QPixmap pixmap = SymbolIcons::tinted(symbol_, points_, color_(palette()), devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    // The pixel size divided by the pixmap's ratio gives its size in points, which is centred in
    // the widget.
    const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
}

// ---- TextLine

TextLine::TextLine(QWidget *parent) : QWidget(parent), color_(colorOf(&SystemColors::label))
{
    // A fixed height keeps each line one font height tall; mouse events go to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The accessible name mirrors the text, and a new text changes the size hint.
void TextLine::setText(const QString &text)
{
    if (text_ == text)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextLine::setTextFont(const QFont &font)
{
    if (font_ == font)
        return;
    font_ = font;
    updateGeometry();
    update();
}

void TextLine::setColor(ColorSource color)
{
    color_ = std::move(color);
    update();
}

void TextLine::setMinimumScaleFactor(double factor)
{
    minimumScaleFactor_ = factor;
    updateGeometry();
}

void TextLine::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QSize TextLine::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    // The natural width is rounded up, plus one; the height is the font's line height.
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height()))};
}

QSize TextLine::minimumSizeHint() const
{
    // A zero minimum width lets layouts squeeze the line; it then shrinks its font and elides the
    // rest.
    return {0, sizeHint().height()};
}

// Returns the font to paint with: the set font, or a smaller one that fits the width but no
// smaller than the minimum scale.
QFont TextLine::fittedFont() const
{
    // A factor of 1 or more turns shrinking off.
    if (minimumScaleFactor_ >= 1.0 || text_.isEmpty())
        return font_;
    const double natural = QFontMetricsF(font_).horizontalAdvance(text_);
    if (natural <= width() || natural <= 0)
        return font_;
    // Glyph widths do not shrink exactly with the point size (hinting), so
    // the size steps down until the text fits or the limit is reached.
    double factor = std::max(minimumScaleFactor_, width() / natural);
    QFont smaller = font_;
    for (;;) {
        smaller.setPointSizeF(font_.pointSizeF() * factor);
        // The loop ends at the latest at the minimum factor, which is always accepted. With a
        // natural width of 120, a width of 100 and a minimum of 0.7, it tries 0.833, then 0.813
        // and so on.
        if (factor <= minimumScaleFactor_ || QFontMetricsF(smaller).horizontalAdvance(text_) <= width())
            return smaller;
        factor = std::max(minimumScaleFactor_, factor - 0.02);
    }
}

// Allows half a point so a fractional advance just over the width does not count as cut.
bool TextLine::isElided() const
{
    return QFontMetricsF(fittedFont()).horizontalAdvance(text_) > width() + 0.5;
}

void TextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont font = fittedFont();
    painter.setFont(font);
    painter.setPen(color_(palette()));
    // Whatever still does not fit at the fitted size is cut with an ellipsis at the right.
    const QString shown = QFontMetrics(font).elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), int(alignment_) | Qt::TextSingleLine, shown);
}

// ---- BusyIndicator

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent), timer_(new QTimer(this))
{
    // 30° every 60 ms turns the arc once every 720 ms.
    setFixedSize(12, 12);
    timer_->setInterval(60);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF arc = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt measures arc angles in sixteenths of a degree and counts positive angles
    // counter-clockwise, so a growing negative start turns the 270° arc clockwise.
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
}

// The timer runs only while the spinner is visible, so a hidden one schedules no repaints.
void BusyIndicator::showEvent(QShowEvent *event)
{
    timer_->start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

// ---- InspectorPopover

InspectorPopover::InspectorPopover(QWidget *parent, bool asPopup)
    : QFrame(parent, asPopup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Widget)
{
    // Drawn in the colours of the view it belongs to.
    setAttribute(Qt::WA_WindowPropagation);
}

// The anchor is kept for mousePressEvent.
void InspectorPopover::popUp(QWidget *anchor, bool besideTrailingEdge)
{
    anchor_ = anchor;
    if (besideTrailingEdge)
        popUpBeside(this, anchor, PopoverAnchoring::BesideTrailingEdge, 6);
    else
        popUpBeside(this, anchor, PopoverAnchoring::BelowTrailing, 4);
}

void InspectorPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    // A window of its own: square, as the window system gives no rounded
    // corners without a compositor.
    painter.fillRect(rect(), SystemColors::windowBackground(colours));
    // A one-point border on half-pixel coordinates, darker than the separator colour, lands on
    // whole pixels.
    painter.setPen(QPen(SystemColors::separator(colours).darker(150), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// A press outside a Qt::Popup closes it and is then replayed to the widget under the mouse.
// Turning replay off for a press on the anchor keeps that press from reopening the popover.
void InspectorPopover::mousePressEvent(QMouseEvent *event)
{
    // A press on the control that opened the popover only closes it.
    if (!rect().contains(event->position().toPoint()) && anchor_
        && QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size()).contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

// Every hide emits dismissed, whether from a press outside, Escape or a call to hide().
void InspectorPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit dismissed();
}

// ---- SectionBlock

SectionBlock::SectionBlock(const QString &title, int topPadding, QWidget *parent)
    : QWidget(parent), title_(new TextLine), body_(new QWidget), content_(new QVBoxLayout(body_))
{
    // The title sits above the body with 8 points between them; content_ gives the body's content
    // a top margin of 8.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, topPadding, 12, 0);
    layout->setSpacing(8);
    title_->setText(title);
    title_->setColor(colorOf(&SystemColors::secondaryLabel));
    layout->addWidget(title_);
    content_->setContentsMargins(0, 8, 0, 0);
    content_->setSpacing(8);
    layout->addWidget(body_);
}

// Only the title's font depends on the UI scale.
void SectionBlock::setUiScale(double uiScale)
{
    title_->setTextFont(designFont(9, uiScale, QFont::DemiBold));
}

// The rule is half a point high at the body's top, inside the body's top margin.
void SectionBlock::paintEvent(QPaintEvent *)
{
    // The rule along the top of the content, 8 below the title.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect body = body_->geometry();
    painter.fillRect(QRectF(body.left(), body.top(), body.width(), 0.5),
                     AppPalette::inspectorTint().resolved(palette()));
}

} // namespace quillora
