/*
 * Makes fonts at design points times the held scale and records each widget handed to assign with
 * its request, so setScale can rebuild the font of every widget that still exists. Only widgets
 * given their font through assign follow later scale changes.
 */
#include "ui/ScaledFonts.h"

#include "ui/WidgetSupport.h"

#include <QFontDatabase>

namespace quillora {

QFont ScaledFonts::font(double points, QFont::Weight weight, bool monospaced) const
{
    // Monospaced asks for the family of the system fixed font; designFont falls back to the fixed
    // font itself when that family is missing.
    QFont made = monospaced ? designFont(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), points,
                                         scale_, true)
                            : designFont(points, scale_);
    made.setWeight(weight);
    return made;
}

void ScaledFonts::assign(QWidget *widget, double points, QFont::Weight weight, bool monospaced)
{
    widget->setFont(font(points, weight, monospaced));
    // Views that remake their rows leave entries of deleted widgets behind.
    if (assigned_.size() >= 64 && assigned_.size() % 64 == 0)
        assigned_.removeIf([](const Assigned &entry) { return entry.widget.isNull(); });
    assigned_.append(Assigned{widget, points, weight, monospaced});
}

void ScaledFonts::setScale(double scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    // Dead entries go first because the loop below dereferences every pointer.
    assigned_.removeIf([](const Assigned &entry) { return entry.widget.isNull(); });
    for (const Assigned &entry : std::as_const(assigned_))
        entry.widget->setFont(font(entry.points, entry.weight, entry.monospaced));
}

} // namespace quillora
