#include "inspector/SavePresetAsDialog.h"

#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quillora {

SavePresetAsDialog::SavePresetAsDialog(const QString &name, QWidget *parent)
    : QDialog(parent), nameField_(new QLineEdit(name))
{
    setWindowTitle(tr("Save Preset As"));
    setObjectName(QStringLiteral("savePresetAsDialog"));
    // Drawn at the scale the rest of the window has; the field and the
    // buttons take the dialog's font.
    const double scale = UiScale::shared().value();
    const auto s = [scale](double points) { return int(std::lround(points * scale)); };
    setFont(designFont(13, scale));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(s(20), s(18), s(20), s(14));
    layout->setSpacing(s(12));
    QLabel *title = makePlainTextLabel(tr("Save Preset As"));
    title->setObjectName(QStringLiteral("presetSaveAsTitle"));
    title->setFont(designFont(13, scale, QFont::DemiBold));
    layout->addWidget(title);

    nameField_->setPlaceholderText(tr("Preset name"));
    nameField_->setMinimumWidth(s(220));
    nameControl(nameField_, QStringLiteral("presetNameField"), tr("Preset name"));
    connect(nameField_, &QLineEdit::textChanged, this, &SavePresetAsDialog::nameEdited);
    layout->addWidget(nameField_);

    auto *buttons = new QDialogButtonBox;
    QPushButton *save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    nameControl(save, QStringLiteral("presetSaveAsConfirm"), tr("Save"));
    nameControl(cancel, QStringLiteral("presetSaveAsCancel"), tr("Cancel"));
    // The style's least button width is in pixels; at a larger scale the
    // titles would fill their buttons edge to edge.
    for (QPushButton *button : {save, cancel})
        button->setMinimumWidth(s(80));
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(windowTitleFitWidth(windowTitle()));
}

} // namespace quillora
