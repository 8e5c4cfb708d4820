/*
 * Table-driven test of parseTags. Each row gives a text and the tags expected from it. A tag is
 * written as its text, its start and length in UTF-16 units, and its key, joined by bars. The slot
 * formats whatever parseTags returns the same way and compares the two strings.
 */
#include "tags/TagText.h"

#include <QtTest>

using namespace quillora;

class TestTagText : public QObject {
    Q_OBJECT

private slots:
    void parseTags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "text@location+length=key", joined by "|"
        QTest::newRow("two tags") << "[sighs] Hi [ Big  Laugh ]" << "sighs@0+7=sighs|Big  Laugh@11+14=big laugh";
        QTest::newRow("blank tags are no tags") << "[] [ ] [\t] x [a]" << "a@13+3=a";
        QTest::newRow("no line break inside") << "[whis\npers] [ok]" << "ok@12+4=ok";
        QTest::newRow("a bracket inside") << "[[nested]]" << "[nested@0+9=[nested";
        // A character above U+FFFF takes two UTF-16 units and the space takes one, so the bracket
        // starts at 3. The key drops the accent.
        QTest::newRow("positions in UTF-16 units") << "\U0001F600 [caf\u00E9]" << "caf\u00E9@3+6=cafe";
        QTest::newRow("unclosed") << "[open and ] close" << "open and@0+11=open and";
        QTest::newRow("none") << "plain text" << "";
    }

    void parseTags()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QStringList found;
        for (const ParsedTag &tag : quillora::parseTags(text))
            found << QStringLiteral("%1@%2+%3=%4").arg(tag.tagText).arg(tag.location).arg(tag.length).arg(tag.normalizedKey);
        QCOMPARE(found.join(u'|'), expected);
    }
};

QTEST_APPLESS_MAIN(TestTagText)
#include "tst_TagText.moc"
