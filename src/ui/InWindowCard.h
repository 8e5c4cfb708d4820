#pragma once

#include "ui/ApplicationHooks.h"
#include "ui/RoundedFrame.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QShortcut;

namespace quillora {

class WindowCards;

// A question or an alert that comes by itself, while the user may be typing,
// and so never takes the keyboard on its own: a card inside a window, not a
// window of its own (a window would take the keys typed next, and Qt drops
// the keys of a window a modal one blocks). Until the user moves the
// keyboard into it (F6, as the card says; see WindowCards) none of its
// buttons accepts focus, Tab included. Then Tab, Backtab and the arrow keys
// go round its buttons, Return or Space presses the one with the focus and
// Escape cancels; F6 goes on to the window's next card or back to where the
// keyboard was, as does the card closing. A click on a button answers it
// whatever has the keyboard.
class InWindowCard : public RoundedFrame {
    Q_OBJECT

public:
    explicit InWindowCard(QWidget *parent = nullptr);
    ~InWindowCard() override;

    // The key that moves the keyboard into the window's cards and back.
    static QKeySequence keyboardShortcut();
    // The keyboard moves into the card (its entry button), or back to where
    // it was before it came into the window's cards.
    void takeKeyboard();
    void giveKeyboardBack();
    bool hasKeyboard() const;

    // Escape came to the card from outside it: nothing else in the window
    // wanted it (no line being edited, the keyboard in no text field).
    virtual void escapeFromOutside() = 0;

protected:
    // The buttons the keyboard visits (in the order they lie, top to bottom
    // and left to right) and the one it enters at (the first by default).
    void setKeyboardButtons(const QList<QAbstractButton *> &buttons, QAbstractButton *entry = nullptr);
    // Escape with the keyboard in the card.
    virtual void cancelFromKeyboard() = 0;

    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // A press on the card's own face is the card's: it reaches none of the
    // widgets behind it, and moves the keyboard nowhere (a click aimed at
    // what lay there before the card came is no wish to answer it).
    void mousePressEvent(QMouseEvent *event) override;

private:
    friend class WindowCards;

    // The keyboard's part of the card: its buttons take focus only while
    // the keyboard is inside.
    void enterKeyboard();
    void setButtonsTakeFocus(bool take);
    QList<QAbstractButton *> buttonsInOrder() const;
    void leaveHost();

    QList<QAbstractButton *> buttons_;
    QPointer<QAbstractButton> entry_;
    QPointer<WindowCards> host_;
    bool keyboardInside_ = false;
    // The keyboard's moves, which also come as the card goes with a button
    // of it holding the keyboard. Last, so they end before the buttons'
    // list goes.
    ApplicationHooks hooks_;
};

// The cards of one window (an object of the window, made as its first card
// shows), in the order they came, and the keys that reach them, so that two
// cards never compete for one:
// - F6 moves the keyboard into the first card, on to the next, and from the
//   last back to where it was before (also once a card it is in closes).
//   It is taken only while the window shows a card.
// - Escape, while the keyboard is in no card and the window lets it (see
//   setEscapeGate; a window that gives no gate keeps Escape for itself),
//   goes to the first card (InWindowCard::escapeFromOutside).
// The cards lie where the window places them (setPlacement); without a
// placement, one above the other at the window's lower right.
class WindowCards final : public QObject {
    Q_OBJECT

public:
    static WindowCards &of(QWidget *window);
    static WindowCards *existing(const QWidget *window);

    QWidget *window() const { return window_; }
    // The cards shown in the window, in the order they came.
    QList<InWindowCard *> cards() const;
    InWindowCard *cardWithKeyboard() const;

    // F6.
    void moveKeyboardOn();
    void moveKeyboardInto(InWindowCard *card);
    void giveKeyboardBack();

    // The window's own ways, given by the view that knows them (the script
    // editor keeps the cards clear of the line being typed, and holds
    // Escape while a line is edited or dragged). `owner` calls forget()
    // before it goes.
    using Placement = std::function<void(const QList<InWindowCard *> &cards)>;
    void setPlacement(QObject *owner, Placement placement);
    void setEscapeGate(QObject *owner, std::function<bool()> free);
    void forget(QObject *owner);

    // Re-reads what decides whether Escape reaches a card.
    void updateEscape();
    // Lays the cards out again.
    void place();

    // Where cards lie without a placement of the window's own.
    static constexpr int margin = 16;
    static constexpr int spacing = 8;

signals:
    void cardsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class InWindowCard;
    explicit WindowCards(QWidget *window);

    void cardShown(InWindowCard *card);
    void cardHidden(InWindowCard *card, bool hadKeyboard);
    void escape();

    QWidget *window_;
    QList<QPointer<InWindowCard>> cards_;
    QShortcut *moveKey_;
    QShortcut *escapeKey_;
    // Where the keyboard was before it came into the cards.
    QPointer<QWidget> keyboardBefore_;
    QPointer<QObject> placementOwner_;
    Placement placement_;
    QPointer<QObject> escapeOwner_;
    std::function<bool()> escapeGate_;
    bool placing_ = false;
    ApplicationHooks hooks_;
};

} // namespace quillora
