#pragma once

#include "ui/AppPalette.h"

#include <QAbstractButton>
#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QTimer;

namespace quillora {

// A colour that follows the appearance: resolved from the palette in force
// whenever it is drawn.
using ColorSource = std::function<QColor(const QPalette &)>;
ColorSource colorOf(const AdaptiveColor &color);
ColorSource colorOf(const QColor &color);
ColorSource colorOf(QColor (*systemColor)(const QPalette &));
// The text and window-text roles of `widget` set to the colour (for
// labels that draw with the palette).
void setTextColor(QWidget *widget, const QColor &color);

// A button drawn as the inspector draws its controls: a rounded rectangle
// filled and outlined in appearance colours around a row of child widgets,
// which pass their clicks on to it. Reached by Tab; a focused one shows an
// accent ring.
class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        double radius = 6;
        ColorSource fill;
        ColorSource stroke;
        double strokeWidth = 1;
    };

    explicit PaintedButton(QWidget *parent = nullptr);

    void setLook(Look look);
    const Look &look() const { return look_; }
    // The row the content goes into (margins are the button's padding).
    QHBoxLayout *row() const { return row_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Drawn over the background, under the children.
    virtual void paintDecoration(QPainter &painter, const QRectF &bounds);

private:
    Look look_;
    QHBoxLayout *row_;
};

// A symbol image, `points` square, tinted in one colour.
class InspectorSymbol : public QWidget {
    Q_OBJECT

public:
    explicit InspectorSymbol(QString symbol, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setPoints(double points);
    void setColor(ColorSource color);
    const QString &symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    double points_ = 12;
    ColorSource color_;
};

// One line of plain text, cut at its end with "…" when it does not fit; a
// shrinking one first draws itself smaller, down to a share of its size.
class TextLine : public QWidget {
    Q_OBJECT
    // Whether the text is cut short even at its smallest allowed size.
    Q_PROPERTY(bool textElided READ isElided)

public:
    explicit TextLine(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return text_; }
    void setTextFont(const QFont &font);
    void setColor(ColorSource color);
    // 1 keeps the size; 0.62 lets the text shrink to 62 % before it is cut.
    void setMinimumScaleFactor(double factor);
    void setAlignment(Qt::Alignment alignment);
    // The font the text is drawn in at the widget's present width.
    QFont fittedFont() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QFont font_;
    ColorSource color_;
    double minimumScaleFactor_ = 1.0;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A spinning arc: something is under way.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *timer_;
    int angle_ = 0;
    QColor color_ = Qt::white;
};

// A popover: a small window beside the control it belongs to, closed by a
// click anywhere else. A click on that control itself only closes it (the
// control does not see the click), so a toggle never opens it again at once.
class InspectorPopover : public QFrame {
    Q_OBJECT

public:
    // A popover that is no popup is an ordinary widget with the same
    // content (the screenshot tour shows them so).
    explicit InspectorPopover(QWidget *parent = nullptr, bool asPopup = true);

    // Shows the popover beside `anchor`: past its trailing edge when that
    // fits on the screen, else below it (above where the screen ends).
    void popUp(QWidget *anchor, bool besideTrailingEdge);

signals:
    // Hidden, by whatever means.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QWidget> anchor_;
};

// One section of the inspector: its title, a fine rule, and the content
// below it (a column with 8 points between children).
class SectionBlock : public QWidget {
    Q_OBJECT

public:
    SectionBlock(const QString &title, int topPadding, QWidget *parent = nullptr);

    QVBoxLayout *content() const { return content_; }
    void setUiScale(double uiScale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextLine *title_;
    QWidget *body_;
    QVBoxLayout *content_;
};


} // namespace quillora
