#include "tagviews/TagCategoryPickerDialog.h"

#include "ui/AppPalette.h"
#include "ui/PlainButton.h"
#include "ui/SystemColors.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillora {

TagCategoryPickerDialog::TagCategoryPickerDialog(const TagCategoryDialogRequest &request,
                                                 std::function<void(TagCategory)> onSelect,
                                                 std::function<void()> onCancel, QWidget *parent)
    : RoundedFrame(RoundedShape{adaptiveColor(AppPalette::panelBackground()),
                                adaptiveColor(AppPalette::panelStrongBorder()), 1, 10},
                   parent),
      request_(request),
      onSelect_(std::move(onSelect)),
      onCancel_(std::move(onCancel)),
      fonts_(UiScale::shared().value())
{
    nameControl(this, QStringLiteral("tagCategoryPicker"), tr("Choose a tag category"));
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    QLabel *title = makePlainTextLabel(tr("Choose a tag category"), this);
    fonts_.assign(title, 16, QFont::DemiBold);
    header->addWidget(title);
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
        connect(button, &QAbstractButton::clicked, this, [this, category] {
            if (onSelect_)
                onSelect_(category);
        });
        list->addWidget(button);
        buttons_.append(button);
    }
    layout->addLayout(list);

    auto *buttons = new QHBoxLayout;
    // How a keyboard-only user answers; typed keys never reach the card.
    QLabel *hint = makePlainTextLabel(
        tr("Press %1 to answer with the keyboard.").arg(keyboardShortcut().toString(QKeySequence::NativeText)), this);
    hint->setObjectName(QStringLiteral("tagCategoryKeyboardHint"));
    hint->setWordWrap(true);
    fonts_.assign(hint, 11);
    setForegroundColor(hint, SystemColors::secondaryLabel);
    buttons->addWidget(hint, 1);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    nameControl(cancel, QStringLiteral("tagCategoryCancelButton"), tr("Cancel"));
    // No default button: Return in the window chooses nothing.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    buttons->addWidget(cancel);
    buttons_.append(cancel);
    layout->addLayout(buttons);
    // The keys belong to what the user types into until F6.
    setButtonsTakeFocus(false);

    auto *move = new QShortcut(keyboardShortcut(), this);
    move->setContext(Qt::WindowShortcut);
    connect(move, &QShortcut::activated, this, [this] {
        if (hasKeyboard())
            giveKeyboardBack();
        else
            takeKeyboard();
    });
    // The keyboard went elsewhere (a click into a line): the buttons are out
    // of its way again.
    hooks_.connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (keyboardInside_ && !isAncestorOf(now))
            setButtonsTakeFocus(false);
    });

    connect(&UiScale::shared(), &UiScale::changed, this, [this](double scale) { fonts_.setScale(scale); });
}

const QList<TagCategory> &TagCategoryPickerDialog::categories()
{
    static const QList<TagCategory> offered{TagCategory::Emotion, TagCategory::Vocal, TagCategory::Pacing,
                                            TagCategory::Character};
    return offered;
}

QKeySequence TagCategoryPickerDialog::keyboardShortcut()
{
    // Taken by no Linux desktop, and the key that moves between a window's
    // panes in many applications.
    return QKeySequence(Qt::Key_F6);
}

void TagCategoryPickerDialog::setButtonsTakeFocus(bool take)
{
    keyboardInside_ = take;
    for (QAbstractButton *button : std::as_const(buttons_))
        button->setFocusPolicy(take ? Qt::TabFocus : Qt::NoFocus);
}

void TagCategoryPickerDialog::takeKeyboard()
{
    if (hasKeyboard() || buttons_.isEmpty())
        return;
    keyboardBefore_ = QApplication::focusWidget();
    setButtonsTakeFocus(true);
    buttons_.first()->setFocus(Qt::ShortcutFocusReason);
}

void TagCategoryPickerDialog::giveKeyboardBack()
{
    if (!hasKeyboard())
        return;
    QWidget *before = keyboardBefore_;
    if (before && before->isVisible() && before->isEnabled() && before->window() == window()) {
        before->setFocus(Qt::ShortcutFocusReason);
        if (before->hasFocus())
            return;
    }
    if (QWidget *inside = QApplication::focusWidget(); inside && isAncestorOf(inside))
        inside->clearFocus();
    setButtonsTakeFocus(false);
}

bool TagCategoryPickerDialog::hasKeyboard() const
{
    return isAncestorOf(QApplication::focusWidget());
}

bool TagCategoryPickerDialog::focusNextPrevChild(bool next)
{
    // Tab and the arrow keys go round the card's buttons while it has the
    // keyboard; they never carry the keyboard out of it, nor into it.
    const qsizetype at = buttons_.indexOf(QApplication::focusWidget());
    if (!isVisible() || !keyboardInside_ || at < 0)
        return RoundedFrame::focusNextPrevChild(next);
    const qsizetype count = buttons_.size();
    buttons_.at((at + (next ? 1 : count - 1)) % count)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TagCategoryPickerDialog::keyPressEvent(QKeyEvent *event)
{
    const qsizetype at = buttons_.indexOf(QApplication::focusWidget());
    if (at >= 0 && event->key() == Qt::Key_Escape) {
        event->accept();
        if (onCancel_)
            onCancel_();
        return;
    }
    if (at >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        buttons_.at(at)->click();
        return;
    }
    RoundedFrame::keyPressEvent(event);
}

void TagCategoryPickerDialog::hideEvent(QHideEvent *event)
{
    // Answered or replaced: the keyboard goes back to what the user was
    // typing into, not to whatever widget follows the card.
    giveKeyboardBack();
    RoundedFrame::hideEvent(event);
}

QString TagCategoryPickerDialog::message() const
{
    // The tag is shown exactly as written: a plain-text label, one argument.
    return tr("Quillora couldn't classify [%1]. Pick where it should live.").arg(request_.tagText);
}

void TagCategoryPickerDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace quillora
