/*
 * Builds the in-window alert card from an AlertRequest: an optional symbol for the icon kind, the
 * title and message, a close button, a keyboard hint and the request's buttons, with one OK button
 * when the request gives none. Answers go through answer(), which emits answered at most once:
 * button i answers firstAlertButtonAnswer + i, and the close button, Escape inside the card and
 * answerClosed answer closedAnswer_. Escape from outside only moves the keyboard into the card.
 * The constants fix the card's width and margins, from which the text width is worked out so the
 * texts wrap beside the symbol and the close button.
 */
#include "ui/AlertCard.h"

#include "ui/AppPalette.h"
#include "ui/PlainButton.h"
#include "ui/SymbolView.h"
#include "ui/UiScale.h"
#include "ui/WidgetSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora {

namespace {

// The left and bottom margins are inset (16); the top and right are the tighter rightInset (10),
// which leaves room for the close button in the corner.
constexpr int cardWidth = 380;
constexpr int inset = 16;
constexpr int rightInset = 10;
constexpr int spacing = 10;
constexpr int symbolSide = 24;
constexpr int closeSide = 22;

// The symbol of the alert's kind, in its colour.
std::pair<QString, PaletteColor> symbolOf(QMessageBox::Icon icon)
{
    // Warning and NoIcon fall through to the yellow triangle; NoIcon does not reach here from the
    // constructor, which shows no symbol for it.
    switch (icon) {
    case QMessageBox::Critical:
        return {QStringLiteral("exclamationmark.triangle.fill"), SystemColors::systemRed};
    case QMessageBox::Information:
    case QMessageBox::Question:
        return {QStringLiteral("info.circle"), fixedColor(AppPalette::accent())};
    case QMessageBox::Warning:
    case QMessageBox::NoIcon:
        break;
    }
    return {QStringLiteral("exclamationmark.triangle.fill"), SystemColors::yellow};
}

} // namespace

