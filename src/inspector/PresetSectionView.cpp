/*
 * Builds the PRESET section and its popover list, both driven by a SidebarModel and its
 * ProjectController store. PresetSectionView::refresh receives the line being shown and remembers
 * it for the Save button. It then updates the picker button, the Save state and the line's notice,
 * and opens, refreshes or hides the PresetPickerPopover according to the model's showPresetPicker
 * flag. The popover rebuilds its rows only when the preset list, the selection or the scale
 * changes. Each row acts by preset id on whatever line is selected at click time.
 */
#include "inspector/PresetSectionView.h"

#include "inspector/SidebarModel.h"
#include "ui/SystemColors.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

namespace {

// A row with exactly this name gets no trash button; the match is made by name, not by id.
const QString defaultPresetName = QStringLiteral("Default");

// A linear search by id that returns a copy of the preset, or nullopt once it has been deleted, so
// a click on a stale row does nothing.
std::optional<ProjectPreset> presetWithId(const Project &project, const QUuid &id)
{
    for (const ProjectPreset &preset : project.presets)
        if (preset.id == id)
            return preset;
    return std::nullopt;
}

// Resolved on every paint like any ColorSource: the palette's secondary label colour with its
// alpha scaled by 0.6, so an alpha of 0.5 becomes 0.3.
QColor secondaryAtSixtyPercent(const QPalette &palette)
{
    QColor color = SystemColors::secondaryLabel(palette);
    color.setAlphaF(color.alphaF() * 0.6f);
    return color;
}

} // namespace

// ---- The popover

