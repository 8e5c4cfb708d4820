#pragma once

#include <QTextEdit>

#include <functional>
#include <optional>

class QLabel;

namespace quillora {

// What a line's text view reports to the row: a mouse press (and, while
// editing is not allowed, a request to begin editing), Escape, Tab,
// Shift-Tab and the stress shortcut (Shift-Alt-S).
struct ScriptTextEditCallbacks {
    std::function<void()> onTextFieldClicked;
    // A press while editing is not allowed: the caret goes where it landed
    // and the owner begins editing.
    std::function<void()> onDoubleClick;
    std::function<void()> onEscapePressed;
    std::function<void()> onTabPressed;
    std::function<void()> onShiftTabPressed;
    std::function<void()> onStressShortcut;
};

// The text view under both line editors. It turns what matters to a script
// row into callbacks: gaining focus, a mouse press (and, while editing is not
// allowed, a request to begin editing), Escape, Tab, Shift-Tab and the stress
// shortcut (Shift-Alt-S). It can refuse focus and mouse editing as a whole.
// It knows nothing of lines or tags; the editor that owns it installs the
// callbacks and the flag.
class ScriptTextEdit : public QTextEdit, public ScriptTextEditCallbacks {
    Q_OBJECT

public:
    explicit ScriptTextEdit(QWidget *parent = nullptr);

    std::function<void()> onBecomeFirstResponder;

    // Whether the view takes keyboard focus and mouse editing. Turning it
    // off does not take the focus away by itself.
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allowed);

    // Shift and Alt (and neither Ctrl nor Meta) with the S key: Caps Lock and
    // the keypad flag do not matter.
    static bool isStressShortcut(const QKeyEvent &event);

    // How a line editor's document is laid out: no document margin, the
    // text 4 points inside the left and right edges.
    static void configureDocument(QTextDocument *document);
    // The height a container asks for with this document laid out: the
    // text's height, at least one line of 18 points, in whole points.
    static int contentHeightOf(const QTextDocument &document);
    // The same for text laid out `textHeight` high.
    static int contentHeightForTextHeight(double textHeight);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    // Handles the row's keys; true when the key was one of them.
    bool handleRowKey(QKeyEvent *event);
    // Reports a press; true when the text view handles it as usual.
    bool pressed(QMouseEvent *event);

    bool allowsEditing_ = true;
};

// Holds a line editor's text view and its placeholder, and asks the layout
// for exactly the height of the laid-out text: never less than one line of
// 18 points, a whole number of points.
class ScriptTextContainer : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumContentHeight = 18;

    explicit ScriptTextContainer(ScriptTextEdit *textView, QWidget *parent = nullptr);

    ScriptTextEdit *textView() const { return textView_; }
    QLabel *placeholderLabel() const { return placeholder_; }
    // The height last taken from the text, when its size last changed (Qt
    // reports a new size of a document lazily, a turn or more later).
    int contentHeight() const { return contentHeight_; }
    // The text's height laid out `width` wide, read from the text view's
    // own document when that is laid out at that width now (its pills and
    // anything typed included); none while the view waits to take that
    // width (a hidden view is resized only as it shows).
    std::optional<int> contentHeightAt(int width) const;

    // Lays the text out and takes its height; tells the layout when it
    // changed.
    void updateHeight();
    void setPlaceholderVisible(bool visible);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ScriptTextEdit *textView_;
    QLabel *placeholder_;
    int contentHeight_ = minimumContentHeight;
};

} // namespace quillora
