#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quillora {

// The "Save Preset As" alert: a name field ("Preset name"), Save and
// Cancel. Accepted means Save; the name is whatever the field holds.
class SavePresetAsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SavePresetAsDialog(const QString &name, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return nameField_; }

signals:
    void nameEdited(const QString &name);

private:
    QLineEdit *nameField_;
};

} // namespace quillora
