/*
 * Derives what the tag palette shows from the controller's current state, and caches nothing
 * between calls. selectedLine finds the single selected line by its id among the script lines.
 * selectedModel reads that line's effective model for the project, and the toolbar test, the tips
 * model and the tips label all branch on that one value. The other functions build fixed texts,
 * the STRESS item and the shortcut strings, and turn a category chip colour into a QColor for a
 * given palette.
 */
#include "editor/TagPaletteState.h"

#include "document/ProjectController.h"
#include "ui/AppPalette.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QPalette>

namespace quillora::TagPaletteState {

namespace {

// Translates in the fixed "TagPalette" context, because these free functions have no class to give
// tr() a context.
QString tr(const char *text)
{
    return QCoreApplication::translate("TagPalette", text);
}

} // namespace

std::optional<ProjectLine> selectedLine(const ProjectController &store)
{
    const QSet<QUuid> &selected = store.selectedLineIds();
    // Zero or several selected ids both give no line; a selected id that matches no entry of
    // scriptLines() also falls through to nullopt.
    if (selected.size() != 1)
        return std::nullopt;
    const QUuid id = *selected.cbegin();
    for (const ProjectLine &line : store.scriptLines())
        if (line.lineId() == id)
            return line;
    return std::nullopt;
}

namespace {

std::optional<QString> selectedModel(const ProjectController &store)
{
    const std::optional<ProjectLine> line = selectedLine(store);
    if (!line)
        return std::nullopt;
    // The model comes from the line's effective settings against the project, not from the line's
    // own fields alone.
    return line->effectiveSettings(store.project()).model;
}

} // namespace

bool showsTagToolbar(const ProjectController &store)
{
    // An absent model compares unequal to "v3", so having no selected line hides the toolbar.
    return selectedModel(store) == QStringLiteral("v3");
}

QString deliveryTipsModel(const ProjectController &store)
{
    return selectedModel(store).value_or(QStringLiteral("v2"));
}

QString deliveryTipsModelLabel(const ProjectController &store)
{
    const std::optional<QString> model = selectedModel(store);
    // A nullopt model matches neither string, so no selection gives "Standard", and so do "v2" and
    // any model other than the two named here.
    if (model == QStringLiteral("v3"))
        return tr("Expressive");
    if (model == QStringLiteral("Flash"))
        return tr("Draft");
    return tr("Standard");
}

QString deliveryTipsButtonText(const ProjectController &store)
{
    return tr("Delivery Tips · ") + deliveryTipsModelLabel(store);
}

TagItem stressItem()
{
    return TagItem(QStringLiteral("STRESS"), QString(), TagCategory::Stress);
}

QString toggleSymbol(bool expanded)
{
    return expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
}

QString toggleHelp(bool expanded)
{
    const QString keys = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T).toString(QKeySequence::NativeText);
    return (expanded ? tr("Collapse tag palette (%1)") : tr("Expand tag palette (%1)")).arg(keys);
}

QString stressShortcutText()
{
    return QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S).toString(QKeySequence::NativeText);
}

QColor resolvedChipColor(const TagChipColor &color, const QPalette &palette)
{
    // A system colour is read straight from the palette; any other colour uses its sRGB value
    // resolved for a dark or light appearance, chosen by the palette itself.
    if (color.system) {
        switch (*color.system) {
        case TagChipColor::System::ControlBackground:
            return palette.color(QPalette::Active, QPalette::Base);
        case TagChipColor::System::PrimaryLabel:
            return AppPalette::labelColor(AppPalette::LabelLevel::Primary, palette);
        }
    }
    const SRGBColor rgb =
        color.resolved(isDarkAppearance(palette) ? AppearanceName::DarkAqua : AppearanceName::Aqua);
    // The resolved components are doubles; QColor takes floats in the 0 to 1 range.
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

} // namespace quillora::TagPaletteState
