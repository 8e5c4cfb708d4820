#pragma once

#include "voices/ChooseVoiceSheetState.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace quillora {

// The small controls the voice chooser's bars are made of. Each draws
// itself in the chooser's palette at the chooser's fixed sizes.

// A bar of the sheet: a background from the chooser's palette (resolved
// when drawn, so it follows the appearance) and optional hairlines along its
// top and bottom edges.
class ChooserBar : public QWidget {
    Q_OBJECT

public:
    using Background = std::function<QColor(const QPalette &)>;
    enum Hairline { None = 0, Top = 1, Bottom = 2 };

    ChooserBar(Background background, int hairlines, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Background background_;
    int hairlines_;
};

// One line of plain text in one of the chooser's colours, resolved when it
// is drawn (so it follows the appearance); cut at the end when too narrow.
class ChooserText : public QWidget {
    Q_OBJECT

public:
    using Colour = std::function<QColor(const QPalette &)>;
    ChooserText(const QString &text, const QFont &font, Colour colour, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    Colour colour_;
};

// A symbol drawn as a plain, chrome-less button (the close button, the
// search field's clear button).
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(QString symbol, double points, double opacity, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    double points_;
    double opacity_;
};

// The search box: a magnifying glass, the one-line field and, while the
// field holds any text, a clear button, in a rounded box 22 points high.
class ChooserSearchBox : public QWidget {
    Q_OBJECT

public:
    explicit ChooserSearchBox(ChooseVoiceModel &vm, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    SymbolButton *clearButton() const { return clear_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    ChooseVoiceModel &vm_;
    QLineEdit *field_;
    SymbolButton *clear_;
};

// One segment of the scope control.
class ScopeSegment : public QAbstractButton {
    Q_OBJECT

public:
    enum class Position { First, Middle, Last };
    ScopeSegment(Position position, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Position position_;
};

// A filter menu: a drop-down whose label is a box with the filter's title,
// its value ("Any" or the chosen one, cut at the end when too wide) and a
// chevron; its menu offers "Any", a divider and the values.
class FilterMenuButton : public QToolButton {
    Q_OBJECT

public:
    FilterMenuButton(ChooseVoiceModel &vm, FilterMenu menu, int width, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChooseVoiceModel &vm_;
    FilterMenu filterMenu_;
};

// A text link (accent colour, the pressed accent while hovered, the
// pointing hand over it).
class ClearActionLink : public QAbstractButton {
    Q_OBJECT

public:
    ClearActionLink(const QString &title, const QString &toolTip, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool isHovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool hovering_ = false;
};

// The row of column titles over the list. The five sortable titles take
// clicks on their text and arrow only; the arrow marks the sort column and
// points down while the sort is descending.
class ColumnHeader : public QWidget {
    Q_OBJECT

public:
    explicit ColumnHeader(ChooseVoiceSheetState &sheet, QWidget *parent = nullptr);

    // The grid's width: the list's viewport, so the titles stand over
    // their cells whatever the scroll bar takes.
    void setGridWidth(int width);
    // Where the sort column's title (text and arrow) lies.
    QRect titleRect(ChooseVoiceModel::SortKey key) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    ChooseVoiceSheetState &sheet_;
    int gridWidth_ = 0;
};

// A quality badge followed by a short explanation (the footer's legend).
class LegendItem : public QWidget {
    Q_OBJECT

public:
    LegendItem(VoiceCatalogEntry::Quality quality, bool forLegend, const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VoiceCatalogEntry::Quality quality_;
    bool forLegend_;
    QString text_;
};

// The footer's buttons: "Cancel" in the field box, and the accent default
// button ("Use voice", "Use Aria"), dimmed to half while disabled.
class FooterButton : public QPushButton {
    Q_OBJECT

public:
    enum class Kind { Plain, Default };
    FooterButton(Kind kind, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind kind_;
};

} // namespace quillora
