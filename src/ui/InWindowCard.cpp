#include "ui/InWindowCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>

#include <algorithm>

namespace quillora {

// ---- The card

InWindowCard::InWindowCard(QWidget *parent) : RoundedFrame({}, parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The keyboard went elsewhere (a click into a line): the buttons are out
    // of its way again.
    hooks_.connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (keyboardInside_ && !isAncestorOf(now))
            setButtonsTakeFocus(false);
    });
}

InWindowCard::~InWindowCard()
{
    // Gone without being hidden first (its window stays): the keyboard, if
    // it was inside, goes back before the buttons go.
    leaveHost();
}

QKeySequence InWindowCard::keyboardShortcut()
{
    // Taken by no Linux desktop, and the key that moves between a window's
    // panes in many applications.
    return QKeySequence(Qt::Key_F6);
}

void InWindowCard::setKeyboardButtons(const QList<QAbstractButton *> &buttons, QAbstractButton *entry)
{
    buttons_ = buttons;
    entry_ = entry;
    setButtonsTakeFocus(keyboardInside_);
}

QList<QAbstractButton *> InWindowCard::buttonsInOrder() const
{
    // Where they lie, top to bottom and left to right: a row of buttons is
    // visited as it reads, whatever order it was made in.
    QList<QAbstractButton *> ordered = buttons_;
    std::stable_sort(ordered.begin(), ordered.end(), [this](const QAbstractButton *a, const QAbstractButton *b) {
        const QPoint at = a->mapTo(this, QPoint(0, 0));
        const QPoint bt = b->mapTo(this, QPoint(0, 0));
        return at.y() != bt.y() ? at.y() < bt.y() : at.x() < bt.x();
    });
    return ordered;
}

void InWindowCard::setButtonsTakeFocus(bool take)
{
    keyboardInside_ = take;
    for (QAbstractButton *button : std::as_const(buttons_))
        button->setFocusPolicy(take ? Qt::TabFocus : Qt::NoFocus);
}

void InWindowCard::enterKeyboard()
{
    if (buttons_.isEmpty())
        return;
    setButtonsTakeFocus(true);
    QAbstractButton *entry = entry_ ? entry_.data() : buttonsInOrder().constFirst();
    entry->setFocus(Qt::ShortcutFocusReason);
}

void InWindowCard::takeKeyboard()
{
    if (isVisible())
        WindowCards::of(window()).moveKeyboardInto(this);
}

void InWindowCard::giveKeyboardBack()
{
    if (hasKeyboard() && host_)
        host_->giveKeyboardBack();
}

bool InWindowCard::hasKeyboard() const
{
    return isAncestorOf(QApplication::focusWidget());
}

bool InWindowCard::focusNextPrevChild(bool next)
{
    // Tab and the arrow keys go round the card's buttons while it has the
    // keyboard; they never carry the keyboard out of it, nor into it.
    const QList<QAbstractButton *> ordered = buttonsInOrder();
    const qsizetype at = ordered.indexOf(QApplication::focusWidget());
    if (!isVisible() || !keyboardInside_ || at < 0)
        return RoundedFrame::focusNextPrevChild(next);
    const qsizetype count = ordered.size();
    ordered.at((at + (next ? 1 : count - 1)) % count)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void InWindowCard::keyPressEvent(QKeyEvent *event)
{
    auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (focused && buttons_.contains(focused)) {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            cancelFromKeyboard();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            focused->click();
            return;
        }
    }
    RoundedFrame::keyPressEvent(event);
}

void InWindowCard::showEvent(QShowEvent *event)
{
    RoundedFrame::showEvent(event);
    WindowCards &host = WindowCards::of(window());
    if (host_ != &host)
        leaveHost();
    host_ = &host;
    host.cardShown(this);
}

void InWindowCard::hideEvent(QHideEvent *event)
{
    // Hidden itself (answered, replaced), not with its window: the keyboard
    // goes back to what the user was typing into, not to whatever widget
    // follows the card.
    if (isHidden())
        leaveHost();
    RoundedFrame::hideEvent(event);
}

void InWindowCard::leaveHost()
{
    if (WindowCards *host = std::exchange(host_, nullptr))
        host->cardHidden(this, hasKeyboard());
}

void InWindowCard::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// ---- The window's cards

WindowCards::WindowCards(QWidget *window) : QObject(window), window_(window)
{
    moveKey_ = new QShortcut(InWindowCard::keyboardShortcut(), window);
    moveKey_->setContext(Qt::WindowShortcut);
    moveKey_->setEnabled(false);
    connect(moveKey_, &QShortcut::activated, this, &WindowCards::moveKeyboardOn);
    escapeKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escapeKey_->setContext(Qt::WindowShortcut);
    escapeKey_->setEnabled(false);
    connect(escapeKey_, &QShortcut::activated, this, &WindowCards::escape);
    window->installEventFilter(this);
    hooks_.connect(qApp, &QApplication::focusChanged, this, [this] { updateEscape(); });
}

WindowCards &WindowCards::of(QWidget *window)
{
    if (WindowCards *found = existing(window))
        return *found;
    return *new WindowCards(window);
}

WindowCards *WindowCards::existing(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (QObject *child : window->children())
        if (auto *cards = qobject_cast<WindowCards *>(child))
            return cards;
    return nullptr;
}

