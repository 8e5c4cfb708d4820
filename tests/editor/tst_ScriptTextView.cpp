/*
 * Exercises ScriptTextView, the tag-aware editor, through LineEditorHarness. A bracketed tag can
 * be shown as a single pill character while the line keeps the full source text, and positions,
 * selections, copies and menus are translated between the two. The tests cover typing and undo
 * shared between the editor and the controller's undo manager. They also cover renders caused by
 * model text, classification and flush versions, focus, the row key callbacks, the pill menu, and
 * the reported height. A final data-driven test checks that the static contentHeightFor
 * measurement agrees with a laid-out editor.
 */
#include "LineEditorHarness.h"

#include "editor/TagDisplayDocument.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTextDocument>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

namespace {

// Counts the tags the document shows as pills, that is as inline attachments rather than text.
int pillCount(const QTextDocument &document)
{
    return int(TagDisplayDocument::renderedAttachmentTags(document).size());
}

// The selection in source-text positions, where a pill counts as its whole tag.
TextSpan selectionOf(const ScriptTextView &view)
{
    return view.sourceSelectedRange();
}

QTextCursor cursorAt(const QTextEdit *edit, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    return cursor;
}

} // namespace

class TestScriptTextView : public QObject {
    Q_OBJECT

private slots:
    void typingWritesTheLineAndUndoServesTheEditorFirst()
    {
        LineEditorHarness<> harness({QStringLiteral("Hello")});
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClicks(harness.textEdit(), QStringLiteral(" there"));
        QCOMPARE(harness.lineText(), QStringLiteral("Hello there"));
        QCOMPARE(harness.editor->state().currentPlainText, QStringLiteral("Hello there"));

        // Ctrl+Z in the editor undoes its own typing, and the line follows.
        QTest::keyClick(harness.textEdit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(harness.lineText(), QStringLiteral("Hello"));
        // Ctrl+Shift+Z redoes the typing, and the line follows again.
        QTest::keyClick(harness.textEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(harness.lineText(), QStringLiteral("Hello there"));
    }

    void typingAfterAPillIsPlainText()
    {
        LineEditorHarness<> harness({QStringLiteral("[whispers]")});
        // The single tag renders as one pill.
        QCOMPARE(pillCount(*harness.textEdit()->document()), 1);
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClicks(harness.textEdit(), QStringLiteral("ok"));
        QCOMPARE(harness.lineText(), QStringLiteral("[whispers]ok"));
        // Text typed after the pill stays plain text and adds no second pill.
        QCOMPARE(pillCount(*harness.textEdit()->document()), 1);
        // Typing at the start, before the pill.
        harness.moveCaret(QTextCursor::Start);
        QTest::keyClicks(harness.textEdit(), QStringLiteral("a "));
        QCOMPARE(harness.lineText(), QStringLiteral("a [whispers]ok"));
        QCOMPARE(pillCount(*harness.textEdit()->document()), 1);
    }

    void aTagWrittenWithInnerSpacesIsKeptAsWritten()
    {
        LineEditorHarness<> harness({QStringLiteral("[ Whispers ] hi")});
        QCOMPARE(pillCount(*harness.textEdit()->document()), 1);
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClick(harness.textEdit(), Qt::Key_Exclam);
        QCOMPARE(harness.lineText(), QStringLiteral("[ Whispers ] hi!"));
        // Positions count the tag as written: just after the pill is 12.
        harness.moveCaret(QTextCursor::Start);
        // From the start, one step right crosses the pill, which stands for all 12 source
        // characters of "[ Whispers ]".
        harness.moveCaret(QTextCursor::Right);
        QCOMPARE(selectionOf(*harness.editor), (TextSpan{12, 0}));
        QTest::keyClicks(harness.textEdit(), QStringLiteral(","));
        // The comma is written after the closing bracket, and the tag's inner spaces are
        // untouched.
        QCOMPARE(harness.lineText(), QStringLiteral("[ Whispers ], hi!"));
    }

    void lineBreaksOfOtherSystemsSurviveEditing()
    {
        LineEditorHarness<> harness({QStringLiteral("a\r\nb")});
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClick(harness.textEdit(), Qt::Key_Exclam);
        // The existing CR LF pair is kept in the line even though the editor shows a single break.
        QCOMPARE(harness.lineText(), QStringLiteral("a\r\nb!"));
        // A typed Return writes a plain line feed.
        QTest::keyClick(harness.textEdit(), Qt::Key_Return);
        QTest::keyClick(harness.textEdit(), Qt::Key_C);
        QCOMPARE(harness.lineText(), QStringLiteral("a\r\nb!\nc"));
        // Pasted, they become line feeds.
        QGuiApplication::clipboard()->setText(QStringLiteral("x\r\ny\rz"));
        QTest::keyClick(harness.textEdit(), Qt::Key_V, Qt::ControlModifier);
        // "x\r\ny\rz" arrives as "x\ny\nz", appended after the typed "c".
        QCOMPARE(harness.lineText(), QStringLiteral("a\r\nb!\ncx\ny\nz"));
    }

    void aTypedTagIsReportedUntilItIsRenderedAsAPill()
    {
        LineEditorHarness<> harness({QString()});
        harness.startEditing();
        QTest::keyClicks(harness.textEdit(), QStringLiteral("[whispers"));
        // Without the closing bracket there is no tag to report yet.
        QVERIFY(harness.detected.isEmpty());
        QTest::keyClick(harness.textEdit(), Qt::Key_BracketRight);
        // The closing bracket completes the tag, which is reported by its key.
        QCOMPARE(harness.detected, QStringList{QStringLiteral("whispers")});
        QTest::keyClick(harness.textEdit(), Qt::Key_Space);
        // Each further edit reports the still-unrendered tag again, so the space makes the second
        // report, and nothing is a pill yet.
        QCOMPARE(harness.detected.size(), 2);
        QCOMPARE(pillCount(*harness.textEdit()->document()), 0);

        // A classification arrives: the tag becomes a pill, the caret stays
        // after it, and the pill is reported.
        harness.classified.clear();
        harness.controller->setTagClassificationVersion(harness.controller->tagClassificationVersion() + 1);
        harness.settle();
        QCOMPARE(pillCount(*harness.textEdit()->document()), 1);
        QCOMPARE(harness.lineText(), QStringLiteral("[whispers] "));
        // 11 is the source length of "[whispers] ", so the caret sits after the space, past the
        // new pill.
        QCOMPARE(selectionOf(*harness.editor), (TextSpan{11, 0}));
        QCOMPARE(harness.classified.size(), 1);
        QCOMPARE(harness.classified.first().normalizedKey, QStringLiteral("whispers"));
        QCOMPARE(harness.classified.first().lineId, harness.lineId);
        // Every keystroke reports the pill again.
        QTest::keyClick(harness.textEdit(), Qt::Key_A);
        QCOMPARE(harness.classified.size(), 2);
    }

    void selectionIsReportedInSourceCoordinates()
    {
        LineEditorHarness<> harness({QStringLiteral("ab [x] cd")});
        harness.startEditing();
        harness.moveCaret(QTextCursor::Start);
        // After "ab ", at source position 3, just before the pill.
        harness.moveCaret(QTextCursor::Right, 3);
        harness.selections.clear();
        // Shift+Right over the pill selects the whole tag.
        QTest::keyClick(harness.textEdit(), Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(!harness.selections.isEmpty());
        // The pill covers source 3 to 6, "[x]", so one Shift+Right selects three source
        // characters.
        QCOMPARE(harness.selections.last(), (TextSpan{3, 3}));
        // The same source range is also available through the PlainTextSelectionProviding
        // interface and the sourceSelectionOf helper.
        const auto *provider = qobject_cast<PlainTextSelectionProviding *>(harness.textEdit());
        QVERIFY(provider);
        QCOMPARE(provider->sourceSelectedRange(), (TextRange{3, 3}));
        QCOMPARE(sourceSelectionOf(harness.textEdit()), std::optional(TextRange{3, 3}));

        // Not reported while the view has no focus.
        harness.textEdit()->clearFocus();
        harness.selections.clear();
        harness.moveCaret(QTextCursor::End);
        QVERIFY(harness.selections.isEmpty());
    }

    void copyWritesTheTagsAndAnEmptySelectionCopiesNothing()
    {
        LineEditorHarness<> harness({QStringLiteral("say [ whispers ] now")});
        harness.startEditing();
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        harness.moveCaret(QTextCursor::Start);
        harness.moveCaret(QTextCursor::Right, 2);
        // Two steps right put the caret after "sa"; five editor characters then cover "y", a
        // space, the pill, a space and "n".
        harness.moveCaret(QTextCursor::Right, 5, QTextCursor::KeepAnchor);
        QTest::keyClick(harness.textEdit(), Qt::Key_C, Qt::ControlModifier);
        // The pill is copied as its full source tag, inner spaces included.
        QCOMPARE(clipboard->text(), QStringLiteral("y [ whispers ] n"));
        // The object replacement character that stands for the pill inside the document must not
        // reach the copied text.
        QVERIFY(!clipboard->mimeData()->text().contains(QChar::ObjectReplacementCharacter));

        clipboard->setText(QStringLiteral("kept"));
        harness.moveCaret(QTextCursor::End);
        QTest::keyClick(harness.textEdit(), Qt::Key_C, Qt::ControlModifier);
        // An empty selection leaves the clipboard as it was.
        QCOMPARE(clipboard->text(), QStringLiteral("kept"));
    }

    void pasteIsPlainTextAndItsTagsStayTextUntilARender()
    {
        LineEditorHarness<> harness({QStringLiteral("go")});
        harness.startEditing();
        auto *data = new QMimeData;
        // Both bold HTML and plain text are offered; only the plain text may be inserted.
        data->setHtml(QStringLiteral("<b>[laughs] ok</b>"));
        data->setText(QStringLiteral("[laughs] ok"));
        QGuiApplication::clipboard()->setMimeData(data);
        harness.moveCaret(QTextCursor::End);
        QTest::keyClick(harness.textEdit(), Qt::Key_Space);
        QTest::keyClick(harness.textEdit(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(harness.lineText(), QStringLiteral("go [laughs] ok"));
        // Pasted tags stay text until a render, yet are already reported as detected.
        QCOMPARE(pillCount(*harness.textEdit()->document()), 0);
        QVERIFY(harness.detected.contains(QStringLiteral("laughs")));
        // Nothing bold came in.
        QTextCursor cursor(harness.textEdit()->document());
        // Position 6 falls inside the pasted tag, where a bold format would show if the HTML had
        // been used.
        cursor.setPosition(6);
        QCOMPARE(cursor.charFormat().fontWeight(), QTextCharFormat().fontWeight());
    }

    void typingBeforeARenderStaysUndoable()
    {
        // A render (here a new classification) clears the editor's own
        // history; what was typed before it must still be undoable.
        LineEditorHarness<> harness({QStringLiteral("Start")});
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClicks(harness.textEdit(), QStringLiteral(" more"));
        QCOMPARE(harness.lineText(), QStringLiteral("Start more"));
        // Raising the classification version forces a render.
        harness.controller->setTagClassificationVersion(harness.controller->tagClassificationVersion() + 1);
        harness.settle();
        // The render emptied the editor's history, but the typing before it was committed to the
        // controller's undo manager as one "Typing" step.
        QVERIFY(!harness.textEdit()->document()->isUndoAvailable());
        QVERIFY(harness.controller->undoManager().canUndo());
        QCOMPARE(harness.controller->undoManager().undoActionName(), QStringLiteral("Typing"));

        QTest::keyClicks(harness.textEdit(), QStringLiteral(" text"));
        QCOMPARE(harness.lineText(), QStringLiteral("Start more text"));
        harness.applicationUndo(); // the editor's own history: " text"
        QCOMPARE(harness.lineText(), QStringLiteral("Start more"));
        harness.applicationUndo(); // the document: " more"
        // Settling lets the model-level undo re-render the editor.
        harness.settle();
        QCOMPARE(harness.lineText(), QStringLiteral("Start"));
        QCOMPARE(harness.editor->state().currentPlainText, QStringLiteral("Start"));
        // Redo brings back the committed " more".
        harness.controller->undoManager().redo();
        harness.settle();
        QCOMPARE(harness.lineText(), QStringLiteral("Start more"));
    }

    void escapeTurnsTheTypingIntoOneUndoStep()
    {
        LineEditorHarness<> harness({QStringLiteral("Line")});
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClicks(harness.textEdit(), QStringLiteral(" one"));
        // Escape runs the escape callback, drops focus and commits the editor's history as a
        // single "Typing" step.
        QTest::keyClick(harness.textEdit(), Qt::Key_Escape);
        harness.settle();
        QCOMPARE(harness.escapes, 1);
        QVERIFY(!harness.textEdit()->hasFocus());
        QVERIFY(!harness.textEdit()->document()->isUndoAvailable());
        QCOMPARE(harness.controller->undoManager().undoActionName(), QStringLiteral("Typing"));
        // Undoing that step restores both the line and the text the editor shows.
        harness.controller->undoManager().undo();
        harness.settle();
        QCOMPARE(harness.lineText(), QStringLiteral("Line"));
        QCOMPARE(harness.textEdit()->toPlainText(), QStringLiteral("Line"));
    }

    void aModelChangeRendersWithTheDesiredOrTheKeptSelection()
    {
        LineEditorHarness<> harness({QStringLiteral("one [x] two")});
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClicks(harness.textEdit(), QStringLiteral("!"));
        // Kept: the caret stays where it was in the source text.
        harness.moveCaret(QTextCursor::Start);
        harness.moveCaret(QTextCursor::Right, 2);
        harness.controller->setText(QStringLiteral("one [x] two and more"), harness.lineId);
        harness.settle();
        // The new text has 20 source characters; "[x]" shows as one pill, so the editor holds 18.
        QCOMPARE(harness.textEdit()->toPlainText().size(), 18);
        // The caret stays at source 2, where it was before the push.
        QCOMPARE(selectionOf(*harness.editor), (TextSpan{2, 0}));
        // Each render clears the editor's own history.
        QVERIFY(!harness.textEdit()->document()->isUndoAvailable());

        // Desired: a source range; one that ends inside a tag covers it.
        harness.desiredSelection = TextSpan{2, 3};
        // Desired 2 to 5 in "on [x] two" is " [x", which ends inside the tag at 3 to 6; the end
        // grows to 6, giving {2, 4}, that is the space and the pill, two editor characters.
        harness.controller->setText(QStringLiteral("on [x] two"), harness.lineId);
        harness.settle();
        QCOMPARE(selectionOf(*harness.editor), (TextSpan{2, 4}));
        QCOMPARE(harness.textEdit()->textCursor().selectedText().size(), 2);
        // A new desired selection alone renders nothing.
        harness.desiredSelection = TextSpan{0, 1};
        // Without a text change nothing renders, so the previous selection stays.
        harness.apply();
        QCOMPARE(selectionOf(*harness.editor), (TextSpan{2, 4}));
    }

    void aNewFlushVersionClearsTheHistoryWithoutRendering()
    {
        LineEditorHarness<> harness({QStringLiteral("abc"), QStringLiteral("other")});
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        QTest::keyClicks(harness.textEdit(), QStringLiteral("d"));
        const int baselines = harness.baselines;
        // A new flush version clears the editor's history, but baselines stays unchanged and the
        // caret stays after "abcd" at 4.
        harness.controller->flushTypingUndo();
        harness.settle();
        QVERIFY(!harness.textEdit()->document()->isUndoAvailable());
        QCOMPARE(harness.baselines, baselines);
        QCOMPARE(selectionOf(*harness.editor), (TextSpan{4, 0}));
    }

    void editingMovesTheFocusOnTheNextTurn()
    {
        LineEditorHarness<> harness({QStringLiteral("text")});
        QVERIFY(!harness.textEdit()->hasFocus());
        const int baselines = harness.baselines;
        // Turning editing on renders once at apply but takes focus only after pending events run.
        harness.isEditing = true;
        harness.apply();
        QVERIFY(!harness.textEdit()->hasFocus());
        QCOMPARE(harness.baselines, baselines + 1);
        harness.settle();
        QVERIFY(harness.textEdit()->hasFocus());
        // A second apply with nothing new renders nothing.
        harness.apply();
        QCOMPARE(harness.baselines, baselines + 1);

        harness.isEditing = false;
        harness.apply();
        harness.settle();
        QVERIFY(!harness.textEdit()->hasFocus());
        // Leaving editing drops focus and the permission to edit.
        QVERIFY(!harness.textEdit()->allowsEditing());
    }

    void focusingAnUnselectedRowAsksForIt()
    {
        LineEditorHarness<> harness({QStringLiteral("text")});
        // While the row is unselected, taking focus calls the focused callback.
        harness.isSelected = false;
        harness.startEditing();
        QCOMPARE(harness.focused, 1);
        harness.textEdit()->clearFocus();
        harness.isSelected = true;
        harness.apply();
        harness.textEdit()->setFocus();
        // Once the row is selected, focusing the view does not ask again.
        QCOMPARE(harness.focused, 1);
    }

    void aPillHasItsMenu()
    {
        LineEditorHarness<> harness({QStringLiteral("a [Whispers] b")});
        // Marking the tag as custom enables the menu's removal entry.
        harness.custom.insert(QStringLiteral("Whispers"));
        harness.apply();
        // Position 0 is "a", not a pill, so there is no menu.
        QVERIFY(!harness.editor->menuForPill(0));
        // The caller takes ownership of the returned menu.
        std::unique_ptr<QMenu> menu(harness.editor->menuForPill(2));
        QVERIFY(menu);
        auto *categories = menu->findChild<QMenu *>(QStringLiteral("changeCategoryMenu"));
        QVERIFY(categories);
        QStringList titles;
        QString checked;
        for (QAction *item : categories->actions()) {
            titles << item->text();
            if (item->isChecked())
                checked = item->text();
        }
        QCOMPARE(titles, (QStringList{"Emotion", "Vocal", "Pacing", "Character"}));
        // The checked entry is the tag's current category.
        QCOMPARE(checked, QStringLiteral("Vocal"));
        auto *remove = menu->findChild<QAction *>(QStringLiteral("removeFromCustomDatabase"));
        QVERIFY(remove);
        QVERIFY(remove->isEnabled());
        // Index 3 is "Character", following the titles checked above.
        categories->actions().at(3)->trigger();
        remove->trigger();
        QCOMPARE(harness.chosenCategories.size(), 1);
        QCOMPARE(harness.chosenCategories.first().first, QStringLiteral("Whispers"));
        QCOMPARE(harness.chosenCategories.first().second, TagCategory::Character);
        // Both actions report the tag with its written case.
        QCOMPARE(harness.removed, QStringList{QStringLiteral("Whispers")});

        harness.custom.clear();
        harness.apply();
        std::unique_ptr<QMenu> again(harness.editor->menuForPill(2));
        // Once the tag is not in the custom set, the removal entry is disabled.
        QVERIFY(!again->findChild<QAction *>(QStringLiteral("removeFromCustomDatabase"))->isEnabled());
    }

    void aRightClickOnAPillOpensItsMenu()
    {
        LineEditorHarness<> harness({QStringLiteral("a [Whispers] b")});
        ScriptTextEdit *edit = harness.textEdit();
        QTextCursor onPill(edit->document());
        onPill.setPosition(2);
        const QRect before = edit->cursorRect(onPill);
        onPill.setPosition(3);
        const QRect after = edit->cursorRect(onPill);
        // Halfway between the caret rectangles at 2 and 3 lies over the pill.
        const QPoint middle((before.left() + after.left()) / 2, before.center().y());
        QCOMPARE(harness.editor->textEdit()->pillPositionAt(middle), std::optional<qsizetype>(2));
        // x 1 lies over "a", not over the pill.
        QCOMPARE(harness.editor->textEdit()->pillPositionAt(QPoint(1, before.center().y())), std::nullopt);

        // A mouse context-menu event on the pill must open the tag menu as the active popup.
        QContextMenuEvent event(QContextMenuEvent::Mouse, middle, edit->viewport()->mapToGlobal(middle));
        QApplication::sendEvent(edit->viewport(), &event);
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        QCOMPARE(popup->objectName(), QStringLiteral("tagPillMenu"));
        // Closes the popup so it does not stay open into the following test.
        popup->close();
    }

    void theRowKeysAreCallbacksAndTypeNothing()
    {
        LineEditorHarness<> harness({QStringLiteral("text")});
        harness.startEditing();
        ScriptTextEdit *edit = harness.textEdit();
        QTest::keyClick(edit, Qt::Key_Tab);
        QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(edit, Qt::Key_S, Qt::ShiftModifier | Qt::AltModifier);
        // Tab and Ctrl+Tab both reach the tab callback, Shift+Backtab reaches the shift-tab one,
        // and Shift+Alt+S the stress shortcut.
        QCOMPARE(harness.tabs, 2);
        QCOMPARE(harness.shiftTabs, 1);
        QCOMPARE(harness.stressShortcuts, 1);
        // None of these keys inserted text or moved focus away.
        QCOMPARE(harness.lineText(), QStringLiteral("text"));
        QVERIFY(edit->hasFocus());
        // With Ctrl as well it is no stress shortcut.
        QTest::keyClick(edit, Qt::Key_S, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
        QCOMPARE(harness.stressShortcuts, 1);
    }

    void aViewThatMayNotEditTurnsAPressIntoBeginEditing()
    {
        LineEditorHarness<> harness({QStringLiteral("some text")});
        ScriptTextEdit *edit = harness.textEdit();
        // A view that is not yet editing refuses edits, and its caret starts at 0.
        QVERIFY(!edit->allowsEditing());
        QCOMPARE(edit->textCursor().position(), 0);
        // The center of the caret rectangle at 6, between "some t" and "ext".
        const QPoint landed(edit->cursorRect(cursorAt(edit, 6)).center());
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, landed);
        QCOMPARE(harness.clicks, 1);
        QCOMPARE(harness.beginEditingRequests, 1);
        // The press asks the row to begin editing instead of taking focus itself.
        QVERIFY(!edit->hasFocus());
        // The caret is where the press landed, not where it was before.
        QCOMPARE(edit->textCursor().position(), 6);
        QVERIFY(!edit->textCursor().hasSelection());
        edit->setFocus();
        // Focus stays refused until editing is allowed.
        QVERIFY(!edit->hasFocus());

        harness.startEditing();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(30, 8));
        QCOMPARE(harness.clicks, 2);
        // Once editing, a press is still counted as a click but no longer requests editing.
        QCOMPARE(harness.beginEditingRequests, 1);
    }

    void theHeightFollowsTheTextAndThePlaceholderTheEmptyText()
    {
        LineEditorHarness<> harness({QString()});
        ScriptTextView &view = *harness.editor;
        // An empty text takes the minimum content height.
        QCOMPARE(view.contentHeight(), ScriptTextContainer::minimumContentHeight);
        QVERIFY(view.placeholderLabel()->isVisible());
        QCOMPARE(view.placeholderLabel()->text(), QStringLiteral("Type your script text here..."));
        // The placeholder is inset 4 from the left edge.
        QCOMPARE(view.placeholderLabel()->x(), 4);

        harness.startEditing();
        QTest::keyClicks(harness.textEdit(), QStringLiteral("a"));
        QVERIFY(!view.placeholderLabel()->isVisible());
        const int oneLine = view.contentHeight();
        for (int line = 0; line < 2; ++line) {
            QTest::keyClick(harness.textEdit(), Qt::Key_Return);
            QTest::keyClicks(harness.textEdit(), QStringLiteral("b"));
        }
        QCOMPARE(harness.lineText(), QStringLiteral("a\nb\nb"));
        // Three lines must be taller than twice one line.
        QVERIFY(view.contentHeight() > 2 * oneLine);
        // sizeHint reports the content height, so layouts follow the text.
        QCOMPARE(view.sizeHint().height(), view.contentHeight());

        harness.moveCaret(QTextCursor::Start);
        harness.moveCaret(QTextCursor::End, 1, QTextCursor::KeepAnchor);
        QTest::keyClick(harness.textEdit(), Qt::Key_Delete);
        QCOMPARE(harness.lineText(), QString());
        // The emptied view returns to one line's height or the minimum, whichever is larger.
        QCOMPARE(view.contentHeight(), std::max(ScriptTextContainer::minimumContentHeight, oneLine));
        QVERIFY(view.placeholderLabel()->isVisible());
    }

    // A list measures the rows it has not made; the height it finds must be
    // the one the editor takes once the row is there.
    void theHeightMeasuredWithoutAnEditorIsTheEditorsOwn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tagAware");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        // A long sentence with a tag, repeated so the "wrapping" row must wrap at every width.
        const QString sentence = QStringLiteral("Line 12 of the script, with a [whispers] tag and enough words "
                                                "to be a realistic line of dialogue. ");
        const QList<std::pair<const char *, QString>> texts{
            {"empty", QString()},
            {"short", QStringLiteral("Hello.")},
            {"wrapping", sentence.repeated(4)},
            {"line breaks of every kind",
             QStringLiteral("one\ntwo\r\nthree\u2029four\uFDD0five") + QChar(0xFDD1) + QStringLiteral("six")},
            {"ending in a break", QStringLiteral("last line\n")},
            {"a line separator", QStringLiteral("first") + QChar(QChar::LineSeparator) + QStringLiteral("second")},
            {"one long word", QString(240, u'w')},
            {"tabs and spaces", QStringLiteral("one\ttwo\t\tthree    four      ").repeated(3)},
            {"right to left", QStringLiteral("שלום עולם, זו שורה של דיאלוג ארוכה מספיק כדי לעבור לשורה הבאה. ")
                                  .repeated(3)},
            {"wide characters", QStringLiteral("台詞の行はここで折り返されるはずです。😀 ").repeated(5)},
            {"an unknown tag", QStringLiteral("[murmurs] under the breath, [sighs] and on. ").repeated(3)},
        };
        // 11 texts, two modes, three widths and two scales give 132 rows.
        for (const auto &[name, text] : texts)
            for (const bool tagAware : {false, true})
                for (const int width : {36, 217, 523})
                    for (const double scale : {1.0, 1.5})
                        QTest::addRow("%s, %s, %d at %.1f", name, tagAware ? "tag-aware" : "plain", width, scale)
                            << text << tagAware << width << scale;
    }
    void theHeightMeasuredWithoutAnEditorIsTheEditorsOwn()
    {
        QFETCH(QString, text);
        QFETCH(bool, tagAware);
        QFETCH(int, width);
        QFETCH(double, scale);
        QWidget window;
        // The window is 20 wider than the editor, so the editor's own width decides the wrapping.
        window.resize(width + 20, 400);
        // ScriptTextField measures the plain mode and ScriptTextView the tag-aware one.
        ScriptTextView *editor = tagAware ? new ScriptTextView(&window) : new ScriptTextField(&window);
        // Knows only "whispers", in any case, as Vocal; every other tag has no category.
        const TagCategoryLookup lookup = [](const QString &tag) -> std::optional<TagCategory> {
            return tag.toLower() == QLatin1String("whispers") ? std::optional(TagCategory::Vocal) : std::nullopt;
        };
        ScriptTextViewParameters parameters;
        parameters.text = [text] { return text; };
        parameters.font = ScriptTextView::defaultEditorFont(scale);
        parameters.uiScale = scale;
        parameters.categoryForTag = lookup;
        if (tagAware)
            editor->setParameters(parameters);
        else
            static_cast<ScriptTextField *>(editor)->setParameters(parameters);
        editor->setGeometry(0, 0, width, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Lets layout and pending updates finish before the editor's height is read.
        processPendingEvents();
        // The static measurement gets the same mode, text, font, scale, lookup and width, and must
        // match the live editor exactly.
        QCOMPARE(ScriptTextView::contentHeightFor(tagAware ? ScriptTextView::Mode::TagAware
                                                           : ScriptTextView::Mode::Plain,
                                                  text, parameters.font, scale, lookup, width),
                 editor->contentHeight());
    }
};

QTEST_MAIN(TestScriptTextView)
#include "tst_ScriptTextView.moc"
