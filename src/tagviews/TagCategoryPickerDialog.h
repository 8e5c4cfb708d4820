#pragma once

#include "model/TagCategory.h"
#include "tags/TagCategoryDialogRequest.h"
#include "ui/ApplicationHooks.h"
#include "ui/RoundedFrame.h"
#include "ui/ScaledFonts.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QLabel;

namespace quillora {

// Asks the user for the category of a tag that could not be classified:
// four category buttons (never stress) and "Cancel". It only reports the
// choice through its callbacks and never closes itself: whoever shows it
// closes it (the script editor, once the controller's request is answered).
//
// The question comes by itself, while the user may be typing, so it never
// takes the keyboard on its own: it is a card inside the editor's window, not
// a window of its own, and until the user moves the keyboard into it (F6, as
// the card says) none of its buttons accepts focus, Tab included. Then Tab,
// Backtab and the arrow keys go round its buttons, Return or Space presses
// the one with the focus and Escape cancels; F6 again, or the card closing,
// hands the keyboard back to where it was. 360 wide; only fonts follow the
// UI scale.
class TagCategoryPickerDialog : public RoundedFrame {
    Q_OBJECT

public:
    TagCategoryPickerDialog(const TagCategoryDialogRequest &request, std::function<void(TagCategory)> onSelect,
                            std::function<void()> onCancel, QWidget *parent = nullptr);

    // The categories offered, in order.
    static const QList<TagCategory> &categories();

    const TagCategoryDialogRequest &request() const { return request_; }
    QString message() const;

    // The key that moves the keyboard into the card and back.
    static QKeySequence keyboardShortcut();
    // The keyboard moves into the card (its first category button) or back
    // to where it was before.
    void takeKeyboard();
    void giveKeyboardBack();
    bool hasKeyboard() const;

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // A press on the card's own face is the card's: it reaches none of the
    // widgets behind it.
    void mousePressEvent(QMouseEvent *event) override;

private:
    TagCategoryDialogRequest request_;
    std::function<void(TagCategory)> onSelect_;
    std::function<void()> onCancel_;
    ScaledFonts fonts_;
    QLabel *message_ = nullptr;
    // Every button, in the order the keyboard visits them.
    QList<QAbstractButton *> buttons_;
    // Where the keyboard was before it moved into the card.
    QPointer<QWidget> keyboardBefore_;
    bool keyboardInside_ = false;
    // The keyboard's moves, which also come as the card goes with a button
    // of it holding the keyboard. Last, so they end before the buttons'
    // list goes.
    ApplicationHooks hooks_;

    void setButtonsTakeFocus(bool take);
};

} // namespace quillora
