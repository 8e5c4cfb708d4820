/*
 * Asks for a project name and a parent folder, checks the name, and hands both to the create
 * handler. Each edit of the name calls refresh, which shows the validation message and enables or
 * disables Create. Create goes to createProject, which picks a folder from the stored location
 * choice; "ask each time" first opens a folder panel through the DialogPresenter and creates only
 * once it is accepted. create refuses a name already taken in the folder with an alert, and adds a
 * folder to the recent list only when it came from that panel. The custom widgets paint scaled
 * rounded shapes, using the UI scale read when the dialog is built.
 */
#include "windows/NewProjectDialog.h"

#include "platform/files/FileSystem.h"
#include "platform/system/Preferences.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/SymbolIcons.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"
#include "windows/WelcomeMark.h"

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

#include <cmath>

namespace quillora {

namespace {

// A small caption above a field: 11 points at `scale`, with 0.5 points of absolute letter spacing,
// in the palette's placeholder colour. Plain text, so a title is never read as rich text.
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

// Multiplies the colour's own alpha instead of replacing it: a colour at 0.5 alpha with `alpha`
// 0.6 comes out at 0.3.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// The rounded field shape behind the name and the location, its edge stroked
// inside the shape.
void paintFieldShape(QPainter &painter, const QRectF &area, const QColor &fill, const QColor &edge, double edgeWidth,
                     double scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = 7 * scale;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(area, radius, radius);
    // The pen is centred on its path, so moving the outline in by half the scaled stroke keeps all
    // of it inside the fill. With edgeWidth 0.8 at scale 1.5 the pen is 1.2 wide and the inset is
    // 0.6; the radius shrinks by the same amount so the outline follows the fill's corners.
    const double inset = edgeWidth * scale / 2;
    painter.setPen(QPen(edge, edgeWidth * scale));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

// The text background at 26% of its alpha in dark appearance and 72% in light.
QColor unfocusedFieldFill(const QPalette &palette)
{
    return withAlpha(SystemColors::textBackground(palette), isDarkAppearance(palette) ? 0.26 : 0.72);
}

// The name field's frame: a tinted fill and an accent edge while the field
// has the focus, the quiet field look otherwise.
class NameFieldFrame final : public QWidget {
public:
    // Takes over the line edit: it is moved into this frame and loses its own frame, and its Base
    // turns transparent, so only the shape painted here shows behind the text. Margins are 10
    // points on either side and the height is fixed at 32 points, both scaled.
    NameFieldFrame(QLineEdit *field, double scale, QWidget *parent)
        : QWidget(parent), field_(field), scale_(scale)
    {
        setObjectName(QStringLiteral("projectNameFrame"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(int(10 * scale), 0, int(10 * scale), 0);
        field->setParent(this);
        field->setFrame(false);
        QPalette clear = field->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(clear);
        layout->addWidget(field);
        setFixedHeight(int(32 * scale));
        field->installEventFilter(this);
    }

    bool focusedLook() const { return field_->hasFocus(); }

protected:
    // A change of focus on the field does not repaint this frame by itself; update() makes
    // paintEvent read hasFocus again. The base result is returned, so the field still gets the
    // event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPalette &colours = palette();
        // Focused: an accent fill at 0.18 alpha (dark) or 0.1 (light) with a 1.3-point accent
        // edge. Otherwise the quiet fill with a 0.8-point field border.
        if (focusedLook())
            paintFieldShape(painter, rect(), withAlpha(AppPalette::accent(), isDarkAppearance(colours) ? 0.18 : 0.1),
                            AppPalette::accent(), 1.3, scale_);
        else
            paintFieldShape(painter, rect(), unfocusedFieldFill(colours), AppPalette::fieldBorder().resolved(colours),
                            0.8, scale_);
    }

private:
    QLineEdit *field_;
    double scale_;
};

// The location field: the choice's title (italic and secondary for "ask each
// time"), cut in the middle when long, and a chevron, over the quiet field
// look; a click opens the menu of places.
class LocationField final : public QToolButton {
public:
    // InstantPopup opens the menu of places on the press itself. The width expands with the layout
    // while the height stays at 32 points.
    LocationField(double scale, QWidget *parent) : QToolButton(parent), scale_(scale)
    {
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(32 * scale));
    }

    // Only switches the text to the secondary colour; the italic comes from the font, which
    // rebuildLocationMenu sets.
    void setPrompt(bool prompt)
    {
        prompt_ = prompt;
        update();
    }

    QSize sizeHint() const override { return {int(200 * scale_), int(32 * scale_)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPalette &colours = palette();
        paintFieldShape(painter, rect(), unfocusedFieldFill(colours), AppPalette::fieldBorder().resolved(colours), 0.8,
                        scale_);
        // The chevron pixmap is rendered in device pixels, so its size is divided by the ratio to
        // place it in logical points.
        const double inset = 10 * scale_;
        const double dpr = devicePixelRatioF();
        const QPixmap chevron = SymbolIcons::tinted(u"chevron.down", 10 * scale_,
                                                    SystemColors::tertiaryLabel(colours), dpr);
        const QSizeF chevronSize = QSizeF(chevron.size()) / dpr;
        const double chevronX = width() - inset - chevronSize.width();
        painter.drawPixmap(QPointF(chevronX, (height() - chevronSize.height()) / 2), chevron);
        painter.setFont(font());
        painter.setPen(prompt_ ? SystemColors::secondaryLabel(colours) : SystemColors::label(colours));
        // The text runs from the left inset to 8 points before the chevron, and a narrow button
        // clamps it to zero width. At width 300, scale 1 and a 10-point chevron: chevronX = 300 -
        // 10 - 10 = 280, and the text gets 280 - 8 - 10 = 262 points.
        const QRectF textArea(inset, 0, std::max(0.0, chevronX - 8 * scale_ - inset), height());
        // Cutting in the middle keeps both the start and the end of a long path visible.
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(text(), Qt::ElideMiddle, int(textArea.width())));
        // The focus ring is drawn here because this paintEvent does not draw the style's frame: a
        // 2-point pen at 60% accent, 1 point in from the edge.
        if (hasFocus()) {
            painter.setPen(QPen(withAlpha(AppPalette::accent(), 0.6), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7 * scale_, 7 * scale_);
        }
    }

private:
    double scale_;
    bool prompt_ = false;
};

// The form's two buttons: the filled accent one (Create) and the quiet one
// with an accent label (Cancel).
class FormButton final : public QPushButton {
public:
    enum class Kind { Primary, Subtle };

    // `minimumLabelWidth` is in unscaled points, so a short title still gives the button its set
    // width.
    FormButton(const QString &title, Kind kind, double minimumLabelWidth, double scale, QWidget *parent)
        : QPushButton(title, parent), kind_(kind), minimumLabelWidth_(minimumLabelWidth), scale_(scale)
    {
        setFont(designFont(kind == Kind::Primary ? 14 : 13, scale, QFont::Medium));
        setCursor(Qt::ArrowCursor);
    }

    // The label takes its text width or the scaled minimum, whichever is larger, plus padding of
    // 14 (Primary) or 12 points on each side and 8 or 7 points above and below. Create at scale 1
    // with text 40 wide: the label is 92, so the width is ceil(92 + 28) = 120.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const double labelWidth = std::max<double>(metrics.horizontalAdvance(text()), minimumLabelWidth_ * scale_);
        const double horizontal = (kind_ == Kind::Primary ? 14 : 12) * scale_;
        const double vertical = (kind_ == Kind::Primary ? 8 : 7) * scale_;
        return {int(std::ceil(labelWidth + 2 * horizontal)), int(std::ceil(metrics.height() + 2 * vertical))};
    }
    // Returning the full hint keeps the layout from ever squeezing the button below it.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &colours = palette();
        const QRectF area = QRectF(rect());
        if (kind_ == Kind::Primary) {
            const double radius = 8 * scale_;
            // Primary fill: a faded accent at 0.34 while disabled, the pressed accent while held
            // down, and the accent otherwise, with white text over it.
            const QColor fill = !isEnabled() ? withAlpha(AppPalette::accent(), 0.34)
                                : isDown()   ? AppPalette::accentPressed()
                                             : AppPalette::accent();
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(area, radius, radius);
            painter.setPen(Qt::white);
        } else {
            // Subtle: an accent wash only while pressed, otherwise no fill, and a half-point
            // border a quarter point inside the edge.
            const double radius = 7 * scale_;
            painter.setPen(Qt::NoPen);
            painter.setBrush(isDown() ? AppPalette::accentWash().resolved(colours) : QColor(Qt::transparent));
            painter.drawRoundedRect(area, radius, radius);
            const double inset = 0.25 * scale_;
            painter.setPen(QPen(AppPalette::subtleBorder().resolved(colours), 0.5 * scale_));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius, radius);
            painter.setPen(AppPalette::accent());
        }
        painter.setFont(font());
        painter.drawText(area, Qt::AlignCenter, text());
        // Only the Subtle button gets a focus ring; the Primary one is marked by its fill.
        if (hasFocus() && kind_ == Kind::Subtle) {
            painter.setPen(QPen(withAlpha(AppPalette::accent(), 0.6), 2));
            painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 7 * scale_, 7 * scale_);
        }
    }

private:
    Kind kind_;
    double minimumLabelWidth_;
    double scale_;
};

} // namespace

