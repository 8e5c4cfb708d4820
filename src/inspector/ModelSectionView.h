#pragma once

#include "inspector/InspectorControls.h"
#include "model/ProjectLine.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace quillora {

class SidebarModel;

// A card of the MODEL section's two choice rows: a word (with a symbol on
// the expressive model's card), accent-tinted while chosen.
class ChoiceCard : public PaintedButton {
    Q_OBJECT

public:
    ChoiceCard(const QString &label, bool showsSymbol, QWidget *parent = nullptr);

    void setSelected(bool selected, double uiScale);
    bool isSelected() const { return selected_; }
    TextLine *label() const { return label_; }

private:
    InspectorSymbol *symbol_ = nullptr;
    TextLine *label_;
    bool selected_ = false;
};

// The model's explanation, shown from the title button.
class ModelTooltipPopover : public InspectorPopover {
    Q_OBJECT

public:
    explicit ModelTooltipPopover(QWidget *parent = nullptr, bool asPopup = true);
    void setModel(const QString &model);

private:
    QWidget *content_ = nullptr;
    QString shownText_;
};

// The MODEL section: the three model cards, the chosen model's description
// and title (which opens its explanation), and for the expressive model
// the three stability modes.
class ModelSectionView : public QWidget {
    Q_OBJECT

public:
    ModelSectionView(SidebarModel &model, QWidget *parent = nullptr);

    void refresh(const ProjectLineSettings &settings, double uiScale);
    ModelTooltipPopover *tooltip() const { return tooltip_; }

private:
    SidebarModel &model_;
    QList<ChoiceCard *> modelCards_;
    QLabel *description_;
    PaintedButton *titleButton_;
    TextLine *title_;
    InspectorSymbol *infoSymbol_;
    QWidget *modeRow_;
    QList<ChoiceCard *> modeCards_;
    ModelTooltipPopover *tooltip_;
};

} // namespace quillora
