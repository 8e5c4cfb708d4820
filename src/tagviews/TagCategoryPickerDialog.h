#pragma once

#include "model/TagCategory.h"
#include "tags/TagCategoryDialogRequest.h"
#include "ui/ScaledFonts.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;

namespace quillora {

// Asks the user for the category of a tag that could not be classified:
// four category buttons (never stress) and "Cancel" (also Escape). It only
// reports the choice through its callbacks and never closes itself: whoever
// shows it closes it (the script editor, once the controller's request is
// answered). Only a click chooses: no button takes the keyboard. 360 wide;
// only fonts follow the UI scale.
class TagCategoryPickerDialog : public QDialog {
    Q_OBJECT

public:
    TagCategoryPickerDialog(const TagCategoryDialogRequest &request, std::function<void(TagCategory)> onSelect,
                            std::function<void()> onCancel, QWidget *parent = nullptr);

    // The categories offered, in order.
    static const QList<TagCategory> &categories();

    const TagCategoryDialogRequest &request() const { return request_; }
    QString message() const;

    // Escape: the same as "Cancel".
    void reject() override;

protected:
    // Closing the window from outside is neither a choice nor a cancel.
    void closeEvent(QCloseEvent *event) override;

private:
    void setRequest(const TagCategoryDialogRequest &request);

    TagCategoryDialogRequest request_;
    std::function<void(TagCategory)> onSelect_;
    std::function<void()> onCancel_;
    ScaledFonts fonts_;
    QLabel *message_ = nullptr;
};

} // namespace quillora
