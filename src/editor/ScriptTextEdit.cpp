#include "editor/ScriptTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// Text starts this far inside the view's edges, left and right (the
// placeholder sits at the same place).
constexpr int lineFragmentPadding = 4;

} // namespace

ScriptTextEdit::ScriptTextEdit(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setFocusPolicy(Qt::StrongFocus);
    // No background of its own: the row draws the field behind it.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);

    configureDocument(document());
}

void ScriptTextEdit::configureDocument(QTextDocument *text)
{
    // The document's layout is no edit of the user's: left in its history,
    // the first Undo after a new line is added would undo it, unseen,
    // instead of the Add Line.
    const bool undoable = text->isUndoRedoEnabled();
    text->setUndoRedoEnabled(false);
    const auto restore = qScopeGuard([text, undoable] { text->setUndoRedoEnabled(undoable); });
    text->setDocumentMargin(0);
    QTextFrameFormat frame = text->rootFrame()->frameFormat();
    frame.setLeftMargin(lineFragmentPadding);
    frame.setRightMargin(lineFragmentPadding);
    frame.setTopMargin(0);
    frame.setBottomMargin(0);
    text->rootFrame()->setFrameFormat(frame);
}

int ScriptTextEdit::contentHeightOf(const QTextDocument &text)
{
    return contentHeightForTextHeight(text.documentLayout()->documentSize().height());
}

int ScriptTextEdit::contentHeightForTextHeight(double textHeight)
{
    return std::max(ScriptTextContainer::minimumContentHeight, int(std::ceil(textHeight)));
}

void ScriptTextEdit::setAllowsEditing(bool allowed)
{
    allowsEditing_ = allowed;
    setFocusPolicy(allowed ? Qt::StrongFocus : Qt::NoFocus);
}

bool ScriptTextEdit::isStressShortcut(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers relevant =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return event.key() == Qt::Key_S && relevant == (Qt::ShiftModifier | Qt::AltModifier);
}

bool ScriptTextEdit::handleRowKey(QKeyEvent *event)
{
    if (isStressShortcut(*event)) {
        if (onStressShortcut)
            onStressShortcut();
        return true;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // Never a tab character, never a focus move of its own.
        const bool shifted = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        const std::function<void()> &callback = shifted ? onShiftTabPressed : onTabPressed;
        if (callback)
            callback();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        if (onEscapePressed)
            onEscapePressed();
        return true;
    }
    return false;
}

bool ScriptTextEdit::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleRowKey(key)) {
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool rowKey = isStressShortcut(*key) || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab
                            || key->key() == Qt::Key_Escape;
        if (rowKey) {
            key->accept();
            return true;
        }
        // Undo and Redo go to the application's commands (and from there to
        // the document) once this view has no history of its own left.
        if ((key->matches(QKeySequence::Undo) && !document()->isUndoAvailable())
            || (key->matches(QKeySequence::Redo) && !document()->isRedoAvailable())) {
            key->ignore();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void ScriptTextEdit::focusInEvent(QFocusEvent *event)
{
    if (!allowsEditing_) {
        clearFocus();
        return;
    }
    QTextEdit::focusInEvent(event);
    if (onBecomeFirstResponder)
        onBecomeFirstResponder();
}

bool ScriptTextEdit::pressed(QMouseEvent *event)
{
    if (onTextFieldClicked)
        onTextFieldClicked();
    if (allowsEditing_)
        return true;
    event->accept();
    // The press that begins editing puts the caret where it lands, as every
    // later press does: typing and tags go where the user clicked.
    setTextCursor(cursorForPosition(event->position().toPoint()));
    if (onDoubleClick)
        onDoubleClick();
    return false;
}

void ScriptTextEdit::mousePressEvent(QMouseEvent *event)
{
    if (pressed(event))
        QTextEdit::mousePressEvent(event);
}

void ScriptTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press too.
    if (pressed(event))
        QTextEdit::mouseDoubleClickEvent(event);
}

void ScriptTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (allowsEditing_)
        QTextEdit::mouseMoveEvent(event);
    else
        event->accept();
}

void ScriptTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (allowsEditing_)
        QTextEdit::mouseReleaseEvent(event);
    else
        event->accept();
}

namespace {

// File managers offer a dragged or copied file as its URL and its path as
// text: such a file is audio for the row, never words for the script.
bool carriesLocalFiles(const QMimeData *source)
{
    if (!source->hasUrls())
        return false;
    const QList<QUrl> urls = source->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

} // namespace

bool ScriptTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() && !carriesLocalFiles(source);
}

void ScriptTextEdit::insertFromMimeData(const QMimeData *source)
{
    // Always plain text, in the typing format: nothing of another
    // program's formatting (or of our own pills) comes in. Line breaks of
    // other systems become line feeds (the document would otherwise turn
    // "\r\n" into two breaks).
    if (!source->hasText() || carriesLocalFiles(source))
        return;
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    insertPlainText(text);
}

ScriptTextContainer::ScriptTextContainer(ScriptTextEdit *textView, QWidget *parent)
    : QWidget(parent), textView_(textView), placeholder_(new QLabel(this))
{
    placeholder_->setTextFormat(Qt::PlainText);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    // The label first, the text view over it: the view draws no background,
    // so the label shows through and clicks reach the view.
    textView_->setParent(this);
    textView_->raise();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(textView_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateHeight(); });
}

void ScriptTextContainer::updateHeight()
{
    const int height = ScriptTextEdit::contentHeightOf(*textView_->document());
    if (height == contentHeight_)
        return;
    contentHeight_ = height;
    updateGeometry();
}

std::optional<int> ScriptTextContainer::contentHeightAt(int width) const
{
    // The text view has no frame and no scroll bars: its document is laid
    // out as wide as the view.
    const QTextDocument &text = *textView_->document();
    if (width <= 0 || text.pageSize().width() != width)
        return std::nullopt;
    // Asking the size lays out whatever the layout left for later.
    return ScriptTextEdit::contentHeightOf(text);
}

void ScriptTextContainer::setPlaceholderVisible(bool visible)
{
    placeholder_->setVisible(visible);
}

QSize ScriptTextContainer::sizeHint() const
{
    return QSize(200, contentHeight_);
}

QSize ScriptTextContainer::minimumSizeHint() const
{
    return QSize(0, contentHeight_);
}

void ScriptTextContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    textView_->setGeometry(rect());
    placeholder_->setGeometry(lineFragmentPadding, 0, std::max(0, width() - 2 * lineFragmentPadding),
                              placeholder_->sizeHint().height());
    updateHeight();
}

} // namespace quillora
