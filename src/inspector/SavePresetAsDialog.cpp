#include "inspector/SavePresetAsDialog.h"

#include "ui/WidgetSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora {

SavePresetAsDialog::SavePresetAsDialog(const QString &name, QWidget *parent)
    : QDialog(parent), nameField_(new QLineEdit(name))
{
    setWindowTitle(tr("Save Preset As"));
    setObjectName(QStringLiteral("savePresetAsDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    QLabel *title = makePlainTextLabel(tr("Save Preset As"));
    title->setFont(designFont(13, 1.0, QFont::DemiBold));
    layout->addWidget(title);

    nameField_->setPlaceholderText(tr("Preset name"));
    nameField_->setMinimumWidth(220);
    nameControl(nameField_, QStringLiteral("presetNameField"), tr("Preset name"));
    connect(nameField_, &QLineEdit::textChanged, this, &SavePresetAsDialog::nameEdited);
    layout->addWidget(nameField_);

    auto *buttons = new QDialogButtonBox;
    QPushButton *save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    nameControl(save, QStringLiteral("presetSaveAsConfirm"), tr("Save"));
    nameControl(cancel, QStringLiteral("presetSaveAsCancel"), tr("Cancel"));
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString SavePresetAsDialog::name() const
{
    return nameField_->text();
}

} // namespace quillora
