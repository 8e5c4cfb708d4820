/*
 * Implements a combo box whose rows come from ChoiceRow values and are reported by tag rather than
 * by index. setRows rebuilds the items at the given scale, keeping the chosen tag and, while the
 * list is open, the highlighted row. A palette change rebuilds too, so symbol icons take the new
 * text colour. Rebuilds and programmatic selections block signals, so only a user's activation
 * emits chosen.
 */
#include "app/ChoicePicker.h"

#include "ui/SymbolIcons.h"
#include "ui/WidgetSupport.h"

#include <QAbstractItemView>
#include <QEvent>

#include <optional>

namespace quillora {

ChoicePicker::ChoicePicker(QWidget *parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QComboBox::activated, this, [this](int index) {
        // The range check drops an index that has no matching entry in rows_.
        if (index >= 0 && index < rows_.size())
            emit chosen(rows_.at(index).tag);
    });
}

void ChoicePicker::setRows(const QList<ChoiceRow> &rows, double scale)
{
    // Identical rows at the same scale skip the rebuild, so an open list is not disturbed by a
    // refresh with unchanged content.
    if (rows == rows_ && scale == scale_)
        return;
    rows_ = rows;
    scale_ = scale;
    rebuildKeepingChoice();
}

// The rows change under an open list when a device comes or goes: the row
// the user was on stays highlighted, so that Return still takes it.
void ChoicePicker::rebuildKeepingChoice()
{
    const QString selected = selection();
    std::optional<QString> highlighted;
    // The highlight is remembered by tag, not by row, because a device coming or going can shift
    // its index.
    if (view()->isVisible() && view()->currentIndex().isValid())
        highlighted = itemData(view()->currentIndex().row()).toString();
    rebuild();
    setSelection(selected);
    if (highlighted) {
        if (const int row = findData(*highlighted); row >= 0)
            view()->setCurrentIndex(model()->index(row, modelColumn()));
    }
}

void ChoicePicker::rebuild()
{
    const QSignalBlocker blocker(this);
    clear();
    setFont(designFont(13, scale_));
    // Example: at scale 1.25, 14 × 1.25 = 17.5 truncates to 17-point icons.
    const int iconPoints = int(14 * scale_);
    setIconSize(QSize(iconPoints, iconPoints));
    for (const ChoiceRow &row : rows_) {
        const QIcon icon = row.symbol.isEmpty()
                               ? QIcon()
                               : QIcon(SymbolIcons::tinted(row.symbol, 14 * scale_, palette().color(QPalette::Text),
                                                           devicePixelRatioF()));
        addItem(icon, row.title, row.tag);
    }
}

void ChoicePicker::setSelection(const QString &tag)
{
    const QSignalBlocker blocker(this);
    qsizetype found = -1;
    for (qsizetype index = 0; index < rows_.size(); ++index)
        if (rows_.at(index).tag == tag) {
            found = index;
            break;
        }
    // A tag matching no row leaves found at -1, and setCurrentIndex(-1) shows no row chosen.
    setCurrentIndex(int(found));
}

QString ChoicePicker::selection() const
{
    const int index = currentIndex();
    return index >= 0 && index < rows_.size() ? rows_.at(index).tag : QString();
}

void ChoicePicker::showPopup()
{
    emit popupAboutToShow();
    QComboBox::showPopup();
}

void ChoicePicker::hidePopup()
{
    QComboBox::hidePopup();
    emit popupHidden();
}

void ChoicePicker::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    // Symbols are drawn in the text colour of the palette in force.
    if (event->type() == QEvent::PaletteChange && !rows_.isEmpty())
        rebuildKeepingChoice();
}

} // namespace quillora
