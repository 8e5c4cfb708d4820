#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QPainter;
class QTimer;

namespace quillora {

// A small button of the tag palette and the selection bar: a symbol and/or
// a text on a rounded rectangle or a capsule. Its colours are either fixed
// (a tag chip in its category's colours) or the shared control look, which
// follows the hover state (the quiet fill of chips and pills, stronger
// under the pointer).
class PaletteChip : public QAbstractButton {
    Q_OBJECT

public:
    enum class Shape { Rounded, Capsule };
    struct Look {
        Shape shape = Shape::Rounded;
        // No fill: the control fill, hovered or not, with its border.
        std::optional<QColor> fill;
        std::optional<QColor> border;
        double borderWidth = 0.75;
        std::optional<QColor> textColor;
        std::optional<QColor> symbolColor;
        // Paddings (fixed points) and an optional fixed height or width.
        double paddingX = 9;
        double paddingY = 5;
        std::optional<double> fixedHeight;
        std::optional<double> fixedWidth;
        double gap = 6;
        // With a fixed width: the content from the leading padding on
        // (centred otherwise).
        bool contentLeading = false;
        // The symbol on a disc of this diameter, in the control fill and
        // border.
        std::optional<double> symbolDisc;
        // The shared control look's faint shadow (black at 0.06, a point
        // around the shape), painted by the view that holds the chip.
        bool castsShadow = false;
    };

    PaletteChip(const QString &objectName, const QString &accessibleName, QWidget *parent = nullptr);

    void setLook(const Look &look);
    void setSymbol(const QString &symbol, double points);
    void setFonts(const QFont &textFont);
    // A second text after the first (a key hint), in its own font and colour.
    void setTrailingText(const QString &text, const QFont &font, const QColor &color);
    // Leaves the second text out (and its room) where the row is short of
    // space; it comes back when shown again.
    void setTrailingShown(bool shown);
    // The size with the second text shown or left out, whichever it is now.
    QSize sizeHintWithTrailing(bool shown) const;
    void setDimmed(bool dimmed);
    // A small spinner turns in the symbol's place (work under way).
    void setSpinning(bool spinning);
    bool isSpinning() const { return spinner_ != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints, on `host` below its children, the shadow of every shown chip
    // within it that casts one. A shadow reaches past the chip's own
    // rectangle, where only what lies below the chip can draw; the host
    // leaves room around such chips.
    static void paintShadows(QPainter &painter, const QWidget &host);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The shape's rectangle (inside the border's half width) and corner.
    QRectF shapeRect() const;
    double cornerRadius(const QRectF &shape) const;
    // Has what lies around `inParent` (the chip's place) drawn again, so
    // its shadow follows the chip.
    void updateShadowArea(const QRect &inParent);

    Look look_;
    QString symbol_;
    double symbolPoints_ = 0;
    QString trailing_;
    QFont trailingFont_;
    QColor trailingColor_;
    bool trailingShown_ = true;
    bool hovered_ = false;
    bool dimmed_ = false;
    QTimer *spinner_ = nullptr;
    int spinnerStep_ = 0;
};

} // namespace quillora
