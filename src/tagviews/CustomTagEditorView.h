#pragma once

#include "model/CustomTag.h"
#include "ui/ScaledFonts.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class QVBoxLayout;

namespace quillora {

class Clock;
class CustomTagEditorModel;
class CustomTagRow;
class ProjectController;
class TagClassifier;

// The "Custom Tags" sheet: every custom tag with a checkbox that enables
// it, a field for its label, a menu for its category and a delete button,
// and "Add Tag". Every change goes through the controller and the custom
// tag file at once (see CustomTagEditorModel); the list follows the
// controller's custom tags. A change the file could not take is shown in an
// alert on the sheet (and the list shows the file again). "Add Tag" gives a
// blank row that takes the focus; it is written once it has a label, and
// goes when the sheet closes without one. A fixed 420 by 380; only fonts
// follow the UI scale.
class CustomTagEditorView : public QDialog {
    Q_OBJECT

public:
    // The classifier is the controller's unless given; the clock times the
    // wait before a relabelled tag is classified.
    explicit CustomTagEditorView(ProjectController &controller, QWidget *parent = nullptr,
                                 TagClassifier *classifier = nullptr, Clock *clock = nullptr);
    ~CustomTagEditorView() override;

    CustomTagEditorModel &model() const { return *model_; }

    // Closing (Done or otherwise) drops every pending classification.
    void done(int result) override;

private:
    // "Add Tag": a blank row at the end, which takes the focus.
    void addTag();
    void refresh();
    void setUiScale(double scale);
    void presentSaveFailure();

    QPointer<ProjectController> controller_;
    CustomTagEditorModel *model_;
    ScaledFonts fonts_;
    QVBoxLayout *bodyHolder_ = nullptr;
    QWidget *emptyState_ = nullptr;
    QWidget *list_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
    QHash<QUuid, CustomTagRow *> rowById_;
    bool saveAlertShown_ = false;
};

} // namespace quillora
