#include "windows/NewProjectDialog.h"

#include "platform/FileSystem.h"
#include "platform/Preferences.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"
#include "windows/WelcomeWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillora {

namespace {

QLabel *fieldLabel(const QString &title, double scale, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = designFont(11, scale, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

NewProjectDialog::NewProjectDialog(std::function<void()> onCancel, CreateHandler onCreate, QWidget *parent)
    : QDialog(parent)
    , onCancel_(std::move(onCancel))
    , onCreate_(std::move(onCreate))
    , locationSelection_(NewProjectLocationSelection::load(Preferences::shared()))
    , recentCustomLocations_(NewProjectLocations::loadRecent(Preferences::shared()))
{
    setObjectName(QStringLiteral("newProjectDialog"));
    setWindowTitle(QStringLiteral("New project"));
    const double scale = UiScale::shared().value();
    const auto s = [scale](double points) { return static_cast<int>(points * scale); };
    setFixedWidth(s(460));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(s(28), s(28), s(28), s(24));
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(s(8));
    header->addWidget(new WelcomeMarkView(s(28), this));
    auto *product = new QLabel(QStringLiteral("Quillora"), this);
    QFont productFont = designFont(13, scale, QFont::Medium);
    productFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    product->setFont(productFont);
    product->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(product);
    header->addStretch();
    layout->addLayout(header);
    layout->addSpacing(s(24));

    auto *title = new QLabel(QStringLiteral("New project"), this);
    title->setFont(designFont(22, scale, QFont::Medium));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, AppPalette::accent());
    title->setPalette(titlePalette);
    layout->addWidget(title);
    layout->addSpacing(s(22));

    layout->addWidget(fieldLabel(QStringLiteral("PROJECT NAME"), scale, this));
    layout->addSpacing(s(6));
    nameField_ = new QLineEdit(QStringLiteral("Untitled Project"), this);
    nameField_->setPlaceholderText(QStringLiteral("Untitled Project"));
    nameField_->setFont(designFont(14, scale));
    nameField_->setMinimumHeight(s(32));
    nameControl(nameField_, QStringLiteral("projectNameField"), QStringLiteral("Project name"));
    layout->addWidget(nameField_);
    validationLabel_ = makePlainTextLabel(QString(), this);
    validationLabel_->setObjectName(QStringLiteral("projectNameValidation"));
    validationLabel_->setFont(designFont(11, scale));
    QPalette red = validationLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
    validationLabel_->setPalette(red);
    layout->addSpacing(s(6));
    layout->addWidget(validationLabel_);
    layout->addSpacing(s(20));

    layout->addWidget(fieldLabel(QStringLiteral("LOCATION"), scale, this));
    layout->addSpacing(s(6));
    locationButton_ = new QToolButton(this);
    locationButton_->setPopupMode(QToolButton::InstantPopup);
    locationButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    locationButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    locationButton_->setMinimumHeight(s(32));
    locationButton_->setFont(designFont(13, scale));
    locationButton_->setMenu(new QMenu(locationButton_));
    nameControl(locationButton_, QStringLiteral("locationMenu"), QStringLiteral("Location"));
    layout->addWidget(locationButton_);
    layout->addSpacing(s(26));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(s(10));
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setMinimumWidth(s(84 + 24));
    nameControl(cancel, QStringLiteral("cancelButton"), QStringLiteral("Cancel"));
    createButton_ = new QPushButton(QStringLiteral("Create"), this);
    createButton_->setMinimumWidth(s(92 + 28));
    createButton_->setDefault(true);
    createButton_->setAutoDefault(true);
    nameControl(createButton_, QStringLiteral("createButton"), QStringLiteral("Create"));
    QPalette accent = createButton_->palette();
    accent.setColor(QPalette::Button, AppPalette::accent());
    accent.setColor(QPalette::ButtonText, Qt::white);
    createButton_->setPalette(accent);
    buttons->addWidget(cancel);
    buttons->addWidget(createButton_);
    layout->addLayout(buttons);

    connect(nameField_, &QLineEdit::textChanged, this, &NewProjectDialog::refresh);
    // Return in the name field reaches the dialog, whose default button is
    // Create: the field itself must not create as well.
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(createButton_, &QPushButton::clicked, this, &NewProjectDialog::createProject);

    rebuildLocationMenu();
    refresh();
    // The whole default name is selected, so typing replaces it and Return
    // at once creates "Untitled Project".
    nameField_->selectAll();
    nameField_->setFocus();
}

std::optional<QString> NewProjectDialog::validationMessage() const
{
    return newProjectNameValidationMessage(nameField_->text());
}

void NewProjectDialog::refresh()
{
    const std::optional<QString> message = validationMessage();
    validationLabel_->setText(message.value_or(QString()));
    validationLabel_->setVisible(message.has_value());
    createButton_->setEnabled(!message);
}

void NewProjectDialog::reject()
{
    // Escape and Cancel: the presenter decides; the dialog stays until then.
    if (onCancel_)
        onCancel_();
}

void NewProjectDialog::rebuildLocationMenu()
{
    QFont font = locationButton_->font();
    font.setItalic(locationSelection_.kind == NewProjectLocationSelection::Kind::Prompt);
    locationButton_->setFont(font);
    locationButton_->setText(locationSelection_.title());
    QMenu *menu = locationButton_->menu();
    menu->clear();
    const auto addItem = [this, menu](const NewProjectLocationSelection &selection) {
        QAction *action = menu->addAction(selection.title());
        action->setCheckable(true);
        action->setChecked(selection == locationSelection_);
        connect(action, &QAction::triggered, this, [this, selection] { selectLocation(selection); });
    };
    addItem(NewProjectLocationSelection::defaultProjects());
    addItem(NewProjectLocationSelection::prompt());
    if (recentCustomLocations_.isEmpty())
        return;
    menu->addSeparator();
    for (const QString &path : recentCustomLocations_)
        addItem(NewProjectLocationSelection::custom(FileSystem::standardizedPath(path)));
}

void NewProjectDialog::selectLocation(const NewProjectLocationSelection &selection)
{
    locationSelection_ = selection;
    selection.save(Preferences::shared());
    rebuildLocationMenu();
}

void NewProjectDialog::createProject()
{
    if (validationMessage())
        return;
    switch (locationSelection_.kind) {
    case NewProjectLocationSelection::Kind::DefaultProjects:
        create(NewProjectLocations::defaultFolder(), false);
        return;
    case NewProjectLocationSelection::Kind::Custom:
        create(locationSelection_.path, false);
        return;
    case NewProjectLocationSelection::Kind::Prompt:
        promptForLocationAndCreate();
        return;
    }
}

void NewProjectDialog::promptForLocationAndCreate()
{
    auto *panel = new QFileDialog(this, QStringLiteral("Choose"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    panel->setDirectory(recentCustomLocations_.isEmpty() ? NewProjectLocations::defaultFolder()
                                                         : recentCustomLocations_.constFirst());
    QPointer<NewProjectDialog> self(this);
    DialogPresenter::shared().presentDialog(panel, [self, panel = QPointer<QFileDialog>(panel)](int result) {
        if (!self || !panel || result != QDialog::Accepted || panel->selectedFiles().isEmpty())
            return;
        self->create(panel->selectedFiles().constFirst(), true);
    });
}

void NewProjectDialog::create(const QString &parentFolder, bool rememberLocation)
{
    if (validationMessage())
        return;
    const QString name = nameField_->text().trimmed();
    const QString target = QDir(parentFolder).filePath(name);
    if (FileSystem::itemType(target) != ItemType::Missing) {
        AlertRequest request;
        request.icon = QMessageBox::Warning;
        request.text = QStringLiteral("A project named ") + name + QStringLiteral(" already exists at this location.");
        request.informativeText = QStringLiteral("Choose a different name or location.");
        request.buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
        request.cancelButton = 0;
        DialogPresenter::shared().presentAlert(this, request, [](int) {});
        return;
    }
    QPointer<NewProjectDialog> self(this);
    const bool created = onCreate_ && onCreate_(parentFolder, name);
    if (created && rememberLocation && self)
        self->recentCustomLocations_ = NewProjectLocations::recordRecent(Preferences::shared(), parentFolder);
}

} // namespace quillora
