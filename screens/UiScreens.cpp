// The widget foundation's own pictures: the colour palette, the symbol
// table and an alert, to check colours and icons in both appearances.

#include "SampleProject.h"
#include "ScreenTour.h"

#include "editor/TagPillAttachment.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/SymbolIcons.h"
#include "ui/WidgetSupport.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

using namespace quillora;
using namespace quillora::screens;

namespace {

class Swatch : public QWidget {
public:
    Swatch(const QColor &colour, double scale) : colour_(colour)
    {
        // 40 by 22 points at scale 1, so 80 by 44 pixels at scale 2.
        setFixedSize(int(40 * scale), int(22 * scale));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(colour_);
        // Inset by half a pixel so the 1-pixel antialiased border lies on pixel centres and isn't
        // cut by the widget's edge; 4 is the corner radius.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    QColor colour_;
};

// The pills of every category, drawn as the editor draws them.
class PillStrip : public QWidget {
public:
    explicit PillStrip(double scale) : scale_(scale)
    {
        // One pill for each category, labelled with the category's raw value in lower case and
        // drawn with this widget's palette.
        for (const TagCategory category : allTagCategories)
            pills_.append(TagPillAttachment(rawValue(category).toLower(), category,
                                            designFont(14, scale), scale, palette()));
        double width = 0;
        double height = 0;
        for (const TagPillAttachment &pill : pills_) {
            // Each pill adds its width plus an 8-point gap, the last one too; the height is that
            // of the tallest pill.
            width += pill.metrics().width + 8 * scale;
            height = std::max(height, pill.metrics().height);
        }
        // Two pixels more than the tallest pill, for the 1-pixel top offset used when painting.
        setFixedSize(int(width), int(height) + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        double x = 0;
        // The same advance as in the constructor, so the pills end where the fixed width was
        // measured.
        for (const TagPillAttachment &pill : pills_) {
            pill.paint(painter, QPointF(x, 1));
            x += pill.metrics().width + 8 * scale_;
        }
    }

private:
    double scale_;
    QList<TagPillAttachment> pills_;
};

// Pictures with their names in two columns, filled top to bottom; the grid
// is returned for more rows below.
QGridLayout *namedColumns(QWidget *sheet, const QList<std::pair<QWidget *, QString>> &items, double scale,
                          double textPoints)
{
    auto *grid = new QGridLayout(sheet);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(int(8 * scale));
    grid->setVerticalSpacing(int(4 * scale));
    // Half the item count rounded up, so the first column takes the odd one. The palette's 27
    // colours give 14 rows: items 0–13 in column 0 and 14–26 in column 2.
    const int rows = int((items.size() + 1) / 2);
    for (qsizetype index = 0; index < items.size(); ++index) {
        const int row = int(index % rows);
        // Each item uses two grid columns, picture then name, so column is 0 or 2 and the name
        // goes in 1 or 3.
        const int column = int(index / rows) * 2;
        grid->addWidget(items.at(index).first, row, column);
        QLabel *label = makePlainTextLabel(items.at(index).second);
        label->setFont(designFont(textPoints, scale));
        grid->addWidget(label, row, column + 1);
    }
    return grid;
}

} // namespace

QUILLORA_SCREEN("palette", 560)
{
    const double scale = context.uiScale;
    auto *sheet = new QWidget;
    // Read from the new sheet, so colours that depend on the appearance resolve against the
    // palette in use for this picture.
    const QPalette colours = sheet->palette();
    // The first seven colours are plain; the other twenty are resolved against the sheet's
    // palette.
    const QList<std::pair<const char *, QColor>> named{
        {"accent", AppPalette::accent()},
        {"accentPressed", AppPalette::accentPressed()},
        {"navy", AppPalette::navy()},
        {"tagEmotion", AppPalette::tagEmotion()},
        {"tagVocal", AppPalette::tagVocal()},
        {"tagPacing", AppPalette::tagPacing()},
        {"tagCharacter", AppPalette::tagCharacter()},
        {"editorBackground", AppPalette::editorBackground().resolved(colours)},
        {"toolbarBackground", AppPalette::toolbarBackground().resolved(colours)},
        {"sidebarBackground", AppPalette::sidebarBackground().resolved(colours)},
        {"sidebarDivider", AppPalette::sidebarDivider().resolved(colours)},
        {"inspectorTint", AppPalette::inspectorTint().resolved(colours)},
        {"inspectorFieldBackground", AppPalette::inspectorFieldBackground().resolved(colours)},
        {"inspectorFieldBorder", AppPalette::inspectorFieldBorder().resolved(colours)},
        {"lineRowBackground", AppPalette::lineRowBackground().resolved(colours)},
        {"lineRowSelectedBackground", AppPalette::lineRowSelectedBackground().resolved(colours)},
        {"inputBackground", AppPalette::inputBackground().resolved(colours)},
        {"cardBackground", AppPalette::cardBackground().resolved(colours)},
        {"fieldBorder", AppPalette::fieldBorder().resolved(colours)},
        {"focusBorder", AppPalette::focusBorder().resolved(colours)},
        {"accentWash", AppPalette::accentWash().resolved(colours)},
        {"accentWashStrong", AppPalette::accentWashStrong().resolved(colours)},
        {"subtleBorder", AppPalette::subtleBorder().resolved(colours)},
        {"panelBackground", AppPalette::panelBackground().resolved(colours)},
        {"panelAccentWash", AppPalette::panelAccentWash().resolved(colours)},
        {"panelBorder", AppPalette::panelBorder().resolved(colours)},
        {"panelStrongBorder", AppPalette::panelStrongBorder().resolved(colours)},
    };
    QList<std::pair<QWidget *, QString>> items;
    for (const auto &[name, colour] : named)
        items.append({new Swatch(colour, scale), QString::fromLatin1(name)});
    QGridLayout *grid = namedColumns(sheet, items, scale, 12);
    // The pill strip takes the row after the last one used and spans all four columns.
    grid->addWidget(new PillStrip(scale), grid->rowCount(), 0, 1, 4);
    return sheet;
}

QUILLORA_SCREEN("symbols", 560)
{
    const double scale = context.uiScale;
    auto *sheet = new QWidget;
    QList<std::pair<QWidget *, QString>> items;
    // One row per table entry: the symbol tinted in the accent colour at 14 points, rendered at
    // the sheet's device pixel ratio.
    for (const SymbolIcons::Entry &entry : SymbolIcons::table()) {
        auto *icon = new QLabel;
        icon->setPixmap(SymbolIcons::tinted(QString::fromLatin1(entry.symbol), 14 * scale, AppPalette::accent(),
                                            sheet->devicePixelRatioF()));
        items.append({icon, QString::fromLatin1(entry.symbol)});
    }
    // The grid isn't needed here, as nothing goes below the symbols.
    namedColumns(sheet, items, scale, 11);
    return sheet;
}

QUILLORA_SCREEN("alert", 0)
{
    AlertRequest request;
    request.icon = QMessageBox::Warning;
    request.text = QStringLiteral("Do you want to save the changes made to \u201CThe Lighthouse\u201D?");
    request.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
    request.buttons = {{QStringLiteral("Save"), QMessageBox::AcceptRole},
                       {QStringLiteral("Don't Save"), QMessageBox::DestructiveRole},
                       {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    // Index 2 is the third button, Cancel.
    request.cancelButton = 2;
    // No parent, so the box is a window of its own, matching the width 0 given to this screen.
    return WidgetDialogPresenter::makeMessageBox(nullptr, request);
}
