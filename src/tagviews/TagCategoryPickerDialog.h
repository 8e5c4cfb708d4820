#pragma once

#include "model/TagCategory.h"
#include "tags/TagCategoryDialogRequest.h"
#include "ui/ScaledFonts.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QLabel;

namespace quillora {

class ProjectController;

// Asks the user for the category of a tag that could not be classified:
// four category buttons (never stress) and "Cancel" (also Escape). It only
// reports the choice through its callbacks and never closes itself: whoever
// shows it closes it (see TagCategoryPickerPresenter). 360 wide; only fonts
// follow the UI scale.
class TagCategoryPickerDialog : public QDialog {
    Q_OBJECT

public:
    TagCategoryPickerDialog(const TagCategoryDialogRequest &request, std::function<void(TagCategory)> onSelect,
                            std::function<void()> onCancel, QWidget *parent = nullptr);

    // The categories offered, in order.
    static const QList<TagCategory> &categories();

    const TagCategoryDialogRequest &request() const { return request_; }
    // A newer request replaces the one shown.
    void setRequest(const TagCategoryDialogRequest &request);
    QString message() const;

    // Escape: the same as "Cancel".
    void reject() override;

protected:
    // Closing the window from outside is neither a choice nor a cancel.
    void closeEvent(QCloseEvent *event) override;

private:
    TagCategoryDialogRequest request_;
    std::function<void(TagCategory)> onSelect_;
    std::function<void()> onCancel_;
    ScaledFonts fonts_;
    QLabel *message_ = nullptr;
};

// What the script editor does with the controller's pending category
// request: while the controller holds one, the picker is shown as a sheet
// of `host`'s window (showing a newer request when one replaces it); a
// choice files the tag under the category and clears the request, Cancel
// declines the tag (never asked about again), and a close from outside
// only clears the request.
class TagCategoryPickerPresenter : public QObject {
    Q_OBJECT

public:
    TagCategoryPickerPresenter(QWidget *host, ProjectController &controller);

    TagCategoryPickerDialog *dialog() const { return dialog_; }

private:
    void sync();

    QPointer<QWidget> host_;
    QPointer<ProjectController> controller_;
    QPointer<TagCategoryPickerDialog> dialog_;
};

} // namespace quillora
