/*
 * Table-driven Qt tests for three text-splitting functions: one that cuts only at sentence-ending
 * punctuation, one that groups lines into paragraphs, and one that runs the full sentence pass.
 * Each _data slot lists rows of input text and the pieces expected back, joined by "|". The
 * matching test slot fetches a row, expands the expected string through pieces, and compares it
 * with the function's list. No application object is created, since only plain functions are
 * called.
 */
#include "document/SentenceSplitter.h"

#include <QtTest>

using namespace quillora;

class TestSentenceSplitter : public QObject {
    Q_OBJECT

    static QStringList pieces(const QString &joined)
    {
        // An empty expected string stands for no pieces, because QString::split on "" gives one
        // empty string, not an empty list.
        return joined.isEmpty() ? QStringList() : joined.split(u'|');
    }

private slots:
    // Rows for the cut at terminators alone: "." after a title, initial or acronym does not cut,
    // and terminators inside square brackets are ignored.
    void splitAtTerminators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // pieces joined by "|"
        QTest::newRow("two sentences") << "Hello there. How are you?" << "Hello there.|How are you?";
        QTest::newRow("title") << "Dr. Smith arrived. He sat down." << "Dr. Smith arrived.|He sat down.";
        QTest::newRow("abbreviation with periods") << "Bring fruit, e.g. apples. Then go." << "Bring fruit, e.g. apples.|Then go.";
        QTest::newRow("upper-case abbreviation") << "MR. Jones left. Bye." << "MR. Jones left.|Bye.";
        QTest::newRow("initial") << "J. Smith wrote it. The end." << "J. Smith wrote it.|The end.";
        QTest::newRow("acronym") << "The U.S. Army came. They left." << "The U.S. Army came.|They left.";
        // A single lower-case letter before "." ends a sentence, unlike the capital initial "J."
        // two rows above.
        QTest::newRow("lower-case single letter ends") << "Plan b. Then c." << "Plan b.|Then c.";
        // Text between "[" and "]" is shielded: its "." or "?" never cuts, while the terminator
        // after the tag still does.
        QTest::newRow("period inside a tag") << "[sighs. softly] I know. Fine." << "[sighs. softly] I know.|Fine.";
        QTest::newRow("question inside a tag") << "[why? no] Stop! Go." << "[why? no] Stop!|Go.";
        // A "]" with no "[" before it opens no tag, so the following "." still cuts.
        QTest::newRow("unmatched closing bracket") << "Done] here. Next." << "Done] here.|Next.";
        QTest::newRow("tag after a sentence") << "Hello. [sighs] Goodbye." << "Hello.|[sighs] Goodbye.";
        // An ellipsis is not a cut at this stage, even before a capital, as the next row shows
        // with "Wait... What?".
        QTest::newRow("ellipsis") << "Wait... what?" << "Wait... what?";
        QTest::newRow("ellipsis before a capital") << "Wait... What? No." << "Wait... What?|No.";
        QTest::newRow("terminators together") << "Really?! No." << "Really?!|No.";
        // A lone "!" after a space joins the piece before it, and a final piece without a
        // terminator ("Go") is still kept.
        QTest::newRow("terminator after white space") << "Stop! ! Go" << "Stop! !|Go";
        QTest::newRow("decimal number") << "It costs 3.14 now. Yes." << "It costs 3.14 now.|Yes.";
        // At this stage a "." followed by a closing quote does not cut; splitIntoSentences below
        // does cut "He said \"Stop.\"".
        QTest::newRow("closing quote") << "He said \"Stop.\" Then left." << "He said \"Stop.\" Then left.";
        // Trailing white space is trimmed rather than kept as a piece.
        QTest::newRow("terminator at the end") << "One. " << "One.";
        QTest::newRow("accented abbreviation") << "Voilà. Ça va." << "Voilà.|Ça va.";
        QTest::newRow("line break after a sentence") << "One.\nTwo." << "One.|Two.";
        // Empty and all-white-space input both give no pieces, not one empty piece.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("white space") << " \t\n" << "";
    }

    void splitAtTerminators()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(quillora::splitAtTerminators(text), pieces(expected));
    }

    void splitIntoParagraphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // One line break becomes a single space; only a blank line starts a new paragraph.
        QTest::newRow("a line break joins") << "first line\nsecond line" << "first line second line";
        QTest::newRow("a blank line separates") << "first line\n\nsecond line" << "first line|second line";
        // A line of spaces and tabs counts as blank, and the leading space of " b" is trimmed.
        QTest::newRow("blank lines of spaces") << "a\n  \t\n\n b" << "a|b";
        // Both "\r\n" and a lone "\r" act as line breaks: "\r\n\r\n" is a blank line, and "\rc"
        // joins "b c".
        QTest::newRow("carriage returns") << "a\r\n\r\nb\rc" << "a|b c";
        // Runs of spaces and tabs collapse to one space, and the ends are trimmed.
        QTest::newRow("white space runs") << "  many   spaces\there  " << "many spaces here";
        QTest::newRow("white space only") << " \n \r\n\t" << "";
        QTest::newRow("empty") << "" << "";
    }

    void splitIntoParagraphs()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(quillora::splitIntoParagraphs(text), pieces(expected));
    }

    // The whole pass: the sentence tokenizer's cut, then the rules.
    void splitIntoSentences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title") << "Dr. Smith arrived. He sat down." << "Dr. Smith arrived.|He sat down.";
        QTest::newRow("titles") << "Mr. and Mrs. Jones came home. They slept." << "Mr. and Mrs. Jones came home.|They slept.";
        QTest::newRow("acronym and initial") << "The U.S. team met J. Doe today. Fine." << "The U.S. team met J. Doe today.|Fine.";
        // Unlike splitAtTerminators, the full pass cuts after the closing quote, so the quote
        // stays with its sentence.
        QTest::newRow("closing quote") << "He said \"Stop.\" Then he left." << "He said \"Stop.\"|Then he left.";
        QTest::newRow("quoted sentences") << "\"Hello,\" she said. \"Goodbye.\"" << "\"Hello,\" she said.|\"Goodbye.\"";
        QTest::newRow("curly quotes") << "\u201CFine.\u201D We left." << "\u201CFine.\u201D|We left.";
        QTest::newRow("ellipsis before a capital") << "Wait... What? No." << "Wait... What?|No.";
        QTest::newRow("ellipsis") << "Well... maybe. Sure." << "Well... maybe.|Sure.";
        QTest::newRow("tag between sentences") << "Hello. [sighs] Goodbye." << "Hello.|[sighs] Goodbye.";
        QTest::newRow("terminator inside a tag") << "[whispers? softly] Come here. Now!" << "[whispers? softly] Come here.|Now!";
        // A tag left after the last sentence becomes a piece of its own.
        QTest::newRow("tag at the end") << "Go now. [laughs]" << "Go now.|[laughs]";
        // "3.14" does not cut, but the "?" right after it does.
        QTest::newRow("questions") << "Is it 3.14? Yes! Good." << "Is it 3.14?|Yes!|Good.";
        // Paragraphs are found first, so "One line\nwraps here." is joined into one sentence.
        QTest::newRow("paragraphs") << "One line\nwraps here.\n\nSecond paragraph" << "One line wraps here.|Second paragraph";
        QTest::newRow("no terminator") << "just words" << "just words";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("white space") << "  \n\n  " << "";
    }

    void splitIntoSentences()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(quillora::splitIntoSentences(text), pieces(expected));
    }
};

QTEST_APPLESS_MAIN(TestSentenceSplitter)
#include "tst_SentenceSplitter.moc"
