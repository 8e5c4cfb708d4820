/*
 * Checks parseTags on single lines: each tag found is written as its UTF-16 start and length, its
 * trimmed inner text and its normalized key, and the list must match the expected strings in
 * order.
 */
#include "tags/ParsedTag.h"

#include <QtTest>

using namespace quillora;

class TestParsedTag : public QObject {
    Q_OBJECT

private slots:
    void tagsInALine_data()
    {
        QTest::addColumn<QString>("text");
        // Each tag as "start+length:inner text|key".
        QTest::addColumn<QStringList>("expected");
        // The second tag starts at 14, after the 10 units of "[Whispers]" and the 4 of " Go "; its
        // key folds case and squeezes the double space to one.
        QTest::newRow("two tags") << "[Whispers] Go [ long  pause ]!"
                                  << QStringList{"0+10:Whispers|whispers", "14+15:long  pause|long pause"};
        QTest::newRow("blank and empty brackets are no tags") << "[] [ ] [\t]" << QStringList{};
        QTest::newRow("a line break ends the search at that bracket") << "[a\nb] [c]" << QStringList{"6+3:c|c"};
        // A tag ends at the first closing bracket, so "[a [b]" spans 6 units and " c]" is left
        // over.
        QTest::newRow("an inner bracket belongs to the tag") << "[a [b] c]" << QStringList{"0+6:a [b|a [b"};
        QTest::newRow("unclosed") << "[open" << QStringList{};
        // The emoji takes two UTF-16 units and the space one, so the tag starts at 3; the key
        // loses both the capital and the cedilla.
        QTest::newRow("UTF-16 positions") << "\U0001F600 [Ça]" << QStringList{"3+4:Ça|ca"};
        QTest::newRow("doubled brackets") << "[[nested]]" << QStringList{"0+9:[nested|[nested"};
        QTest::newRow("a closing bracket before any tag") << "[open and ] close" << QStringList{"0+11:open and|open and"};
        QTest::newRow("none") << "plain text" << QStringList{};
    }
    void tagsInALine()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList found;
        for (const ParsedTag &tag : parseTags(text))
            found << QStringLiteral("%1+%2:%3|%4").arg(tag.fullRange.location).arg(tag.fullRange.length).arg(tag.tagText, tag.normalizedKey);
        QCOMPARE(found, expected);
    }
};

QTEST_GUILESS_MAIN(TestParsedTag)
#include "tst_ParsedTag.moc"
