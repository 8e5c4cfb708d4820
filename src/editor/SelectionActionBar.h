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
// are hidden, so they take no room. Play All, the counts and Generate keep to
// the leading edge, the rest to the trailing edge; a bar too narrow for all
// of them in one row (a large UI scale, a narrow window) goes on in further
// rows, so that every control stays whole and within reach.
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
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    // Opens or closes the tips popover as the editor's flag says.
    void presentDeliveryTips();
    void scheduleRefresh();
    void applyScale();
    // Shows what the state wants.
    void showWanted();
    // The room between two items, as the style spaces a row.
    int itemSpacing() const;
    // The items shown, in their order.
    QList<QWidget *> shownItems() const;
    // Puts the shown items in rows across the bar, which grows to hold them.
    void placeItems();
    // Puts the shown items in rows across `width` (when `place`, there);
    // answers the height the rows take.
    int arrange(int width, bool place) const;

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
