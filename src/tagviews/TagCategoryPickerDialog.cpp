/*
 * Builds the tag category card: a title, a message quoting the tag, one button per offered
 * category marked with its tag colour dot, a keyboard hint and Cancel. The card reports outcomes
 * only through its two callbacks: a category click calls onSelect_ with that category, while
 * Cancel, escapeFromOutside and cancelFromKeyboard all call onCancel_. Both callbacks are checked
 * before use, so either may be empty. The buttons go to setKeyboardButtons in on-screen order, and
 * fonts_ rescales the texts when UiScale changes.
 */
#include "tagviews/TagCategoryPickerDialog.h"

#include "ui/AppPalette.h"
#include "ui/PlainButton.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora {

TagCategoryPickerDialog::TagCategoryPickerDialog(const TagCategoryDialogRequest &request,
                                                 std::function<void(TagCategory)> onSelect,
                                                 std::function<void()> onCancel, QWidget *parent)
    : InWindowCard(parent),
      request_(request),
      onSelect_(std::move(onSelect)),
      onCancel_(std::move(onCancel)),
      fonts_(UiScale::shared().value())
{
    setShape(RoundedShape{adaptiveColor(AppPalette::panelBackground()), adaptiveColor(AppPalette::panelStrongBorder()),
                          1, 10});
    nameControl(this, QStringLiteral("tagCategoryPicker"), tr("Choose a tag category"));
    // A width of 360 less the 20 + 20 layout margins leaves 320, which is why the message and the
    // category buttons are fixed at 320.
    setFixedWidth(360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    // SetFixedSize makes the card take exactly its layout's size hint, so its height follows the
    // wrapped message and the number of buttons.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    QLabel *title = makePlainTextLabel(tr("Choose a tag category"), this);
    fonts_.assign(title, 16, QFont::DemiBold);
    header->addWidget(title);
    // message() reads request_, which the initialiser list has already set.
    message_ = makePlainTextLabel(message(), this);
    message_->setObjectName(QStringLiteral("tagCategoryPickerMessage"));
    message_->setWordWrap(true);
    message_->setFixedWidth(320);
    fonts_.assign(message_, 12);
    setForegroundColor(message_, SystemColors::secondaryLabel);
    header->addWidget(message_);
    layout->addLayout(header);

    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    QList<QAbstractButton *> buttons;
    // One button per entry of categories(), in that order; Stress is not among them.
    for (const TagCategory category : categories()) {
        // The raw value serves as the visible label, the accessible name and the suffix of the
        // object name, as in "tagCategory-" followed by the raw value.
        const QString name = rawValue(category);
        auto *button = new PlainButton(name, this);
        nameControl(button, QStringLiteral("tagCategory-") + name, name);
        fonts_.assign(button, 13, QFont::Medium);
        button->setForeground(paletteRole(QPalette::WindowText));
        // For these four categories tagFill returns fixed colours and ignores the palette, so the
        // dots need no refresh when the palette changes.
        button->setDot(fixedColor(AppPalette::tagFill(category, palette())), 8);
        button->setSpacing(10);
        button->setContentAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        button->setPadding(QMargins(12, 10, 12, 10));
        button->setShape(RoundedShape{adaptiveColor(AppPalette::cardBackground()),
                                      adaptiveColor(AppPalette::fieldBorder()), 0.75, 8});
        button->setFixedWidth(320);
        // The category is captured by value, so each button reports its own category.
        connect(button, &QAbstractButton::clicked, this, [this, category] {
            if (onSelect_)
                onSelect_(category);
        });
        list->addWidget(button);
        buttons.append(button);
    }
    layout->addLayout(list);

    auto *row = new QHBoxLayout;
    // How a keyboard-only user answers; typed keys never reach the card.
    QLabel *hint = makePlainTextLabel(
        tr("Press %1 to answer with the keyboard.").arg(keyboardShortcut().toString(QKeySequence::NativeText)), this);
    hint->setObjectName(QStringLiteral("tagCategoryKeyboardHint"));
    hint->setWordWrap(true);
    fonts_.assign(hint, 11);
    setForegroundColor(hint, SystemColors::secondaryLabel);
    row->addWidget(hint, 1);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    nameControl(cancel, QStringLiteral("tagCategoryCancelButton"), tr("Cancel"));
    // No default button: Return in the window chooses nothing.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    row->addWidget(cancel);
    // Cancel is appended after the categories, matching its place below them on screen.
    buttons.append(cancel);
    layout->addLayout(row);
    // The keys belong to what the user types into until F6.
    setKeyboardButtons(buttons);

    // Only fonts follow the scale; the fixed widths of 360 and 320 stay as they are.
    connect(&UiScale::shared(), &UiScale::changed, this, [this](double scale) { fonts_.setScale(scale); });
}

const QList<TagCategory> &TagCategoryPickerDialog::categories()
{
    // A function-local static, built on first call and shared by every later caller.
    static const QList<TagCategory> offered{TagCategory::Emotion, TagCategory::Vocal, TagCategory::Pacing,
                                            TagCategory::Character};
    return offered;
}

// Escape pressed outside the card cancels at once, as the Cancel button does.
void TagCategoryPickerDialog::escapeFromOutside()
{
    if (onCancel_)
        onCancel_();
}

// Escape pressed inside the card also cancels, through the same callback.
void TagCategoryPickerDialog::cancelFromKeyboard()
{
    if (onCancel_)
        onCancel_();
}

QString TagCategoryPickerDialog::message() const
{
    // The tag is shown exactly as written: a plain-text label, one argument.
    return tr("Quillora couldn't classify [%1]. Pick where it should live.").arg(request_.tagText);
}

} // namespace quillora