QList<InWindowCard *> WindowCards::cards() const
{
    QList<InWindowCard *> shown;
    for (const QPointer<InWindowCard> &card : cards_)
        if (card && !card->isHidden() && card->window() == window_)
            shown.append(card);
    return shown;
}

InWindowCard *WindowCards::cardWithKeyboard() const
{
    for (InWindowCard *card : cards())
        if (card->hasKeyboard())
            return card;
    return nullptr;
}

void WindowCards::moveKeyboardOn()
{
    const QList<InWindowCard *> shown = cards();
    if (shown.isEmpty())
        return;
    InWindowCard *current = cardWithKeyboard();
    if (!current) {
        moveKeyboardInto(shown.constFirst());
        return;
    }
    const qsizetype at = shown.indexOf(current);
    if (at + 1 < shown.size())
        moveKeyboardInto(shown.at(at + 1));
    else
        giveKeyboardBack();
}

void WindowCards::moveKeyboardInto(InWindowCard *card)
{
    if (!card || card->buttons_.isEmpty() || !cards().contains(card))
        return;
    InWindowCard *current = cardWithKeyboard();
    if (current == card)
        return;
    if (!current) {
        QWidget *keyboard = QApplication::focusWidget();
        keyboardBefore_ = keyboard && keyboard->window() == window_ ? keyboard : nullptr;
    }
    card->enterKeyboard();
    if (current)
        current->setButtonsTakeFocus(false);
    updateEscape();
}

void WindowCards::giveKeyboardBack()
{
    QWidget *before = keyboardBefore_;
    const bool inACard = std::ranges::any_of(cards_, [before](const QPointer<InWindowCard> &card) {
        return card && before && card->isAncestorOf(before);
    });
    // Back as it was: not as a shortcut moves into a field, which selects
    // a line edit's whole text for the next key to replace.
    if (before && !inACard && before->isVisible() && before->isEnabled() && before->window() == window_)
        before->setFocus(Qt::OtherFocusReason);
    // Nowhere to go back to: the keyboard leaves the cards all the same.
    for (const QPointer<InWindowCard> &card : std::as_const(cards_)) {
        if (!card)
            continue;
        if (card->hasKeyboard())
            QApplication::focusWidget()->clearFocus();
        card->setButtonsTakeFocus(false);
    }
    updateEscape();
}

void WindowCards::setPlacement(QObject *owner, Placement placement)
{
    placementOwner_ = owner;
    placement_ = std::move(placement);
    place();
}

void WindowCards::setEscapeGate(QObject *owner, std::function<bool()> free)
{
    escapeOwner_ = owner;
    escapeGate_ = std::move(free);
    updateEscape();
}

void WindowCards::forget(QObject *owner)
{
    if (placementOwner_ == owner) {
        placementOwner_ = nullptr;
        placement_ = {};
    }
    if (escapeOwner_ == owner) {
        escapeOwner_ = nullptr;
        escapeGate_ = {};
    }
}

void WindowCards::updateEscape()
{
    const bool any = !cards().isEmpty();
    moveKey_->setEnabled(any);
    // Without the window's word, Escape stays what the window makes of it
    // (a dialog's cancel, a settings window's close).
    const bool free = any && !cardWithKeyboard() && escapeOwner_ && escapeGate_ && escapeGate_();
    escapeKey_->setEnabled(free);
}

void WindowCards::escape()
{
    const QList<InWindowCard *> shown = cards();
    if (!shown.isEmpty())
        shown.constFirst()->escapeFromOutside();
}

void WindowCards::place()
{
    if (placing_)
        return;
    placing_ = true;
    const QList<InWindowCard *> shown = cards();
    if (placementOwner_ && placement_) {
        placement_(shown);
    } else {
        // One above the other at the lower right, the first on top.
        int bottom = window_->height() - margin;
        for (auto card = shown.crbegin(); card != shown.crend(); ++card) {
            const QSize size = (*card)->size();
            (*card)->move(std::max(0, window_->width() - margin - size.width()), std::max(0, bottom - size.height()));
            (*card)->raise();
            bottom -= size.height() + spacing;
        }
    }
    placing_ = false;
}

void WindowCards::cardShown(InWindowCard *card)
{
    if (!cards_.contains(card)) {
        cards_.append(card);
        card->installEventFilter(this);
    }
    cards_.removeIf([](const QPointer<InWindowCard> &known) { return !known; });
    updateEscape();
    place();
    emit cardsChanged();
}

void WindowCards::cardHidden(InWindowCard *card, bool hadKeyboard)
{
    cards_.removeAll(card);
    card->removeEventFilter(this);
    if (hadKeyboard) {
        // Out of the card before it goes: to where the keyboard was before
        // the cards, else nowhere in them.
        QWidget *before = keyboardBefore_;
        if (before && before->isVisible() && before->isEnabled() && before->window() == window_
            && !card->isAncestorOf(before))
            before->setFocus(Qt::OtherFocusReason);
        if (card->hasKeyboard())
            QApplication::focusWidget()->clearFocus();
        card->setButtonsTakeFocus(false);
    }
    updateEscape();
    place();
    emit cardsChanged();
}

bool WindowCards::eventFilter(QObject *watched, QEvent *event)
{
    const auto isCard = [watched](const QPointer<InWindowCard> &card) { return card.data() == watched; };
    if (event->type() == QEvent::Resize && (watched == window_ || std::ranges::any_of(cards_, isCard)))
        place();
    return QObject::eventFilter(watched, event);
}

} // namespace quillora
