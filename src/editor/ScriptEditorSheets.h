#pragma once

#include "model/TagCategory.h"
#include "tags/TagCategoryDialogRequest.h"

#include <functional>

class QDialog;
class QString;
class QWidget;

namespace quillora {

class ProjectController;

// The two sheets the script editor presents and the tag area's views fill:
// the "Custom Tags" editor and the category picker for a tag the classifier
// could not place. The editor decides when they show and what their answers
// do; these make the dialogs. Whoever builds the windows installs the real
// ones (setShared); without one the editor shows nothing for that sheet.
struct ScriptEditorSheets {
    // The custom-tag editor over the window's controller.
    std::function<QDialog *(ProjectController &store, QWidget *parent)> makeCustomTagEditor;
    // The category picker for one request: `select` with the category the
    // user picked, `cancel` when the user cancelled. The dialog changes
    // nothing itself; the editor closes it.
    std::function<QDialog *(const TagCategoryDialogRequest &request, std::function<void(TagCategory)> select,
                            std::function<void()> cancel, QWidget *parent)>
        makeTagCategoryPicker;
    // The delivery tips for `model` in a popover under `anchor`; the popover
    // closes itself (and is then destroyed).
    std::function<QWidget *(QWidget *anchor, const QString &model)> showDeliveryTips;

    static const ScriptEditorSheets &shared();
    static void setShared(ScriptEditorSheets sheets);
};

} // namespace quillora
