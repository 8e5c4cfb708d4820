#include "tagviews/TagCategoryPickerDialog.h"

#include "ui/AppPalette.h"
#include "ui/PlainButton.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora {

TagCategoryPickerDialog::TagCategoryPickerDialog(const TagCategoryDialogRequest &request,
                                                 std::function<void(TagCategory)> onSelect,
                                                 std::function<void()> onCancel, QWidget *parent)
    : QDialog(parent),
      request_(request),
      onSelect_(std::move(onSelect)),
      onCancel_(std::move(onCancel)),
      fonts_(UiScale::shared().value())
{
    setObjectName(QStringLiteral("tagCategoryPicker"));
    setWindowTitle(tr("Choose a tag category"));
    setModal(true);
    setFixedWidth(360);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, AppPalette::editorBackground().resolved(colours));
    setPalette(colours);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    QLabel *title = makePlainTextLabel(tr("Choose a tag category"), this);
    fonts_.assign(title, 16, QFont::DemiBold);
    header->addWidget(title);
    message_ = makePlainTextLabel(QString(), this);
    message_->setObjectName(QStringLiteral("tagCategoryPickerMessage"));
    message_->setWordWrap(true);
    message_->setFixedWidth(320);
    fonts_.assign(message_, 12);
    setForegroundColor(message_, SystemColors::secondaryLabel);
    header->addWidget(message_);
    layout->addLayout(header);

    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    for (const TagCategory category : categories()) {
        const QString name = rawValue(category);
        auto *button = new PlainButton(name, this);
        nameControl(button, QStringLiteral("tagCategory-") + name, name);
        fonts_.assign(button, 13, QFont::Medium);
        button->setForeground(paletteRole(QPalette::WindowText));
        button->setDot(fixedColor(AppPalette::tagFill(category, palette())), 8);
        button->setSpacing(10);
        button->setContentAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        button->setPadding(QMargins(12, 10, 12, 10));
        button->setShape(RoundedShape{adaptiveColor(AppPalette::cardBackground()),
                                      adaptiveColor(AppPalette::fieldBorder()), 0.75, 8});
        button->setFixedWidth(320);
        // The sheet may come up as the user presses keys meant for the
        // script (Space plays, Tab moves): no key may choose a category, so
        // no button takes the keyboard. Escape still cancels.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QAbstractButton::clicked, this, [this, category] {
            if (onSelect_)
                onSelect_(category);
        });
        list->addWidget(button);
    }
    layout->addLayout(list);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    nameControl(cancel, QStringLiteral("tagCategoryCancelButton"), tr("Cancel"));
    // No default button: Return chooses nothing.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    cancel->setFocusPolicy(Qt::NoFocus);
    connect(cancel, &QAbstractButton::clicked, this, &TagCategoryPickerDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    setRequest(request);
    connect(&UiScale::shared(), &UiScale::changed, this, [this](double scale) { fonts_.setScale(scale); });
}

const QList<TagCategory> &TagCategoryPickerDialog::categories()
{
    static const QList<TagCategory> offered{TagCategory::Emotion, TagCategory::Vocal, TagCategory::Pacing,
                                            TagCategory::Character};
    return offered;
}

void TagCategoryPickerDialog::setRequest(const TagCategoryDialogRequest &request)
{
    request_ = request;
    message_->setText(message());
}

QString TagCategoryPickerDialog::message() const
{
    // The tag is shown exactly as written: a plain-text label, one argument.
    return tr("Quillora couldn't classify [%1]. Pick where it should live.").arg(request_.tagText);
}

void TagCategoryPickerDialog::reject()
{
    if (onCancel_)
        onCancel_();
}

void TagCategoryPickerDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    done(QDialog::Rejected);
}

} // namespace quillora
