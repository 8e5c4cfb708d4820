/*
 * Implements a row of equal-width toggle segments, one per ChoiceRow, drawn over a rounded field.
 * setSegments rebuilds every segment and keeps the chosen tag if it still exists. Segment index i
 * always pairs with rows_ index i, which is how selection, setSelection and segment map between
 * buttons and tags. Clicking a segment leaves it the only one checked and emits chosen with its
 * tag.
 */
#include "app/SegmentedPicker.h"

#include "ui/AppPalette.h"
#include "ui/WidgetSupport.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace quillora {

namespace {

class Segment final : public QAbstractButton {
public:
    Segment(const QString &title, double scale, QWidget *parent) : QAbstractButton(parent), scale_(scale)
    {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setFont(designFont(12, scale, QFont::Medium));
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Example: a title 60 pixels wide at scale 1.5 gives 60 + 36 = 96 by 33 pixels.
        return {metrics.horizontalAdvance(text()) + int(std::lround(24 * scale_)),
                int(std::lround(22 * scale_))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 1.5 inset keeps the 1.5-wide focus ring inside the widget.
        const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const double radius = 4.5 * scale_;
        QColor textColor = palette().color(QPalette::ButtonText);
        // Checked wins over hover: the chosen segment is filled with the accent (or the disabled
        // highlight) under white text, and an unchecked one under the mouse gets the accent wash.
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(isEnabled() ? AppPalette::accent() : palette().color(QPalette::Disabled, QPalette::Highlight));
            painter.drawRoundedRect(area, radius, radius);
            textColor = Qt::white;
        } else if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppPalette::accentWash().resolved(palette()));
            painter.drawRoundedRect(area, radius, radius);
        }
        // Only unchecked segments grey their text when disabled; a checked one keeps white.
        if (!isEnabled() && !isChecked())
            textColor = palette().color(QPalette::Disabled, QPalette::ButtonText);
        if (hasFocus()) {
            painter.setPen(QPen(AppPalette::focusBorder().resolved(palette()), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(area, radius, radius);
        }
        painter.setPen(textColor);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    double scale_;
};

} // namespace

SegmentedPicker::SegmentedPicker(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedPicker::setSegments(const QList<ChoiceRow> &rows, double scale)
{
    // Read before the old buttons are deleted, because selection() reads their checked state.
    const QString selected = selection();
    qDeleteAll(segments_);
    segments_.clear();
    rows_ = rows;
    scale_ = scale;
    auto *row = static_cast<QHBoxLayout *>(layout());
    const int inset = int(std::lround(1 * scale));
    row->setContentsMargins(inset, inset, inset, inset);
    int widest = 0;
    for (const ChoiceRow &choice : rows) {
        auto *segment = new Segment(choice.title, scale, this);
        nameControl(segment, QStringLiteral("segment-") + choice.tag, choice.title);
        widest = std::max(widest, segment->sizeHint().width());
        // The buttons are not grouped, so this handler unchecks the others through setSelection;
        // without it, clicking the chosen segment would uncheck it.
        connect(segment, &QAbstractButton::clicked, this, [this, tag = choice.tag] {
            setSelection(tag);
            emit chosen(tag);
        });
        segments_.append(segment);
        row->addWidget(segment);
    }
    // Equal segments, as wide as the widest title needs.
    for (QAbstractButton *segment : segments_)
        segment->setFixedWidth(widest);
    // A tag no longer present leaves every segment unchecked, and selection() then returns empty.
    setSelection(selected);
}

void SegmentedPicker::setSelection(const QString &tag)
{
    for (qsizetype index = 0; index < segments_.size(); ++index)
        segments_.at(index)->setChecked(rows_.at(index).tag == tag);
}

QString SegmentedPicker::selection() const
{
    for (qsizetype index = 0; index < segments_.size(); ++index)
        if (segments_.at(index)->isChecked())
            return rows_.at(index).tag;
    return {};
}

QAbstractButton *SegmentedPicker::segment(const QString &tag) const
{
    for (qsizetype index = 0; index < segments_.size(); ++index)
        if (rows_.at(index).tag == tag)
            return segments_.at(index);
    return nullptr;
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppPalette::fieldBorder().resolved(palette()), 1));
    painter.setBrush(palette().color(QPalette::Base));
    const double radius = 6 * scale_;
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace quillora
