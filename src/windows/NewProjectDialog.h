#pragma once

#include "windows/NewProjectLocation.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillora {

// The form in which the user names a new project and chooses where it goes.
// It never closes itself: `onCreate` (parent folder, trimmed name) answers
// whether the project was made and opened, and the presenter closes it.
class NewProjectDialog : public QDialog {
    Q_OBJECT
public:
    using CreateHandler = std::function<bool(const QString &parentFolder, const QString &name)>;
    NewProjectDialog(std::function<void()> onCancel, CreateHandler onCreate, QWidget *parent = nullptr);

    std::optional<QString> validationMessage() const;
    const NewProjectLocationSelection &locationSelection() const { return locationSelection_; }
    void selectLocation(const NewProjectLocationSelection &selection);
    void createProject();
    void create(const QString &parentFolder, bool rememberLocation);

    QLineEdit *nameField() const { return nameField_; }
    QPushButton *createButton() const { return createButton_; }
    QToolButton *locationButton() const { return locationButton_; }

protected:
    void reject() override;

private:
    void refresh();
    void rebuildLocationMenu();
    void promptForLocationAndCreate();

    std::function<void()> onCancel_;
    CreateHandler onCreate_;
    NewProjectLocationSelection locationSelection_;
    QStringList recentCustomLocations_;
    QLineEdit *nameField_ = nullptr;
    QLabel *validationLabel_ = nullptr;
    QToolButton *locationButton_ = nullptr;
    QPushButton *createButton_ = nullptr;
};

} // namespace quillora
