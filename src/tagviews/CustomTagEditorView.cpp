/*
 * Builds the Custom Tags dialog and keeps one CustomTagRow per controller tag, keyed by id in
 * rowById_. Rows send every checkbox, label, category and delete action to the
 * CustomTagEditorModel, which changes the controller. The controller's customTagsChanged signal
 * runs refresh. Refresh updates existing rows, creates new ones, puts them in the controller's
 * order and deletes rows whose tags are gone. A save-failure signal raises one alert at a time.
 * Closing through done cancels pending classifications and discards blank tags before the dialog
 * closes.
 */
#include "tagviews/CustomTagEditorView.h"

#include "document/ProjectController.h"
#include "platform/system/Clock.h"
#include "tags/TagClassifier.h"
#include "tagviews/CustomTagEditorModel.h"
#include "tagviews/TagCategoryPickerDialog.h"
#include "ui/AppPalette.h"
#include "ui/DialogPresenter.h"
#include "ui/Divider.h"
#include "ui/PlainButton.h"
#include "ui/RoundedFrame.h"
#include "ui/SymbolView.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

namespace {

PaletteColor secondaryLabelColor()
{
    return SystemColors::secondaryLabel;
}

} // namespace

// One tag's row; it shows the controller's tag and hands every change to
// the model.
class CustomTagRow final : public QWidget {
public:
    // The row keeps only the tag's id. Each handler passes that id to the model, which looks the
    // tag up again, so the row never writes back stale fields.
    CustomTagRow(const CustomTag &tag, CustomTagEditorModel &model, ScaledFonts &fonts, QWidget *parent)
        : QWidget(parent), id_(tag.id)
    {
        setObjectName(QStringLiteral("customTagRow"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(8);

        enabled_ = new QCheckBox(this);
        nameControl(enabled_, QStringLiteral("customTagEnabledCheckbox"), tr("Enabled"));
        // clicked is emitted only for user clicks, not for setChecked in display, so showing a tag
        // never writes it back.
        connect(enabled_, &QAbstractButton::clicked, this, [this, &model](bool checked) { model.setEnabled(id_, checked); });
        layout->addWidget(enabled_);

        auto *field = new RoundedFrame(RoundedShape{adaptiveColor(AppPalette::inputBackground()),
                                                    adaptiveColor(AppPalette::fieldBorder()), 0.5, 6},
                                       this);
        auto *fieldLayout = new QHBoxLayout(field);
        fieldLayout->setContentsMargins(8, 5, 8, 5);
        label_ = new QLineEdit(field);
        nameControl(label_, QStringLiteral("customTagLabelField"), tr("Tag label"));
        label_->setFrame(false);
        label_->setAttribute(Qt::WA_MacShowFocusRect, false);
        label_->setPlaceholderText(tr("Tag label..."));
        QPalette transparent = label_->palette();
        transparent.setColor(QPalette::Base, Qt::transparent);
        label_->setPalette(transparent);
        fonts.assign(label_, 11);
        // textEdited is used rather than textChanged because setText in display does not emit it,
        // so redisplaying the controller's label causes no update loop. Each keystroke is one
        // update and restarts the classification wait.
        connect(label_, &QLineEdit::textEdited, this, [this, &model](const QString &text) { model.setLabel(id_, text); });
        fieldLayout->addWidget(label_);
        layout->addWidget(field, 1);

        category_ = new QComboBox(this);
        nameControl(category_, QStringLiteral("customTagCategoryMenu"), tr("Category"));
        category_->setFixedWidth(100);
        // The items are added in the order of categories(), so a menu index maps straight back to
        // a category.
        for (const TagCategory category : TagCategoryPickerDialog::categories())
            category_->addItem(rawValue(category), rawValue(category));
        // activated is emitted only for a user choice, so setCurrentIndex in display never counts
        // as a hand pick.
        connect(category_, &QComboBox::activated, this, [this, &model](int index) {
            if (index >= 0 && index < TagCategoryPickerDialog::categories().size())
                model.setCategory(id_, TagCategoryPickerDialog::categories().at(index));
        });
        layout->addWidget(category_);

        auto *remove = new PlainButton(QString(), this);
        nameControl(remove, QStringLiteral("deleteCustomTagButton"), tr("Delete tag"));
        remove->setSymbol(QStringLiteral("minus.circle"));
        fonts.assign(remove, 12);
        remove->setForeground(secondaryLabelColor());
        connect(remove, &QAbstractButton::clicked, this, [this, &model] { model.deleteTag(id_); });
        layout->addWidget(remove);

        display(tag);
    }

    // Shows the tag as the controller holds it, leaving what the user is
    // typing alone when it already says the same.
    void display(const CustomTag &tag)
    {
        enabled_->setChecked(tag.isEnabled);
        // Setting identical text would still move the cursor while the user types. When the text
        // differs, the cursor is clamped: a cursor at 7 with a new 4-character label goes to 4.
        if (label_->text() != tag.label) {
            const int cursor = label_->cursorPosition();
            label_->setText(tag.label);
            label_->setCursorPosition(std::min<int>(cursor, int(tag.label.size())));
        }
        // The last match wins. No match leaves -1, which clears the combo box selection.
        qsizetype index = -1;
        for (qsizetype at = 0; at < TagCategoryPickerDialog::categories().size(); ++at)
            if (rawValue(TagCategoryPickerDialog::categories().at(at)) == tag.category)
                index = at;
        // A stored category that the menu does not offer selects nothing.
        category_->setCurrentIndex(int(index));
        setAccessibleName(tag.label);
    }

    QLineEdit *labelField() const { return label_; }

private:
    QUuid id_;
    QCheckBox *enabled_;
    QLineEdit *label_;
    QComboBox *category_;
};

// The model is parented to the dialog and is deleted with it. The classifier falls back to the
// controller's and the clock to the system clock.
CustomTagEditorView::CustomTagEditorView(ProjectController &controller, QWidget *parent, TagClassifier *classifier,
                                         Clock *clock)
    : QDialog(parent),
      controller_(&controller),
      model_(new CustomTagEditorModel(controller, classifier ? *classifier : controller.tagClassifier(),
                                      clock ? *clock : Clock::system(), this)),
      fonts_(UiScale::shared().value())
{
    setObjectName(QStringLiteral("customTagEditor"));
    setWindowTitle(tr("Custom Tags"));
    setFixedSize(420, 380);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    QLabel *title = makePlainTextLabel(tr("Custom Tags"), this);
    fonts_.assign(title, 13, QFont::DemiBold);
    header->addWidget(title);
    header->addStretch(1);
    auto *doneButton = new PlainButton(tr("Done"), this);
    nameControl(doneButton, QStringLiteral("customTagsDoneButton"), tr("Done"));
    fonts_.assign(doneButton, 12, QFont::Medium);
    doneButton->setForeground(fixedColor(AppPalette::accent()));
    connect(doneButton, &QAbstractButton::clicked, this, &QDialog::accept);
    header->addWidget(doneButton);
    layout->addLayout(header);
    layout->addWidget(new Divider(this));

    QLabel *help = makePlainTextLabel(tr("Custom tags appear alongside built-in tags in the tag toolbar menus. Use "
                                         "them for project-specific directions like character traits, emotions, or "
                                         "vocal styles."),
                                      this);
    help->setWordWrap(true);
    help->setContentsMargins(16, 8, 16, 8);
    fonts_.assign(help, 11);
    setForegroundColor(help, secondaryLabelColor());
    layout->addWidget(help);

    // The body holds both the empty state and the scrolling list; refresh shows exactly one of
    // them.
    bodyHolder_ = new QVBoxLayout;
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("customTagsEmptyState"));
    auto *empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *symbol = new SymbolView(QStringLiteral("tag"),
                                  SystemColors::quaternaryLabel, emptyState_);
    fonts_.assign(symbol, 28);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel *emptyText = makePlainTextLabel(tr("No custom tags yet"), emptyState_);
    fonts_.assign(emptyText, 12);
    setForegroundColor(emptyText, secondaryLabelColor());
    empty->addWidget(emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    bodyHolder_->addWidget(emptyState_);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("customTagList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rowsHolder = new QWidget(scroll);
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(16, 4, 16, 4);
    rows_->setSpacing(4);
    // The stretch keeps rows packed at the top. Refresh inserts rows by their list index, which
    // keeps the stretch after them.
    rows_->addStretch(1);
    scroll->setWidget(rowsHolder);
    list_ = scroll;
    bodyHolder_->addWidget(list_);
    layout->addLayout(bodyHolder_, 1);
    layout->addWidget(new Divider(this));

    auto *add = new PlainButton(tr("Add Tag"), this);
    nameControl(add, QStringLiteral("addCustomTagButton"), tr("Add Tag"));
    add->setSymbol(QStringLiteral("plus.circle"));
    fonts_.assign(add, 12);
    add->setForeground(fixedColor(AppPalette::accent()));
    add->setPadding(QMargins(0, 10, 0, 10));
    add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(add, &QAbstractButton::clicked, this, &CustomTagEditorView::addTag);
    layout->addWidget(add);

    // These are connected before the first refresh, so the list is filled at once and follows
    // every later change.
    connect(&controller, &ProjectController::customTagsChanged, this, &CustomTagEditorView::refresh);
    connect(&controller, &ProjectController::customTagSaveFailureChanged, this,
            &CustomTagEditorView::presentSaveFailure);
    connect(&UiScale::shared(), &UiScale::changed, this, &CustomTagEditorView::setUiScale);
    refresh();
}

CustomTagEditorView::~CustomTagEditorView() = default;

void CustomTagEditorView::done(int result)
{
    // Cancelling comes first, so no classification answer can update a tag once the sheet is
    // closing, including tags about to be discarded.
    model_->cancelAll();
    // A row left without a label was never a tag.
    if (controller_)
        controller_->discardBlankCustomTags();
    QDialog::done(result);
}

void CustomTagEditorView::addTag()
{
    model_->addTag();
    // With no tags there is no row to focus. The new tag is taken to be the controller's last one.
    if (!controller_ || controller_->customTags().isEmpty())
        return;
    // The new row is where the user types next. A row added to a shown
    // list is shown, and laid out, only on a later turn; keys typed at once
    // would land in a row out of sight. It shows and takes its place now,
    // so the list scrolls to where it is.
    if (CustomTagRow *row = rowById_.value(controller_->customTags().constLast().id)) {
        row->show();
        // Pending layout requests are flushed so the row has its geometry before the scroll area
        // measures it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        static_cast<QScrollArea *>(list_)->ensureWidgetVisible(row, 0, 0);
        row->labelField()->setFocus(Qt::OtherFocusReason);
    }
}

void CustomTagEditorView::refresh()
{
    if (!controller_)
        return;
    const QList<CustomTag> &tags = controller_->customTags();
    QSet<QUuid> present;
    for (qsizetype index = 0; index < tags.size(); ++index) {
        const CustomTag &tag = tags.at(index);
        present.insert(tag.id);
        // QHash::value gives null for an unknown id, which marks a tag that has no row yet.
        CustomTagRow *row = rowById_.value(tag.id);
        if (!row) {
            // Rows are parented to the widget inside the scroll area, which is the parent of
            // rows_.
            row = new CustomTagRow(tag, *model_, fonts_, rows_->parentWidget());
            rowById_.insert(tag.id, row);
        } else {
            row->display(tag);
        }
        // In the list's order (the stretch stays last).
        if (rows_->indexOf(row) != index) {
            rows_->removeWidget(row);
            rows_->insertWidget(int(index), row);
        }
    }
    // Rows whose tag is gone are taken out of the layout and hidden now but deleted later, so a
    // row whose own click handler is still on the stack is not destroyed under it.
    for (auto it = rowById_.begin(); it != rowById_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        rows_->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = rowById_.erase(it);
    }
    // With tags the list shows; with none, only the empty state.
    emptyState_->setVisible(tags.isEmpty());
    list_->setVisible(!tags.isEmpty());
}

void CustomTagEditorView::presentSaveFailure()
{
    // An alert is shown only while a failure is set and none of this sheet's alerts is open, so a
    // second failure meanwhile gets no second alert.
    if (!controller_ || !controller_->customTagSaveFailure() || saveAlertShown_)
        return;
    saveAlertShown_ = true;
    AlertRequest alert;
    alert.icon = QMessageBox::Warning;
    alert.text = controller_->customTagAlertTitle();
    alert.informativeText = *controller_->customTagSaveFailure();
    alert.buttons = {AlertButton{tr("OK"), QMessageBox::AcceptRole}};
    alert.cancelButton = 0;
    // However the alert closes, the next failure gets one of its own.
    const QPointer<CustomTagEditorView> self(this);
    const QPointer<ProjectController> controller = controller_;
    // The handler may run after the sheet or the controller is gone, hence the guarded pointers.
    // Clearing the stored failure means presentSaveFailure finds none until a new one is set.
    DialogPresenter::shared().presentAlert(this, alert, [self, controller](int) {
        if (self)
            self->saveAlertShown_ = false;
        if (controller)
            controller->setCustomTagSaveFailure(std::nullopt);
    });
}

void CustomTagEditorView::setUiScale(double scale)
{
    // Only fonts rescale; the dialog's fixed size stays.
    fonts_.setScale(scale);
}

} // namespace quillora