// The stored location choice and the recent folders load from Preferences before the widgets are
// built, because rebuildLocationMenu reads both. `s` truncates scaled points to whole pixels.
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
    // The default name matches the placeholder, so clearing the field still shows what an untitled
    // project would be called.
    nameField_ = new QLineEdit(QStringLiteral("Untitled Project"), this);
    nameField_->setPlaceholderText(QStringLiteral("Untitled Project"));
    nameField_->setFont(designFont(14, scale));
    nameControl(nameField_, QStringLiteral("projectNameField"), QStringLiteral("Project name"));
    layout->addWidget(new NameFieldFrame(nameField_, scale, this));
    validationLabel_ = makePlainTextLabel(QString(), this);
    validationLabel_->setObjectName(QStringLiteral("projectNameValidation"));
    validationLabel_->setFont(designFont(11, scale));
    QPalette red = validationLabel_->palette();
    // The validation text uses the same fixed red in light and dark appearance.
    red.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
    validationLabel_->setPalette(red);
    layout->addSpacing(s(6));
    layout->addWidget(validationLabel_);
    layout->addSpacing(s(20));

    layout->addWidget(fieldLabel(QStringLiteral("LOCATION"), scale, this));
    layout->addSpacing(s(6));
    locationButton_ = new LocationField(scale, this);
    locationButton_->setFont(designFont(13, scale));
    locationButton_->setMenu(new QMenu(locationButton_));
    nameControl(locationButton_, QStringLiteral("locationMenu"), QStringLiteral("Location"));
    layout->addWidget(locationButton_);
    layout->addSpacing(s(26));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(s(10));
    buttons->addStretch();
    auto *cancel = new FormButton(QStringLiteral("Cancel"), FormButton::Kind::Subtle, 84, scale, this);
    nameControl(cancel, QStringLiteral("cancelButton"), QStringLiteral("Cancel"));
    createButton_ = new FormButton(QStringLiteral("Create"), FormButton::Kind::Primary, 92, scale, this);
    // Default and auto-default make Return in the dialog press Create, which does nothing while
    // Create is disabled.
    createButton_->setDefault(true);
    createButton_->setAutoDefault(true);
    nameControl(createButton_, QStringLiteral("createButton"), QStringLiteral("Create"));
    buttons->addWidget(cancel);
    buttons->addWidget(createButton_);
    layout->addLayout(buttons);

    connect(nameField_, &QLineEdit::textChanged, this, &NewProjectDialog::refresh);
    // Return in the name field reaches the dialog, whose default button is
    // Create: the field itself must not create as well.
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(createButton_, &QPushButton::clicked, this, &NewProjectDialog::createProject);

    // The menu and the validation state are set before the dialog first shows, so the button title
    // and Create's enabled state are right from the start.
    rebuildLocationMenu();
    refresh();
    // The whole default name is selected, so typing replaces it and Return
    // at once creates "Untitled Project".
    nameField_->selectAll();
    nameField_->setFocus();
}

