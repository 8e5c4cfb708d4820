/*
 * Paints a track as a faint wash of the text colour and lays checkable Segment buttons across it
 * with equal stretch. An exclusive QButtonGroup keeps one segment checked and maps each button's
 * id to its index. A user click reaches activated through the group's idClicked, while
 * setCurrentIndex only checks a button, so changes made by the program stay silent.
 */
#include "ui/SegmentedControl.h"

#include "ui/RoundedFrame.h"
#include "ui/SystemColors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace quillora {

namespace {

class Segment final : public QAbstractButton {
public:
    Segment(const QString &title, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setFont(QApplication::font());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // Text advance plus 20 wide and line height plus 6 tall: a title 40 wide in a 16-high font
        // asks for 60×22. Because minimumSizeHint returns the same, layouts never cut the title.
        return QSize(int(metrics.horizontalAdvance(text())) + 20, int(metrics.height()) + 6);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPalette &colours = palette();
        if (isChecked()) {
            const bool dark = isDarkAppearance(colours);
            RoundedShape raised;
            // On a dark palette the raised segment is the button colour lightened by 35 percent,
            // on a light one the base colour.
            raised.fill = [dark](const QPalette &p) {
                return dark ? p.color(QPalette::Active, QPalette::Button).lighter(135)
                            : p.color(QPalette::Active, QPalette::Base);
            };
            raised.stroke = [](const QPalette &p) { return SystemColors::separator(p); };
            raised.strokeWidth = 0.5;
            raised.radius = 5;
            // Inset by 1.5 on every side so the raised shape sits inside the track with a margin.
            paintRoundedShape(painter, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), raised, colours);
        }
        // Set after the raised shape is drawn, so a press dims only the title.
        if (isDown())
            painter.setOpacity(0.7);
        painter.setFont(font());
        painter.setPen(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            // Reset so a pressed segment's focus ring still draws at full strength.
            painter.setOpacity(1);
            painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        }
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList &titles, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_.setExclusive(true);
    for (int index = 0; index < titles.size(); ++index) {
        auto *segment = new Segment(titles.at(index), this);
        segment->setAccessibleName(titles.at(index));
        segments_.append(segment);
        // The button id is the index, so idClicked hands the index straight to activated.
        group_.addButton(segment, index);
        layout->addWidget(segment, 1);
    }
    // Matches current_ starting at 0; with no titles nothing is checked.
    if (!segments_.isEmpty())
        segments_.first()->setChecked(true);
    connect(&group_, &QButtonGroup::idClicked, this, [this](int index) {
        current_ = index;
        emit activated(index);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= segments_.size())
        return;
    current_ = index;
    // setChecked is not a click, so activated does not fire; the exclusive group unchecks the
    // segment chosen before.
    segments_.at(index)->setChecked(true);
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    RoundedShape track;
    track.fill = [](const QPalette &p) {
        QColor fill = p.color(QPalette::Active, QPalette::WindowText);
        // Replaces the text colour's alpha rather than scaling it.
        fill.setAlphaF(isDarkAppearance(p) ? 0.12f : 0.08f);
        return fill;
    };
    track.radius = 6;
    // Child widgets paint after this, so the segments and the raised one lie over the track.
    paintRoundedShape(painter, QRectF(rect()), track, palette());
}

} // namespace quillora