PresetPickerPopover::PresetPickerPopover(SidebarModel &model, QWidget *parent, bool asPopup)
    : InspectorPopover(parent, asPopup), model_(model), title_(new TextLine), scroll_(new QScrollArea), list_(new QWidget),
      rows_(new QVBoxLayout(list_))
{
    setObjectName(QStringLiteral("presetPicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto *titleBox = new QVBoxLayout;
    titleBox->setContentsMargins(12, 10, 12, 6);
    title_->setText(tr("SELECT PRESET"));
    title_->setColor(colorOf(&SystemColors::secondaryLabel));
    titleBox->addWidget(title_);
    layout->addLayout(titleBox);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_->setContentsMargins(8, 0, 8, 8);
    rows_->setSpacing(4);
    // This stretch is the layout's last item and stays there. Refresh deletes every item before it
    // and inserts rows at indices in front of it, which keeps the rows at the top of the list.
    rows_->addStretch();
    scroll_->setWidget(list_);
    layout->addWidget(scroll_, 1);
    // A popover closed by a click elsewhere clears the model's flag; otherwise the next refresh
    // would see the flag still set and open it again.
    QObject::connect(this, &InspectorPopover::dismissed, &model_, [this] { model_.setShowPresetPicker(false); });
}

void PresetPickerPopover::refresh(const ProjectLine &line, double uiScale)
{
    title_->setTextFont(designFont(10, uiScale, QFont::DemiBold));
    const QList<ProjectPreset> &presets = model_.store()->project().presets;
    // The height follows the preset count, capped at 320; for example, three presets give 44 × 3 +
    // 40 = 172.
    setFixedSize(SidebarModel::presetPickerWidth, SidebarModel::presetPickerHeight(presets.size()));
    // The list's background is the window's; the popover's frame around it.
    QPalette listColours = list_->palette();
    listColours.setColor(QPalette::Window, SystemColors::windowBackground(palette()));
    list_->setPalette(listColours);
    list_->setAutoFillBackground(true);

    // Rows are compared by id, by name and by whether they are the line's preset. With the same
    // list and the same scale nothing is rebuilt, so the row widgets survive refreshes that change
    // nothing here.
    QList<Row> wanted;
    for (const ProjectPreset &preset : presets)
        wanted.append({preset.id, preset.name, line.presetId() == preset.id});
    if (wanted == shownRows_ && uiScale == shownScale_)
        return;
    shownRows_ = wanted;
    shownScale_ = uiScale;

    // Everything but the final stretch is removed; deleting an item's widget destroys the row
    // together with its name, checkmark and trash children.
    while (rows_->count() > 1) {
        QLayoutItem *item = rows_->takeAt(0);
        delete item->widget();
        delete item;
    }
    qsizetype index = 0;
    for (const Row &wantedRow : std::as_const(wanted)) {
        auto *row = new PaintedButton;
        const bool selected = wantedRow.selected;
        row->setLook({5, selected ? colorOf(AppPalette::accentWash()) : colorOf(&SystemColors::controlBackground),
                      selected ? colorOf(AppPalette::subtleBorder()) : colorOf(&SystemColors::separator), 1});
        row->row()->setContentsMargins(10, 8, 10, 8);
        row->row()->setSpacing(8);
        auto *name = new TextLine;
        name->setText(wantedRow.name);
        name->setTextFont(designFont(11, uiScale, selected ? QFont::DemiBold : QFont::Normal));
        row->row()->addWidget(name, 1);
        if (selected) {
            auto *check = new InspectorSymbol(QStringLiteral("checkmark"));
            check->setPoints(10 * uiScale);
            check->setColor(colorOf(AppPalette::accent()));
            check->setObjectName(QStringLiteral("presetRowCheckmark"));
            row->row()->addWidget(check);
        }
        const QUuid id = wantedRow.id;
        // The trash button is named "presetRowDelete:<index>", where index is the row's position
        // in stored order. Like the row click, its click looks the preset up again by id, takes
        // the currently selected line, and does nothing if either is gone.
        if (wantedRow.name != defaultPresetName) {
            auto *trash = new PaintedButton;
            auto *symbol = new InspectorSymbol(QStringLiteral("trash"));
            symbol->setPoints(9 * uiScale);
            symbol->setColor(&secondaryAtSixtyPercent);
            trash->row()->addWidget(symbol);
            nameControl(trash, QStringLiteral("presetRowDelete:%1").arg(index), tr("Delete %1").arg(wantedRow.name));
            QObject::connect(trash, &QAbstractButton::clicked, &model_, [this, id] {
                const std::optional<ProjectLine> shown = model_.selectedLine();
                const std::optional<ProjectPreset> preset = presetWithId(model_.store()->project(), id);
                if (shown && preset)
                    model_.deletePresetFromList(*preset, *shown);
            });
            row->row()->addWidget(trash);
        }
        nameControl(row, QStringLiteral("presetRow:%1").arg(index), wantedRow.name);
        // The rows outlive the line they were drawn for (they stay while the
        // list looks the same): a click acts on the line shown now.
        QObject::connect(row, &QAbstractButton::clicked, &model_, [this, id] {
            const std::optional<ProjectLine> shown = model_.selectedLine();
            const std::optional<ProjectPreset> preset = presetWithId(model_.store()->project(), id);
            if (shown && preset)
                model_.applyPreset(*preset, *shown);
        });
        // The index places the row after the rows already inserted and before the stretch, which
        // keeps the project's stored order.
        rows_->insertWidget(int(index), row);
        ++index;
    }
}

// ---- The section

PresetSectionView::SaveButton PresetSectionView::makeSaveButton(const QString &objectName)
{
    // The symbol starts empty: Save gets its symbol in refresh, and Save As gets its symbol in the
    // constructor.
    SaveButton made{new PaintedButton, new InspectorSymbol(QString()), new TextLine};
    made.button->row()->setContentsMargins(0, 4, 0, 4);
    made.button->row()->setSpacing(3);
    made.button->row()->addStretch();
    made.button->row()->addWidget(made.symbol);
    made.button->row()->addWidget(made.text);
    made.button->row()->addStretch();
    // The two buttons share their row equally, whatever their words.
    made.button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    made.button->setObjectName(objectName);
    return made;
}

PresetSectionView::PresetSectionView(SidebarModel &model, QWidget *parent)
    : QWidget(parent), model_(model), pickerButton_(new PaintedButton),
      pickerSymbol_(new InspectorSymbol(QStringLiteral("slider.horizontal.3"))), pickerName_(new TextLine),
      pickerChevron_(new InspectorSymbol(QStringLiteral("chevron.up.chevron.down"))),
      save_(makeSaveButton(QStringLiteral("presetSaveButton"))),
      saveAs_(makeSaveButton(QStringLiteral("presetSaveAsButton"))), notice_(makePlainTextLabel(QString())),
      picker_(new PresetPickerPopover(model, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // The outline is the palette's separator colour at 80 % of its alpha, worked out on every
    // paint.
    pickerButton_->setLook({6, colorOf(&SystemColors::tertiaryFill), [](const QPalette &palette) {
                                QColor color = SystemColors::separator(palette);
                                color.setAlphaF(color.alphaF() * 0.8f);
                                return color;
                            },
                            1});
    pickerButton_->row()->setContentsMargins(10, 8, 10, 8);
    pickerButton_->row()->setSpacing(8);
    pickerSymbol_->setColor(colorOf(&SystemColors::secondaryLabel));
    pickerChevron_->setColor(colorOf(&SystemColors::tertiaryLabel));
    pickerName_->setObjectName(QStringLiteral("presetPickerName"));
    pickerButton_->row()->addWidget(pickerSymbol_);
    pickerButton_->row()->addWidget(pickerName_, 1);
    pickerButton_->row()->addWidget(pickerChevron_);
    pickerButton_->setObjectName(QStringLiteral("presetPickerButton"));
    QObject::connect(pickerButton_, &QAbstractButton::clicked, &model_, &SidebarModel::togglePresetPicker);
    layout->addWidget(pickerButton_);

    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(6);
    saveRow->addWidget(save_.button, 1);
    saveRow->addWidget(saveAs_.button, 1);
    saveAs_.symbol->setSymbol(QStringLiteral("plus"));
    saveAs_.text->setText(tr("Save As"));
    saveAs_.button->setAccessibleName(tr("Save As"));
    // Save As keeps the one look set here, while Save's look changes with the saved feedback and
    // is set in every refresh.
    saveAs_.button->setLook(
        {4, colorOf(AppPalette::inspectorFieldBackground()), colorOf(AppPalette::inspectorFieldBorder()), 0.75});
    // Save acts on line_, the line passed to the most recent refresh, not on the model's selection
    // at click time.
    QObject::connect(save_.button, &QAbstractButton::clicked, &model_, [this] { model_.saveCurrentPreset(line_); });
    QObject::connect(saveAs_.button, &QAbstractButton::clicked, &model_, &SidebarModel::beginSaveAs);
    layout->addLayout(saveRow);

    notice_->setObjectName(QStringLiteral("presetNotice"));
    notice_->setWordWrap(true);
    layout->addWidget(notice_);
}

void PresetSectionView::refresh(const ProjectLine &line, double uiScale)
{
    line_ = line;
    const QPalette &colours = palette();
    const QString name = model_.store()->preset(line);
    pickerSymbol_->setPoints(10 * uiScale);
    pickerChevron_->setPoints(9 * uiScale);
    pickerName_->setText(name);
    pickerName_->setTextFont(designFont(12, uiScale, QFont::Medium));
    pickerButton_->setAccessibleName(tr("Preset %1").arg(name));

    // While the model shows its saved feedback, Save turns into an accent-tinted "Saved!" with a
    // checkmark, and its accessible name follows the word.
    const bool saved = model_.showSavedFeedback();
    save_.symbol->setSymbol(saved ? QStringLiteral("checkmark") : QStringLiteral("square.and.arrow.down"));
    save_.text->setText(saved ? tr("Saved!") : tr("Save"));
    save_.button->setAccessibleName(save_.text->text());
    save_.button->setLook({4,
                           saved ? colorOf(AppPalette::accentWash()) : colorOf(AppPalette::inspectorFieldBackground()),
                           saved ? colorOf(AppPalette::subtleBorder()) : colorOf(AppPalette::inspectorFieldBorder()),
                           0.75});
    const ColorSource saveColour = saved ? colorOf(AppPalette::accent()) : colorOf(&SystemColors::label);
    save_.symbol->setColor(saveColour);
    save_.text->setColor(saveColour);
    saveAs_.symbol->setColor(colorOf(&SystemColors::label));
    // Both buttons share the symbol size and the font. The loop copies the small struct of
    // pointers, so the widgets it changes are still the members' own.
    for (const SaveButton &button : {save_, saveAs_}) {
        button.symbol->setPoints(8 * uiScale);
        button.text->setTextFont(designFont(10, uiScale));
    }

    // The notice belongs to one line id: any other line gets nothing, and the label is then hidden
    // with its text emptied.
    const std::optional<QString> notice = model_.presetNoticeText(line.lineId());
    notice_->setVisible(notice.has_value());
    notice_->setText(notice.value_or(QString()));
    notice_->setFont(designFont(10, uiScale));
    setTextColor(notice_, SystemColors::secondaryLabel(colours));

    // The same pattern as the model tooltip: the picker is opened only when it is not yet visible,
    // so later refreshes rebuild its rows in place. Passing true asks for the placement past the
    // picker button's trailing edge when that fits.
    if (model_.showPresetPicker()) {
        picker_->refresh(line, uiScale);
        if (!picker_->isVisible())
            picker_->popUp(pickerButton_, true);
    } else if (picker_->isVisible()) {
        picker_->hide();
    }
}

} // namespace quillora
