#pragma once

#include "model/TagCategory.h"
#include "tags/TagCategoryDialogRequest.h"

#include <functional>

class QDialog;
class QString;
class QWidget;

namespace quillora {

class ProjectController;

// The two views the script editor puts before the user and the tag area's
// views fill: the "Custom Tags" sheet and the category picker for a tag the
// classifier could not place. The editor decides when they show and what
// their answers do; these make them. Whoever builds the windows installs
// the real ones (setShared); without one the editor shows nothing there.
struct ScriptEditorSheets {
    // The custom-tag editor over the window's controller.
    std::function<QDialog *(ProjectController &store, QWidget *parent)> makeCustomTagEditor;
    // The category picker for one request, a card the editor lays in its
    // window (`parent`), over the line list where it has room: `select`
    // with the category the user picked,
    // `cancel` when the user cancelled. It changes nothing itself and must
    // never take the keyboard; the editor closes it.
    std::function<QWidget *(const TagCategoryDialogRequest &request, std::function<void(TagCategory)> select,
                            std::function<void()> cancel, QWidget *parent)>
        makeTagCategoryPicker;
    // The delivery tips for `model` in a popover under `anchor`; the popover
    // closes itself (and is then destroyed).
    std::function<QWidget *(QWidget *anchor, const QString &model)> showDeliveryTips;

    static const ScriptEditorSheets &shared();
    static void setShared(ScriptEditorSheets sheets);
};

} // namespace quillora