// An empty result means the name is acceptable.
std::optional<QString> NewProjectDialog::validationMessage() const
{
    return newProjectNameValidationMessage(nameField_->text());
}

// The label hides when there is no message, so it takes no height, though the spacings around it
// stay.
void NewProjectDialog::refresh()
{
    const std::optional<QString> message = validationMessage();
    validationLabel_->setText(message.value_or(QString()));
    validationLabel_->setVisible(message.has_value());
    createButton_->setEnabled(!message);
}

// QDialog::reject is not called, so the dialog never closes itself here; with no onCancel_, Escape
// and Cancel do nothing.
void NewProjectDialog::reject()
{
    // Escape and Cancel: the presenter decides; the dialog stays until then.
    if (onCancel_)
        onCancel_();
}

// The whole menu is rebuilt each time: the default folder and "ask each time", then a separator
// and the recent folders only when there are any. The item equal to the current choice is checked.
// Each action keeps its own copy of its selection.
void NewProjectDialog::rebuildLocationMenu()
{
    const bool prompt = locationSelection_.kind == NewProjectLocationSelection::Kind::Prompt;
    QFont font = locationButton_->font();
    font.setItalic(prompt);
    locationButton_->setFont(font);
    static_cast<LocationField *>(locationButton_)->setPrompt(prompt);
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
    // The choice is saved at once, so a later dialog starts with it even if this one is cancelled.
    locationSelection_ = selection;
    selection.save(Preferences::shared());
    rebuildLocationMenu();
}

