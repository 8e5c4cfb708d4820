#pragma once

#include "model/TagCategory.h"
#include "tags/TagCategoryDialogRequest.h"
#include "ui/InWindowCard.h"
#include "ui/ScaledFonts.h"

#include <QList>

#include <functional>

class QAbstractButton;
class QLabel;

namespace quillora {

// Asks the user for the category of a tag that could not be classified:
// four category buttons (never stress) and "Cancel". It only reports the
// choice through its callbacks and never closes itself: whoever shows it
// closes it (the script editor, once the controller's request is answered).
//
// The question comes by itself, while the user may be typing, so it never
// takes the keyboard on its own: it is a card inside the editor's window
// (InWindowCard), answered with a click or, once F6 moved the keyboard into
// it, from the keyboard; Escape from outside it cancels it. 360 wide; only
// fonts follow the UI scale.
class TagCategoryPickerDialog : public InWindowCard {
    Q_OBJECT

public:
    TagCategoryPickerDialog(const TagCategoryDialogRequest &request, std::function<void(TagCategory)> onSelect,
                            std::function<void()> onCancel, QWidget *parent = nullptr);

    // The categories offered, in order.
    static const QList<TagCategory> &categories();

    const TagCategoryDialogRequest &request() const { return request_; }
    QString message() const;

    // Cancels, as its Cancel button does.
    void escapeFromOutside() override;

protected:
    void cancelFromKeyboard() override;

private:
    TagCategoryDialogRequest request_;
    std::function<void(TagCategory)> onSelect_;
    std::function<void()> onCancel_;
    ScaledFonts fonts_;
    QLabel *message_ = nullptr;
};

} // namespace quillora