AlertCard::AlertCard(const AlertRequest &request, QWidget *parent)
    : InWindowCard(parent), fonts_(UiScale::shared().value())
{
    setShape(RoundedShape{adaptiveColor(AppPalette::panelBackground()), adaptiveColor(AppPalette::panelStrongBorder()),
                          1, 10});
    nameControl(this, QStringLiteral("alertCard"), request.text);
    setFixedWidth(cardWidth);
    // Only an index inside the button list counts: with two buttons, a cancel index of 1 makes
    // Escape answer firstAlertButtonAnswer + 1, while an index of 2 keeps alertDismissedAnswer.
    // With no buttons given the check fails even for index 0, before OK is added.
    if (request.cancelButton && *request.cancelButton < request.buttons.size())
        closedAnswer_ = firstAlertButtonAnswer + int(*request.cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, rightInset, rightInset, inset);
    layout->setSpacing(spacing);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QHBoxLayout;
    header->setSpacing(spacing);
    const bool withSymbol = request.icon != QMessageBox::NoIcon;
    if (withSymbol) {
        const auto [symbol, colour] = symbolOf(request.icon);
        auto *mark = new SymbolView(symbol, colour, this);
        mark->setObjectName(QStringLiteral("alertCardSymbol"));
        mark->setFixedSize(symbolSide, symbolSide);
        header->addWidget(mark, 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    // The extra top margin of 16 - 10 = 6 lets the texts start at the full inset below the card's
    // edge.
    texts->setContentsMargins(0, inset - rightInset, 0, 0);
    title_ = makePlainTextLabel(request.text, this);
    title_->setObjectName(QStringLiteral("alertCardTitle"));
    title_->setWordWrap(true);
    fonts_.assign(title_, 13, QFont::DemiBold);
    texts->addWidget(title_);
    message_ = makePlainTextLabel(request.informativeText, this);
    message_->setObjectName(QStringLiteral("alertCardMessage"));
    message_->setWordWrap(true);
    // An empty message is hidden, so it adds no spacing under the title.
    message_->setVisible(!request.informativeText.isEmpty());
    fonts_.assign(message_, 12);
    texts->addWidget(message_);
    header->addLayout(texts, 1);

    auto *close = new PlainButton(QString(), this);
    nameControl(close, QStringLiteral("alertCardCloseButton"), tr("Close"));
    close->setToolTip(tr("Close"));
    close->setSymbol(QStringLiteral("xmark"));
    fonts_.assign(close, 11);
    close->setForeground(SystemColors::secondaryLabel);
    close->setFixedSize(closeSide, closeSide);
    // With no focus, the keyboard never lands on the close button, only on the answer buttons.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QAbstractButton::clicked, this, &AlertCard::answerClosed);
    close_ = close;
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    // The texts wrap inside the card, beside the symbol and the close button.
    const int textWidth =
        cardWidth - inset - rightInset - closeSide - spacing - (withSymbol ? symbolSide + spacing : 0);
    title_->setFixedWidth(textWidth);
    message_->setFixedWidth(textWidth);

    auto *row = new QHBoxLayout;
    // A right margin of 16 - 10 = 6 puts the buttons at the full inset from the card's right edge.
    row->setContentsMargins(0, 0, inset - rightInset, 0);
    row->setSpacing(8);
    // How a keyboard-only user answers; typed keys never reach the card.
    QLabel *hint = makePlainTextLabel(
        tr("Press %1 to answer with the keyboard.").arg(keyboardShortcut().toString(QKeySequence::NativeText)), this);
    hint->setObjectName(QStringLiteral("alertCardKeyboardHint"));
    hint->setWordWrap(true);
    fonts_.assign(hint, 11);
    setForegroundColor(hint, SystemColors::secondaryLabel);
    row->addWidget(hint, 1);
    // A copy, so the fallback OK can be added without touching the request.
    std::vector<AlertButton> given = request.buttons;
    if (given.empty())
        given.push_back(AlertButton{tr("OK"), QMessageBox::AcceptRole});
    for (std::size_t index = 0; index < given.size(); ++index) {
        auto *button = new QPushButton(given[index].title, this);
        nameControl(button, QStringLiteral("alertCardButton%1").arg(index), given[index].title);
        // Return is the card's to hand to the focused button: no button is
        // the window's default, which Return in a dialog would press.
        button->setAutoDefault(false);
        button->setDefault(false);
        fonts_.assign(button, 12);
        // The answer is the button's position in the request, offset by firstAlertButtonAnswer.
        const int value = firstAlertButtonAnswer + int(index);
        connect(button, &QAbstractButton::clicked, this, [this, value] { answer(value); });
        buttons_.append(button);
    }
    // The first button, which the keyboard enters at, on the right.
    for (auto button = buttons_.crbegin(); button != buttons_.crend(); ++button)
        row->addWidget(*button);
    layout->addLayout(row);
    // buttons_ has at least one entry because of the OK fallback, so constFirst is valid here.
    setKeyboardButtons(buttons_, buttons_.constFirst());

    connect(&UiScale::shared(), &UiScale::changed, this, [this](double scale) { fonts_.setScale(scale); });
}

QString AlertCard::text() const
{
    return title_->text();
}

QString AlertCard::informativeText() const
{
    return message_->text();
}

// The texts change but the widths stay fixed; the message is shown or hidden as in the
// constructor, and the card's accessible name follows the new title.
void AlertCard::setTexts(const QString &text, const QString &informativeText)
{
    title_->setText(text);
    message_->setText(informativeText);
    message_->setVisible(!informativeText.isEmpty());
    setAccessibleName(text);
}

void AlertCard::escapeFromOutside()
{
    // Escape reaches the alert; only a key pressed inside it answers it.
    takeKeyboard();
}

// Escape once the keyboard is inside the card answers as the close button does.
void AlertCard::cancelFromKeyboard()
{
    answerClosed();
}

void AlertCard::answer(int value)
{
    // std::exchange sets answered_ and returns its old value, so a second answer, such as a click
    // after Escape, emits nothing.
    if (std::exchange(answered_, true))
        return;
    emit answered(value);
}

} // namespace quillora
