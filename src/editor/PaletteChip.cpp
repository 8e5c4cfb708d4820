/*
 * Sizes and draws a small clickable chip. An optional spinner or symbol, a text and an optional
 * trailing hint sit left to right inside the padding, with the look's gap between them, on a
 * rounded or capsule shape. sizeHintWithTrailing and paintEvent step through the same parts in the
 * same order, so the measured width matches what is drawn. Setters that change content or look
 * call updateGeometry so layouts ask for the size again. The chip never paints its own shadow: the
 * holding widget calls paintShadows, and the chip's move, resize, show and hide events repaint the
 * window around its old and new places so the shadow follows it.
 */
#include "editor/PaletteChip.h"

#include "ui/AppPalette.h"
#include "ui/SymbolIcons.h"
#include "ui/WidgetSupport.h"

#include <QFontMetricsF>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// The small spinner's side.
constexpr double spinnerSide = 12;

} // namespace

PaletteChip::PaletteChip(const QString &objectName, const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    // No keyboard focus and a fixed size policy, so sizeHint alone decides the chip's size;
    // WA_Hover makes Qt deliver the enter and leave events that switch the hovered fill.
    nameControl(this, objectName, accessibleName);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void PaletteChip::setLook(const Look &look)
{
    // Paddings, fixed sizes, the disc and the shape can all change the size as well as the
    // drawing, so updateGeometry comes before update.
    look_ = look;
    updateGeometry();
    update();
}

void PaletteChip::setSymbol(const QString &symbol, double points)
{
    // The symbol is drawn as a square of points × 1.3, e.g. 10 points gives a 13-point side,
    // unless the look's disc diameter sets the room it takes.
    symbol_ = symbol;
    symbolPoints_ = points;
    updateGeometry();
    update();
}

void PaletteChip::setFonts(const QFont &textFont)
{
    // A new font changes the text's measured width and height, so the layout is told to ask for
    // the size hint again.
    setFont(textFont);
    updateGeometry();
}

void PaletteChip::setTrailingShown(bool shown)
{
    // Returns early when nothing changes, which spares a relayout and repaint when a layout asks
    // for the same state again.
    if (trailingShown_ == shown)
        return;
    trailingShown_ = shown;
    updateGeometry();
    update();
}

void PaletteChip::setTrailingText(const QString &text, const QFont &font, const QColor &color)
{
    trailing_ = text;
    // The hint is drawn in its own font alone: what it leaves unset (the
    // text's letter spacing) must not come from the chip's font, or it would
    // be drawn wider than it was measured.
    trailingFont_ = font;
    trailingFont_.setLetterSpacing(font.letterSpacingType(), font.letterSpacing());
    trailingFont_.setWordSpacing(font.wordSpacing());
    trailingColor_ = color;
    updateGeometry();
    update();
}

void PaletteChip::setDimmed(bool dimmed)
{
    // Only the painting opacity changes (0.65), not the size, so no relayout is requested.
    dimmed_ = dimmed;
    update();
}

QSize PaletteChip::sizeHint() const
{
    return sizeHintWithTrailing(trailingShown_);
}

QSize PaletteChip::sizeHintWithTrailing(bool shown) const
{
    double width = 0;
    double height = 0;
    // The gap goes only between parts: width is 0 before the first part, so no gap is added ahead
    // of it. Height keeps the tallest part. E.g. a 12-point spinner and a 40-point text with gap 6
    // and paddingX 9 give 12 + 6 + 40 + 2 × 9 = 76 wide.
    auto add = [&](double w, double h) {
        width += (width > 0 ? look_.gap : 0) + w;
        height = std::max(height, h);
    };
    // The spinner takes the symbol's place in the measure, as it does in paintEvent; a disc, when
    // set, takes its diameter instead of the symbol's side.
    if (spinner_)
        add(spinnerSide, spinnerSide);
    else if (!symbol_.isEmpty())
        add(look_.symbolDisc.value_or(symbolPoints_ * 1.3), look_.symbolDisc.value_or(symbolPoints_ * 1.3));
    if (!text().isEmpty()) {
        const QFontMetricsF metrics(font());
        add(metrics.horizontalAdvance(text()), metrics.height());
    }
    // Uses the argument rather than trailingShown_, so a caller can measure the chip with and
    // without the hint and decide whether the hint fits.
    if (!trailing_.isEmpty() && shown) {
        const QFontMetricsF metrics(trailingFont_);
        add(metrics.horizontalAdvance(trailing_), metrics.height());
    }
    width += 2 * look_.paddingX;
    height += 2 * look_.paddingY;
    // A fixed height or width overrides the computed one. Rounding up keeps fractional font
    // metrics from giving a size that clips the last part.
    if (look_.fixedHeight)
        height = *look_.fixedHeight;
    if (look_.fixedWidth)
        width = *look_.fixedWidth;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void PaletteChip::setSpinning(bool spinning)
{
    // The timer's existence is the spinning state; deleting it stops the timer and ends its
    // timeout connection with it.
    if (spinning == isSpinning())
        return;
    if (spinning) {
        spinner_ = new QTimer(this);
        spinner_->setInterval(80);
        connect(spinner_, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms turn the wheel once in 0.96 s; wrapping at 12 matches the
            // twelve spokes drawn 30 degrees apart.
            spinnerStep_ = (spinnerStep_ + 1) % 12;
            update();
        });
        spinner_->start();
    } else {
        delete spinner_;
        spinner_ = nullptr;
    }
    // The spinner's 12-point square can differ from the symbol or disc it replaces, so the width
    // may change.
    updateGeometry();
    update();
}

void PaletteChip::enterEvent(QEnterEvent *event)
{
    // Hover is tracked by hand because paintEvent chooses the fill from it; the base handler still
    // runs afterwards.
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

QRectF PaletteChip::shapeRect() const
{
    // The stroke is centred on the path, so insetting by half the border width keeps it inside the
    // widget, e.g. 0.375 on each side for a 0.75 border.
    const double inset = look_.borderWidth / 2;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

double PaletteChip::cornerRadius(const QRectF &shape) const
{
    // A capsule's radius is half its height, giving fully round ends; the rounded shape always
    // uses 6.
    return look_.shape == Shape::Capsule ? shape.height() / 2 : 6;
}

void PaletteChip::paintShadows(QPainter &painter, const QWidget &host)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // findChildren searches at any depth, so chips nested inside host's child widgets are
    // included; each chip's shape is mapped into host coordinates.
    for (const PaletteChip *chip : host.findChildren<PaletteChip *>()) {
        if (!chip->look_.castsShadow || !chip->isVisibleTo(&host))
            continue;
        const QRectF shape = chip->shapeRect().translated(chip->mapTo(&host, QPoint(0, 0)));
        const double radius = chip->cornerRadius(shape);
        // Black at 0.06 where the shape is, fading out over a point around
        // it; as faint as the chip is drawn.
        const double opacity = chip->dimmed_ ? 0.65 : chip->isEnabled() ? 1.0 : 0.5;
        // Three nested layers, grown by 1, 0.5 and 0 points, each add black at 0.02. The shape
        // itself is covered three times (0.06), the first half point around it twice (0.04), and
        // the outer half point once (0.02).
        for (const double spread : {1.0, 0.5, 0.0}) {
            QPainterPath layer;
            layer.addRoundedRect(shape.adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
            painter.fillPath(layer, QColor::fromRgbF(0, 0, 0, float(0.02 * opacity)));
        }
    }
    painter.restore();
}

void PaletteChip::updateShadowArea(const QRect &inParent)
{
    // The rectangle is grown by 2 points, one more than the shadow's 1-point reach. A chip that
    // casts no shadow, or has no parent or window, has nothing around it to repaint.
    QWidget *parent = parentWidget();
    QWidget *top = window();
    if (!look_.castsShadow || !parent || !top)
        return;
    // The window's region: the shadow may lie outside the parent too.
    top->update(QRect(parent->mapTo(top, inParent.topLeft()), inParent.size()).adjusted(-2, -2, 2, 2));
}

void PaletteChip::moveEvent(QMoveEvent *event)
{
    QAbstractButton::moveEvent(event);
    // The old place is repainted to erase the shadow left behind and the new place to draw it
    // there.
    updateShadowArea(QRect(event->oldPos(), size()));
    updateShadowArea(geometry());
}

void PaletteChip::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // The position is unchanged by a resize, so the old rectangle is the current position with the
    // old size.
    updateShadowArea(QRect(pos(), event->oldSize()));
    updateShadowArea(geometry());
}

void PaletteChip::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Draws the shadow now that the chip is shown; hideEvent repaints the same area to erase it.
    updateShadowArea(geometry());
}

void PaletteChip::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    updateShadowArea(geometry());
}

void PaletteChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dimmed chip draws at 0.65 even when it is also disabled; a disabled chip that is not
    // dimmed draws at 0.5.
    if (dimmed_ || !isEnabled())
        painter.setOpacity(dimmed_ ? 0.65 : 0.5);
    const QPalette &colours = palette();
    // Hover counts only while enabled, so a disabled chip under the pointer keeps the quiet fill
    // and border.
    const bool hovered = hovered_ && isEnabled();
    // The shared control look: its fill and border, brighter while hovered.
    const QColor fill = look_.fill.value_or(hovered ? AppPalette::panelAccentWash().resolved(colours)
                                                    : AppPalette::panelBackground().resolved(colours));
    const QColor border = look_.border.value_or(hovered ? AppPalette::panelStrongBorder().resolved(colours)
                                                        : AppPalette::panelBorder().resolved(colours));
    const QRectF frame = shapeRect();
    const double radius = cornerRadius(frame);
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, look_.borderWidth));
    painter.drawPath(path);

    const QColor textColor =
        look_.textColor.value_or(AppPalette::labelColor(AppPalette::LabelLevel::Primary, colours));
    double x = look_.paddingX;
    if (look_.fixedWidth && !look_.contentLeading) {
        // Fixed width: the content sits in the middle.
        const double content = sizeHint().width() - 2 * look_.paddingX;
        x = std::max(0.0, (width() - std::min<double>(content, width())) / 2);
        // With nothing but a symbol, the symbol's own side is centred, e.g. (28 − 13) / 2 = 7.5
        // for a 28-wide chip and a 10-point symbol.
        if (text().isEmpty() && (trailing_.isEmpty() || !trailingShown_))
            x = (width() - symbolPoints_ * 1.3) / 2;
    }
    const double midY = height() / 2.0;
    if (spinner_) {
        // Twelve spokes, the newest darkest, turning a step at a time.
        painter.save();
        painter.translate(x + spinnerSide / 2, midY);
        // The whole wheel turns 30 degrees per step. Within a frame each spoke is drawn and the
        // painter turns back 30 degrees, so spoke 0 is fully opaque and alpha falls by 0.0625 per
        // spoke, down to 0.3125 at spoke 11.
        painter.rotate(30.0 * spinnerStep_);
        for (int spoke = 0; spoke < 12; ++spoke) {
            QColor ink = look_.symbolColor.value_or(textColor);
            ink.setAlphaF(float(0.25 + 0.75 * (12 - spoke) / 12.0));
            painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
            // Each spoke runs from 3 to 5.25 points from the centre, inside the 12-point square.
            painter.drawLine(QPointF(0, -spinnerSide / 4), QPointF(0, -spinnerSide / 2 + 0.75));
            painter.rotate(-30.0);
        }
        painter.restore();
        x += spinnerSide + look_.gap;
    } else if (!symbol_.isEmpty()) {
        if (look_.symbolDisc) {
            const double disc = *look_.symbolDisc;
            // Inset by 0.25 on each side, so the 0.5-wide pen stays inside the disc's diameter.
            const QRectF circle(x + 0.25, midY - disc / 2 + 0.25, disc - 0.5, disc - 0.5);
            painter.setBrush(AppPalette::panelBackground().resolved(colours));
            painter.setPen(QPen(AppPalette::panelBorder().resolved(colours), 0.5));
            painter.drawEllipse(circle);
            // x moves by half the disc's extra width before the symbol and again after it. The
            // disc therefore takes exactly its diameter plus the gap, as sizeHint counts it.
            x += (disc - symbolPoints_ * 1.3) / 2;
        }
        const double side = symbolPoints_ * 1.3;
        const QPixmap pixmap = SymbolIcons::tinted(symbol_, side, look_.symbolColor.value_or(textColor),
                                                   devicePixelRatioF());
        // The whole pixmap, whatever its pixel size, is drawn into a side × side rectangle centred
        // on the chip's middle.
        painter.drawPixmap(QRectF(x, midY - side / 2, side, side), pixmap, QRectF(pixmap.rect()));
        x += side + look_.gap;
        if (look_.symbolDisc)
            x += (*look_.symbolDisc - side) / 2;
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(textColor);
        const QFontMetricsF metrics(font());
        const double w = metrics.horizontalAdvance(text());
        // The text rectangle is one point wider than the measured advance and as tall as the chip,
        // so AlignVCenter centres the line vertically.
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
