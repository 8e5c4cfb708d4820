#pragma once

#include "ui/DialogPresenter.h"
#include "ui/InWindowCard.h"
#include "ui/ScaledFonts.h"

#include <QList>

class QAbstractButton;
class QLabel;

namespace quillora {

// An alert that came by itself (AlertRequest::comesByItself), shown as a
// card inside its window so that it never takes a typed key (InWindowCard,
// WindowCards): its symbol, title and message, its buttons (the first, where
// the keyboard enters, on the right), a close button in its corner and how
// to answer it from the keyboard. A click on a button answers it, and so
// does its close button (the request's cancel button, else no button); so
// do Return on the focused button and Escape once the user moved the
// keyboard in with F6 or with Escape (from where nothing else takes it). A
// press on its face takes nothing: a click aimed at what lay there before
// the card came leaves the keyboard where it was, so the next Space is
// never an answer. It reports its answer once and never closes itself.
// 380 wide; only fonts follow the UI scale.
class AlertCard final : public InWindowCard {
    Q_OBJECT

public:
    AlertCard(const AlertRequest &request, QWidget *parent = nullptr);

    QString text() const;
    QString informativeText() const;
    void setTexts(const QString &text, const QString &informativeText);
    // In the order the request gave them.
    const QList<QAbstractButton *> &buttons() const { return buttons_; }
    QAbstractButton *closeButton() const { return close_; }
    // What Escape and the close button answer.
    int closedAnswer() const { return closedAnswer_; }

    void escapeFromOutside() override;
    // Answers as closing it does (what it was about went).
    void answerClosed() { answer(closedAnswer_); }

signals:
    void answered(int answer);

protected:
    void cancelFromKeyboard() override;

private:
    void answer(int value);

    ScaledFonts fonts_;
    QLabel *title_ = nullptr;
    QLabel *message_ = nullptr;
    QList<QAbstractButton *> buttons_;
    QAbstractButton *close_ = nullptr;
    int closedAnswer_ = alertDismissedAnswer;
    bool answered_ = false;
};

} // namespace quillora
