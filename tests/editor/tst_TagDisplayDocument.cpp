/*
 * Renders source text with bracketed tags into a Qt text document and checks that the document can
 * be read back as its source. The Rendered helper plans the display with planTagDisplay, then has
 * TagDisplayDocument::insert write plain runs and one pill object per planned pill. Each check
 * compares the document walk with the plan's segments, the pill list, or the source text recovered
 * from a display range. Other checks cover edits that delete pills and lookups that find a pill at
 * a position.
 */
#include "editor/TagDisplayDocument.h"
#include "editor/TagPillAttachment.h"
#include "tags/ParsedTag.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace quillora;

namespace {

// Treats every tag as known and in the Pacing category, except text starting with "unknown", which
// yields no category. The "known beside unknown" row relies on this.
std::optional<TagCategory> knownUnlessUnknown(const QString &tagText)
{
    if (tagText.startsWith(QLatin1String("unknown")))
        return std::nullopt;
    return TagCategory::Pacing;
}

// A display document of the source text, as the editor renders it.
struct Rendered {
    QTextDocument document;
    TagDisplayPlan plan;

    explicit Rendered(const QString &source)
    {
        // The pill object handler is registered before any pill is inserted, so the document can
        // lay out the object characters that insert writes.
        TagPillObjectHandler::registerWith(&document);
        plan = planTagDisplay(source, parseTags(source), knownUnlessUnknown);
        QTextCursor cursor(&document);
        // The factory builds each pill's attachment from the planned tag and keeps the exact
        // source slice it replaces. For example, "[ Whispers ]" is kept with its inner spaces even
        // though the tag text is "Whispers".
        TagDisplayDocument::insert(cursor, source, plan, QTextCharFormat(), [&](const PlannedPill &pill) {
            return TagPillAttachment(pill.tag.tagText, pill.category, QFont(), 1.0, QPalette(),
                                     source.sliced(pill.tag.fullRange.location, pill.tag.fullRange.length));
        });
    }
};

} // namespace

class TestTagDisplayDocument : public QObject {
    Q_OBJECT

private slots:
    // Each row is a source string covering an edge case of parsing or display mapping: adjacent
    // tags, nested or unclosed brackets, several line-break forms, surrogate pairs, combining
    // marks, and a literal U+FFFC typed as text.
    void walkingAgreesWithTheSegments_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("empty") << QString();
        QTest::newRow("tag in the middle") << QStringLiteral("Hello [whispers] there");
        QTest::newRow("tags at both ends") << QStringLiteral("[sighs] Fine. [laughs]");
        QTest::newRow("equal pills side by side") << QStringLiteral("[a][a][a]x");
        QTest::newRow("known beside unknown") << QStringLiteral("x[unknown one][b] y");
        QTest::newRow("nested brackets") << QStringLiteral("[[x]] and [a [b] c]");
        QTest::newRow("inner spaces") << QStringLiteral("[ Whispers ] hi [  slows   down ]");
        QTest::newRow("unclosed") << QStringLiteral("[open and [closed] then [never");
        QTest::newRow("line breaks") << QStringLiteral("one [a]\ntwo\n\n[b] three");
        QTest::newRow("other line breaks") << QStringLiteral("a\r\nb\rc\u2029d\n\r[e]");
        QTest::newRow("emoji") << QString::fromUtf8("😀[sad]👍🏽 [🎭]x");
        QTest::newRow("combining marks") << QString::fromUtf8("e\u0301[sighs\u0301]a\u0308 [n\u0303]");
        QTest::newRow("an object character typed as text") << QStringLiteral("a\uFFFCb [c]");
    }
    void walkingAgreesWithTheSegments()
    {
        QFETCH(QString, source);
        const Rendered rendered(source);
        // The text comes back as written, tags with inner spaces included.
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document), source);
        // characterCount counts the document's final paragraph separator, so one is subtracted
        // before comparing with the plan's display length.
        QCOMPARE(qsizetype(rendered.document.characterCount() - 1), rendered.plan.displayLength);
        // The loop runs up to and including displayLength, so the position just past the last
        // character must also map to the same source index as the segment-based function.
        for (qsizetype display = 0; display <= rendered.plan.displayLength; ++display) {
            QCOMPARE(TagDisplayDocument::sourceIndexForDisplayIndex(rendered.document, display),
                     sourceIndexForDisplayIndex(rendered.plan.segments, source.size(), display));
        }
        // Every pill of the plan is found again where it stands in the text.
        QList<RenderedAttachmentTag> expected;
        for (const PlannedPill &pill : rendered.plan.pills)
            expected.append(RenderedAttachmentTag{pill.tag.fullRange, pill.tag.normalizedKey});
        QCOMPARE(TagDisplayDocument::renderedAttachmentTags(rendered.document), expected);
        // Every parsed tag is either a pill or reported as not shown, so the two counts add up to
        // the parsed total.
        QVERIFY(tagsNotShownAsPills(parseTags(source), expected).size() == parseTags(source).size() - expected.size());
    }

    void partOfTheTextGivesItsSourceText()
    {
        const Rendered rendered(QStringLiteral("ab [x] cd [ y ]"));
        // Display: "ab ", pill, " cd ", pill.
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document, 1, 6), QStringLiteral("b [x] c"));
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document, 3, 4), QStringLiteral("[x]"));
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document, 8, 9), QStringLiteral("[ y ]"));
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document, 4, 4), QString());
        // Out-of-range bounds are clamped, so -3 to 100 yields the whole source.
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document, -3, 100), QStringLiteral("ab [x] cd [ y ]"));
    }

    void deletedPillsLeaveTheirTagsOut()
    {
        Rendered rendered(QStringLiteral("a [x] b [y]"));
        QTextCursor cursor(&rendered.document);
        // Display "a " takes positions 0 and 1, so position 2 is the first pill. Deleting it drops
        // "[x]" and leaves both spaces around it.
        cursor.setPosition(2);
        cursor.deleteChar();
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document), QStringLiteral("a  b [y]"));
        cursor.movePosition(QTextCursor::End);
        // The last display character is the "[y]" pill, so after this no pills remain.
        cursor.deletePreviousChar();
        QCOMPARE(TagDisplayDocument::sourceText(rendered.document), QStringLiteral("a  b "));
        QVERIFY(TagDisplayDocument::renderedAttachmentTags(rendered.document).isEmpty());
    }

    void findsThePillAtAPosition()
    {
        const Rendered rendered(QStringLiteral("a [ Whispers ]b"));
        // Position 0 is plain text, position 2 is the pill, position 3 is the "b" after it, and 99
        // lies past the end. Only position 2 yields a pill.
        QVERIFY(!TagDisplayDocument::pillAt(rendered.document, 0));
        const std::optional<TagPillAttachment> pill = TagDisplayDocument::pillAt(rendered.document, 2);
        QVERIFY(pill);
        QCOMPARE(pill->tagText(), QStringLiteral("Whispers"));
        QCOMPARE(pill->representedText(), QStringLiteral("[ Whispers ]"));
        // The label is built from the trimmed tag text, while representedText keeps the spacing
        // exactly as written.
        QCOMPARE(pill->label(), QStringLiteral("[Whispers]"));
        QCOMPARE(pill->category(), TagCategory::Pacing);
        QVERIFY(!TagDisplayDocument::pillAt(rendered.document, 3));
        QVERIFY(!TagDisplayDocument::pillAt(rendered.document, 99));
    }
};

QTEST_MAIN(TestTagDisplayDocument)
#include "tst_TagDisplayDocument.moc"
