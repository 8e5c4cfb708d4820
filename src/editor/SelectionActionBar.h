#pragma once

#include "editor/SelectionActionBarModel.h"

#include <QHash>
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

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Opens or closes the tips popover as the editor's flag says.
    void presentDeliveryTips();
    void scheduleRefresh();
    void applyScale();
    // Shows what the state wants where it fits; a bar too narrow for all of
    // it leaves out the least needed items first (the counts, the tips, Play
    // All, the drag-out, the spot mode), never Generate or Spot in DAW.
    void fitToWidth();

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
    // What the state shows, before the room decides.
    QHash<QWidget *, bool> wanted_;
    bool refreshPending_ = false;
};

} // namespace quillora
