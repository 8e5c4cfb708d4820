#pragma once

#include "inspector/InspectorControls.h"
#include "model/Project.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillora {

class SidebarModel;

// The popover list of the project's presets: one row per preset in stored
// order, the line's own checked, each but "Default" with a trash button.
class PresetPickerPopover : public InspectorPopover {
    Q_OBJECT

public:
    PresetPickerPopover(SidebarModel &model, QWidget *parent = nullptr, bool asPopup = true);

    // `line` is the line the list is drawn for.
    void refresh(const ProjectLine &line, double uiScale);

private:
    struct Row {
        QUuid id;
        QString name;
        bool selected;
        friend bool operator==(const Row &, const Row &) = default;
    };

    SidebarModel &model_;
    TextLine *title_;
    QScrollArea *scroll_;
    QWidget *list_;
    QVBoxLayout *rows_;
    QList<Row> shownRows_;
    double shownScale_ = 0;
};

// The PRESET section: the picker button with its popover, Save and Save
// As, and the notice of a preset whose voice the account no longer has.
class PresetSectionView : public QWidget {
    Q_OBJECT

public:
    PresetSectionView(SidebarModel &model, QWidget *parent = nullptr);

    void refresh(const ProjectLine &line, double uiScale);
    PresetPickerPopover *picker() const { return picker_; }

private:
    // A Save or Save As button: a symbol and a word, centred.
    struct SaveButton {
        PaintedButton *button;
        InspectorSymbol *symbol;
        TextLine *text;
    };
    SaveButton makeSaveButton(const QString &objectName);

    SidebarModel &model_;
    PaintedButton *pickerButton_;
    InspectorSymbol *pickerSymbol_;
    TextLine *pickerName_;
    InspectorSymbol *pickerChevron_;
    SaveButton save_;
    SaveButton saveAs_;
    QLabel *notice_;
    PresetPickerPopover *picker_;
    ProjectLine line_;
};

} // namespace quillora
