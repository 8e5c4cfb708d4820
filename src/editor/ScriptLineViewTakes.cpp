// The row's take controls: Generate (or Regenerate) for the line and the
// take chip's history popover. The button and the chip are made and drawn
// with the row's other parts in ScriptLineViewLayout.cpp.

#include "editor/ScriptLineView.h"

#include "document/ProjectController.h"
#include "editor/TakeHistoryPopover.h"

namespace quillora {

void ScriptLineView::generate()
{
    if (playback_)
        playback_->stop(true);
    actions_.generate(lineId_);
}

void ScriptLineView::toggleTakeHistory()
{
    if (takeHistory_) {
        takeHistory_->close();
        return;
    }
    if (!store_)
        return;
    auto *history = new TakeHistoryPopover(*store_, playback_, lineId_, uiScale_, this);
    takeHistory_ = history;
    history->popUp(takeChip_);
}

} // namespace quillora
