#pragma once

#include "editor/SelectionActionBarModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;


namespace quillora {

class MultiFileDragSourceView;
class PaletteChip;
class ScriptEditorModel;
class SegmentedControl;

// The bottom row of the script editor: Play All, the counts, Generate or
// Regenerate, the delivery-tips button (one line or none selected), the
// drag-out of the selection's audio, the joined-or-individual choice and
// Spot in DAW. Drawn from SelectionActionBarState; items that do not apply
// are hidden, so they take no room.
class SelectionActionBar : public QWidget {
    Q_OBJECT

public:
    explicit SelectionActionBar(ScriptEditorModel &editor, QWidget *parent = nullptr);
    ~SelectionActionBar() override;

    SelectionActionBarModel &model() { return model_; }
    MultiFileDragSourceView *dragOutControl() const { return dragOut_; }
    // Redraws now instead of on the next turn.
    void refreshNow();

private:
    // Opens or closes the tips popover as the editor's flag says.
    void presentDeliveryTips();
    void scheduleRefresh();
    void applyScale();

    ScriptEditorModel &editor_;
    SelectionActionBarModel model_;
    PaletteChip *playAll_;
    QLabel *counts_;
    PaletteChip *generate_;
    PaletteChip *deliveryTips_;
    QPointer<QWidget> deliveryTipsPopover_;
    MultiFileDragSourceView *dragOut_;
    PaletteChip *dragOutChip_;
    SegmentedControl *spotMode_;
    PaletteChip *spot_;
    bool refreshPending_ = false;
};

} // namespace quillora
