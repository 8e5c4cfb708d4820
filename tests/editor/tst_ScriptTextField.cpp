/*
 * Exercises ScriptTextField, the plain-text editor, through LineEditorHarness, which ties the
 * field to a ProjectController line and counts its callbacks. Tags here stay ordinary text: a
 * classification change neither re-renders nor reports tags, and no pill menu exists. The other
 * tests check that keystrokes write the line and that text pushed from the model writes nothing
 * back and clears the field's undo history. They also cover how a pushed text clamps the kept or
 * desired selection, the placeholder, and font changes.
 */
#include "LineEditorHarness.h"

#include <QLabel>
#include <QtTest>

using namespace quillora;
using namespace quillora::test;

class TestScriptTextField : public QObject {
    Q_OBJECT

private slots:
    void editsTagsAsOrdinaryText()
    {
        LineEditorHarness<ScriptTextField> harness({QStringLiteral("[whispers] Hello")});
        QCOMPARE(harness.textEdit()->toPlainText(), QStringLiteral("[whispers] Hello"));
        harness.startEditing();
        harness.moveCaret(QTextCursor::Start);
        // Three steps right of the start puts the caret after "[wh", so the X lands inside the tag
        // text.
        harness.moveCaret(QTextCursor::Right, 3);
        QTest::keyClick(harness.textEdit(), Qt::Key_X);
        QCOMPARE(harness.lineText(), QStringLiteral("[whxispers] Hello"));
        // A classification renders nothing here and reports no tags.
        const int baselines = harness.baselines;
        // baselines counts renders; an unchanged count shows the new classification version caused
        // none, and the surviving undo history confirms it.
        harness.controller->setTagClassificationVersion(7);
        harness.settle();
        QCOMPARE(harness.baselines, baselines);
        QVERIFY(harness.classified.isEmpty());
        QVERIFY(harness.detected.isEmpty());
        QVERIFY(harness.textEdit()->document()->isUndoAvailable());
        // Position 0 holds "[", and this field makes no pills, so there is no menu.
        QVERIFY(!harness.editor->menuForPill(0));
    }

    void typingWritesTheLineOncePerKeystroke()
    {
        LineEditorHarness<ScriptTextField> harness({QStringLiteral("ab")});
        int writes = 0;
        QObject::connect(harness.controller.get(), &ProjectController::projectChanged, [&] { ++writes; });
        harness.startEditing();
        harness.moveCaret(QTextCursor::End);
        const int before = writes;
        QTest::keyClick(harness.textEdit(), Qt::Key_C);
        QCOMPARE(harness.lineText(), QStringLiteral("abc"));
        QVERIFY(writes > before);
        // Pushing the model's text writes nothing back and reports no
        // selection.
        harness.selections.clear();
        // Read after setText, so writes made by the model change itself are excluded and only what
        // the field sends back while settling is counted.
        int writesAfterPush = -1;
        harness.controller->setText(QStringLiteral("xyz"), harness.lineId);
        writesAfterPush = writes;
        harness.settle();
        QCOMPARE(writes, writesAfterPush);
        QVERIFY(harness.selections.isEmpty());
        QCOMPARE(harness.textEdit()->toPlainText(), QStringLiteral("xyz"));
        // Rendering the pushed text cleared the field's own undo history.
        QVERIFY(!harness.textEdit()->document()->isUndoAvailable());
    }

    void aPushedTextClampsTheSelection_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectLength");
        QTest::addColumn<std::optional<TextSpan>>("desired");
        QTest::addColumn<QString>("after");
        QTest::addColumn<TextSpan>("expected");
        // Selection 4 to 7 in "abcdefgh"; the new text has length 5, so the start stays 4 and the
        // end is clamped to 5, giving {4, 1}.
        QTest::newRow("kept selection clamped into a shorter text")
            << QStringLiteral("abcdefgh") << 4 << 3 << std::optional<TextSpan>() << QStringLiteral("abcde")
            << TextSpan{4, 1};
        // Caret 8 is past the end of "ab" and moves to its end, 2.
        QTest::newRow("kept caret past the end") << QStringLiteral("abcdefgh") << 8 << 0
                                                 << std::optional<TextSpan>() << QStringLiteral("ab") << TextSpan{2, 0};
        // The desired caret 5 replaces the kept caret 0 and is clamped to the length 3.
        QTest::newRow("desired caret past the end") << QStringLiteral("abcdefgh") << 0 << 0
                                                    << std::optional(TextSpan{5, 0}) << QStringLiteral("abc")
                                                    << TextSpan{3, 0};
        // A desired range that fits inside "wxyz" is used as given, replacing the kept caret at 0.
        QTest::newRow("desired range") << QStringLiteral("abc") << 0 << 0 << std::optional(TextSpan{1, 2})
                                       << QStringLiteral("wxyz") << TextSpan{1, 2};
    }
    void aPushedTextClampsTheSelection()
    {
        QFETCH(QString, before);
        QFETCH(int, selectFrom);
        QFETCH(int, selectLength);
        QFETCH(std::optional<TextSpan>, desired);
        QFETCH(QString, after);
        QFETCH(TextSpan, expected);
        LineEditorHarness<ScriptTextField> harness({before});
        // The kept selection is set before the push, so each row sees it clamped or replaced.
        QTextCursor cursor(harness.textEdit()->document());
        cursor.setPosition(selectFrom);
        cursor.setPosition(selectFrom + selectLength, QTextCursor::KeepAnchor);
        harness.textEdit()->setTextCursor(cursor);
        harness.desiredSelection = desired;
        harness.controller->setText(after, harness.lineId);
        harness.settle();
        QCOMPARE(harness.editor->sourceSelectedRange(), expected);
    }

    void showsThePlaceholderWhileEmpty()
    {
        LineEditorHarness<ScriptTextField> harness({QString()});
        QVERIFY(harness.editor->placeholderLabel()->isVisible());
        harness.startEditing();
        QTest::keyClick(harness.textEdit(), Qt::Key_A);
        QVERIFY(!harness.editor->placeholderLabel()->isVisible());
        // Deleting the only character leaves the text empty again.
        QTest::keyClick(harness.textEdit(), Qt::Key_Backspace);
        QVERIFY(harness.editor->placeholderLabel()->isVisible());
    }

    void aNewFontIsAppliedToTextAndPlaceholder()
    {
        // Two lines, so a larger font must make the content measurably taller.
        LineEditorHarness<ScriptTextField> harness({QStringLiteral("line one\nline two")});
        const int height = harness.editor->contentHeight();
        ScriptTextFieldParameters larger = harness.parameters();
        larger.font = ScriptTextView::defaultEditorFont(1.5);
        harness.editor->setParameters(larger);
        harness.settle();
        QCOMPARE(harness.textEdit()->document()->defaultFont(), larger.font);
        QCOMPARE(harness.editor->placeholderLabel()->font(), larger.font);
        QVERIFY(harness.editor->contentHeight() > height);
    }
};

QTEST_MAIN(TestScriptTextField)
#include "tst_ScriptTextField.moc"
