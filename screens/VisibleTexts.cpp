/*
 * Gathers every text a window puts before the user and picks out those that speak of the Mac.
 * visibleTexts walks the window and all its descendant widgets, and collects painted texts, window
 * titles, tool tips, action texts and shortcuts, edit contents and placeholders, button labels and
 * combo items. It then drops empty strings. macOnlyTexts filters such a list down to the distinct
 * texts its pattern matches.
 */
#include "VisibleTexts.h"

#include "ui/testing/PaintedTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>
#include <QWidget>

namespace quillora::screens {

namespace {

void addActionTexts(const QList<QAction *> &actions, QStringList &texts)
{
    for (const QAction *action : actions) {
        // Shortcuts are written in native text, the form the platform shows, so the glyph check
        // sees what the user would.
        texts << action->text() << action->toolTip();
        for (const QKeySequence &shortcut : action->shortcuts())
            texts << shortcut.toString(QKeySequence::NativeText);
    }
}

} // namespace

QStringList visibleTexts(QWidget *window)
{
    QStringList texts;
    for (const PaintedText &painted : paintedTexts(window))
        texts << painted.text;
    texts << window->windowTitle();
    addActionTexts(window->actions(), texts);
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        texts << widget->toolTip() << widget->windowTitle();
        addActionTexts(widget->actions(), texts);
        // The casts are tried in order and only the first match adds texts. A combo box adds every
        // item, not just the current one.
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            texts << edit->toPlainText() << edit->placeholderText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
            texts << plain->toPlainText() << plain->placeholderText();
        else if (auto *line = qobject_cast<QLineEdit *>(widget))
            texts << line->text() << line->placeholderText();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
    }
    // Tool tips, titles and placeholders are often empty; duplicates stay in the list.
    texts.removeAll(QString());
    return texts;
}

QStringList macOnlyTexts(const QStringList &texts)
{
    static const QRegularExpression macOnly(
        QStringLiteral("\\bMac\\b|macOS|Apple Intelligence|System Settings|System Preferences|Finder|Keychain|"
                       "[\u2318\u2325\u21E7\u2303]|\\b(Command|Option)-"));
    QStringList found;
    for (const QString &text : texts)
        if (text.contains(macOnly) && !found.contains(text))
            found << text;
    return found;
}

} // namespace quillora::screens