void NewProjectDialog::createProject()
{
    // Checked again here, apart from Create's enabled state, so nothing can be created under an
    // invalid name.
    if (validationMessage())
        return;
    switch (locationSelection_.kind) {
    case NewProjectLocationSelection::Kind::DefaultProjects:
        // A folder picked from the menu is not added to the recent list; only one chosen in the
        // panel is.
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
    // The folder panel is shown without blocking, through the presenter. It opens at the most
    // recent folder, or at the default folder when there is none.
    auto *panel = new QFileDialog(this, QStringLiteral("Choose"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    panel->setDirectory(recentCustomLocations_.isEmpty() ? NewProjectLocations::defaultFolder()
                                                         : recentCustomLocations_.constFirst());
    QPointer<NewProjectDialog> self(this);
    DialogPresenter::shared().presentDialog(panel, [self, panel = QPointer<QFileDialog>(panel)](int result) {
        // The dialog or the panel may be gone before the result arrives, and a cancelled or empty
        // choice creates nothing; only the first selected path is used.
        if (!self || !panel || result != QDialog::Accepted || panel->selectedFiles().isEmpty())
            return;
        self->create(panel->selectedFiles().constFirst(), true);
    });
}

void NewProjectDialog::create(const QString &parentFolder, bool rememberLocation)
{
    // Checked again because the name can change while the folder panel is open.
    if (validationMessage())
        return;
    const QString name = nameField_->text().trimmed();
    const QString target = QDir(parentFolder).filePath(name);
    // Anything at the target path, of any item type, blocks creation. The alert's single OK only
    // dismisses it, and the dialog stays open for a new name or place.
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
    // The handler may destroy this dialog, so `self` is checked before the recent list is stored.
    // recordRecent returns the updated list, which is kept only after a successful create from the
    // panel.
    const bool created = onCreate_ && onCreate_(parentFolder, name);
    if (created && rememberLocation && self)
        self->recentCustomLocations_ = NewProjectLocations::recordRecent(Preferences::shared(), parentFolder);
}

} // namespace quillora
