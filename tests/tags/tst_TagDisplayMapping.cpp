/*
 * Tests how bracketed tags are parsed out of a line and how each tag with a known category becomes
 * a one-unit pill in the display text. parseTags returns each tag with its UTF-16 span, key and
 * inner text. planTagDisplay splits the source into segments, each with a source range and a
 * display range. The index and range converters map positions between the two texts through those
 * segments. Table-driven slots check parsing and a set of texts position by position; the
 * remaining slots check parse time, range clamping, which tags stay unshown, and TagInstance ids.
 */
#include "tags/ParsedTag.h"
#include "tags/TagDisplayMapping.h"
#include "tags/TagInstance.h"

#include <QtTest>

using namespace quillora;

namespace {

// Every tag is known except those whose text starts with "unknown".
std::optional<TagCategory> sampleCategory(const QString &tagText)
{
    // Serves as the category lookup handed to planTagDisplay; returning nullopt makes a tag
    // unknown, so the "known beside unknown" row puts a plain tag segment right beside a pill.
    if (tagText.startsWith(QLatin1String("unknown")))
        return std::nullopt;
    return TagCategory::Vocal;
}

// Builds an expected tag from its inner text, its span in the source including both brackets, and
// its key; for example "[whispers]" after "Hello " gives the span {6, 10}.
ParsedTag displayedTag(const char *text, qsizetype location, qsizetype length, const char *key)
{
    return ParsedTag{QString::fromUtf8(text), TextSpan{location, length}, QString::fromUtf8(key)};
}

// The texts every position of which must convert consistently.
void addMappingTexts()
{
    // Each row is one source text; the rows cover bracket edge cases, line breaks, characters of
    // two UTF-16 units and combining marks.
    QTest::addColumn<QString>("source");
    QTest::newRow("empty") << QString();
    QTest::newRow("no tags") << QStringLiteral("Just words.");
    QTest::newRow("tag in the middle") << QStringLiteral("Hello [whispers] there");
    QTest::newRow("tag at the start") << QStringLiteral("[sighs] Fine.");
    QTest::newRow("tag at the end") << QStringLiteral("Fine. [sighs]");
    QTest::newRow("only a tag") << QStringLiteral("[sighs]");
    QTest::newRow("adjacent tags") << QStringLiteral("[a][b][c]");
    QTest::newRow("known beside unknown") << QStringLiteral("x[unknown one][b] y");
    QTest::newRow("nested brackets") << QStringLiteral("[[x]] and [a [b] c]");
    QTest::newRow("inner spaces") << QStringLiteral("[ Whispers ] hi [  slows   down ]");
    QTest::newRow("unclosed") << QStringLiteral("[open and [closed] then [never");
    QTest::newRow("blank brackets") << QStringLiteral("[ ] [] [\t]");
    QTest::newRow("line feed inside") << QStringLiteral("[a\nb] [c]\n[d]");
    // Each emoji takes two UTF-16 units, and the toned thumb takes four, so the position loops
    // also land between the halves of a surrogate pair.
    QTest::newRow("emoji") << QString::fromUtf8("😀[sad]👍🏽 [🎭]x");
    QTest::newRow("combining marks") << QString::fromUtf8("e\u0301[sighs\u0301]a\u0308 [n\u0303]");
}

} // namespace

class TestTagDisplayMapping : public QObject {
    Q_OBJECT

private slots:
    void parsesTags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<ParsedTag>>("expected");
        QTest::newRow("empty") << QString() << QList<ParsedTag>{};
        QTest::newRow("one tag") << QStringLiteral("Hello [whispers] there")
                                 << QList<ParsedTag>{displayedTag("whispers", 6, 10, "whispers")};
        // Brackets holding only white space give no tag.
        QTest::newRow("blank insides are text") << QStringLiteral("[ ] [] [\t\t]") << QList<ParsedTag>{};
        // A line feed ends an open tag, so this "]" closes nothing.
        QTest::newRow("no tag across a line feed") << QStringLiteral("[a\nb]") << QList<ParsedTag>{};
        // A later "[" does not restart the tag: the tag runs from the first "[" to the first "]",
        // and the inner "[" stays in its text.
        QTest::newRow("an opening bracket inside belongs to the tag")
            << QStringLiteral("[a [b]") << QList<ParsedTag>{displayedTag("a [b", 0, 6, "a [b")};
        // The tag is "[[x]", which spans 4 units; the final "]" is left as plain text.
        QTest::newRow("double brackets") << QStringLiteral("[[x]]") << QList<ParsedTag>{displayedTag("[x", 0, 4, "[x")};
        // The text is trimmed and the key lower-cased, but the span still covers all 12 units,
        // spaces included.
        QTest::newRow("inner spaces trimmed, key folded")
            << QStringLiteral("[ Whispers ]") << QList<ParsedTag>{displayedTag("Whispers", 0, 12, "whispers")};
        QTest::newRow("adjacent") << QStringLiteral("[a][b]")
                                  << QList<ParsedTag>{displayedTag("a", 0, 3, "a"), displayedTag("b", 3, 3, "b")};
        QTest::newRow("unclosed before a tag")
            << QStringLiteral("[x [y]") << QList<ParsedTag>{displayedTag("x [y", 0, 6, "x [y")};
        // The line feed at index 5 drops the open "[x [y"; "[z]" starts at 6, which is after the
        // feed.
        QTest::newRow("unclosed line, then a tag")
            << QStringLiteral("[x [y\n[z]") << QList<ParsedTag>{displayedTag("z", 6, 3, "z")};
        // A carriage return stays in the tag text, but in the key it becomes a single space.
        QTest::newRow("carriage return is no line break")
            << QStringLiteral("[a\rb]") << QList<ParsedTag>{displayedTag("a\rb", 0, 5, "a b")};
        // The emoji takes units 0 and 1, so the tag starts at 2.
        QTest::newRow("emoji counted in UTF-16 units")
            << QString::fromUtf8("😀[sad]") << QList<ParsedTag>{displayedTag("sad", 2, 5, "sad")};
        // The span is 8 units: two brackets, five letters and the combining accent. The accent
        // stays in the text but is dropped from the key.
        QTest::newRow("diacritics folded in the key")
            << QString::fromUtf8("[Sighs\u0301]") << QList<ParsedTag>{displayedTag("Sighs\u0301", 0, 8, "sighs")};
    }
    void parsesTags()
    {
        QFETCH(QString, text);
        QFETCH(QList<ParsedTag>, expected);
        QCOMPARE(parseTags(text), expected);
    }

    void parsingIsLinearWhateverTheBrackets()
    {
        // Thousands of unclosed brackets on one line: each would scan to the
        // end if the parser started again after every one.
        const QString text = QString(200000, u'[') + QStringLiteral("x");
        QElapsedTimer timer;
        timer.start();
        // No "]" follows any of the brackets, so no tag is found; the slot fails if parsing takes
        // two seconds or more.
        QVERIFY(parseTags(text).isEmpty());
        QVERIFY2(timer.elapsed() < 2000, "quadratic parse");
    }

    void plansTheDisplayText()
    {
        const QString source = QStringLiteral("Hello [whispers] there");
        const TagDisplayPlan plan = planTagDisplay(source, parseTags(source), sampleCategory);
        // "Hello " keeps 0..6; the tag {6, 10} shrinks to the single display unit at 6; " there"
        // at {16, 6} moves back 9 units to start at 7. The display length is therefore 22 - 10 + 1
        // = 13.
        const QList<DisplaySegment> expected{{{0, 6}, {0, 6}, false}, {{6, 10}, {6, 1}, true}, {{16, 6}, {7, 6}, false}};
        QCOMPARE(plan.segments, expected);
        QCOMPARE(plan.displayLength, 13);
        QCOMPARE(plan.pills.size(), 1);
        QCOMPARE(plan.pills.first().segment, 1);
        // Source index 10 falls inside the tag, so it maps to just after the pill, which is 7.
        // Display 7 maps back to the tag's end at 16, and display 6, the pill's start, maps to the
        // tag's start at 6.
        QCOMPARE(displayIndexForSourceIndex(plan.segments, source.size(), 10), 7);
        QCOMPARE(sourceIndexForDisplayIndex(plan.segments, source.size(), 7), 16);
        QCOMPARE(sourceIndexForDisplayIndex(plan.segments, source.size(), 6), 6);
        // The one-unit pill range widens back to the whole tag span.
        QCOMPARE(sourceRangeForDisplayRange(plan.segments, source.size(), TextSpan{6, 1}), (TextSpan{6, 10}));

        // Unknown: the same text, the tag its own plain segment.
        const TagDisplayPlan plain = planTagDisplay(source, parseTags(source), {});
        // No pill shortens anything, so the display text is as long as the source.
        QCOMPARE(plain.displayLength, source.size());
        QCOMPARE(plain.segments.size(), 3);
        QVERIFY(plain.pills.isEmpty());
    }

    void everyPositionRoundTrips_data() { addMappingTexts(); }
    void everyPositionRoundTrips()
    {
        QFETCH(QString, source);
        const QList<ParsedTag> tags = parseTags(source);
        const TagDisplayPlan plan = planTagDisplay(source, tags, sampleCategory);

        // The segments cover both texts without gaps.
        qsizetype sourceAt = 0;
        qsizetype displayAt = 0;
        // Checks that the segments are contiguous and non-empty, that a pill takes one display
        // unit, and that a plain segment keeps its source length.
        for (const DisplaySegment &segment : plan.segments) {
            QCOMPARE(segment.sourceRange.location, sourceAt);
            QCOMPARE(segment.displayRange.location, displayAt);
            QCOMPARE(segment.displayRange.length, segment.isAttachment ? 1 : segment.sourceRange.length);
            QVERIFY(segment.sourceRange.length > 0);
            sourceAt = segment.sourceRange.end();
            displayAt = segment.displayRange.end();
        }
        QCOMPARE(sourceAt, source.size());
        QCOMPARE(displayAt, plan.displayLength);

        // Only positions strictly inside a tag count; a tag's start and end are segment
        // boundaries, and those map exactly.
        const auto pillContaining = [&](qsizetype position) -> const DisplaySegment * {
            for (const DisplaySegment &segment : plan.segments)
                if (segment.isAttachment && position > segment.sourceRange.location && position < segment.sourceRange.end())
                    return &segment;
            return nullptr;
        };
        // Every source position, the end included, is mapped. Positions outside tags must come
        // back unchanged; positions inside a tag collapse to the tag's end.
        for (qsizetype position = 0; position <= source.size(); ++position) {
            const qsizetype display = displayIndexForSourceIndex(plan.segments, source.size(), position);
            const qsizetype back = sourceIndexForDisplayIndex(plan.segments, source.size(), display);
            if (const DisplaySegment *pill = pillContaining(position)) {
                // Inside a tag: just after its pill, which is the tag's end.
                QCOMPARE(display, pill->displayRange.end());
                QCOMPARE(back, pill->sourceRange.end());
            } else {
                QCOMPARE(back, position);
            }
        }
        // Every display position must survive the trip to the source and back, so no two display
        // positions share a source position.
        for (qsizetype display = 0; display <= plan.displayLength; ++display) {
            const qsizetype position = sourceIndexForDisplayIndex(plan.segments, source.size(), display);
            QCOMPARE(displayIndexForSourceIndex(plan.segments, source.size(), position), display);
        }
        // Outside the texts: clamped.
        QCOMPARE(displayIndexForSourceIndex(plan.segments, source.size(), -5), 0);
        QCOMPARE(displayIndexForSourceIndex(plan.segments, source.size(), source.size() + 5), plan.displayLength);
        QCOMPARE(sourceIndexForDisplayIndex(plan.segments, source.size(), -5), 0);
        QCOMPARE(sourceIndexForDisplayIndex(plan.segments, source.size(), plan.displayLength + 5), source.size());
    }

    void rangesCoverWholeTagsAndNeverGoNegative()
    {
        const QString source = QStringLiteral("ab [x] cd");
        // In "ab [x] cd" the tag is {3, 3} and " cd" is shown from display 4. Source 4..8 starts
        // inside the tag, which gives display 4, and ends at source 8, which gives display 6.
        // Display 5 maps to source 7, and the end 5 - 3 = 2 maps to source 2, which lies before
        // the start, so the length clamps to 0.
        const TagDisplayPlan plan = planTagDisplay(source, parseTags(source), sampleCategory);
        // A source range that starts inside the tag starts after its pill.
        QCOMPARE(displayRangeForSourceRange(plan.segments, source.size(), TextSpan{4, 4}), (TextSpan{4, 2}));
        // Ends that cross give an empty range, not a negative one.
        QCOMPARE(sourceRangeForDisplayRange(plan.segments, source.size(), TextSpan{5, -3}), (TextSpan{7, 0}));
    }

    void tagsNotShownAsPillsAreThoseWithoutAMatchingPill()
    {
        const QString source = QStringLiteral("[a] [b] [c]");
        const QList<ParsedTag> parsed = parseTags(source);
        // With no rendered pills, every parsed tag is returned unchanged.
        QCOMPARE(tagsNotShownAsPills(parsed, {}), parsed);
        const QList<RenderedAttachmentTag> rendered{{{0, 3}, QStringLiteral("a")},
                                                    {{4, 3}, QStringLiteral("other")},
                                                    {{8, 3}, QStringLiteral("c")}};
        // The pill at {4, 3} carries a string other than "b", so the tag "b" still counts as
        // unshown.
        const QList<ParsedTag> unknown = tagsNotShownAsPills(parsed, rendered);
        QCOMPARE(unknown.size(), 1);
        QCOMPARE(unknown.first().tagText, QStringLiteral("b"));
    }

    void tagInstanceIdIsTheLineAndTheKey()
    {
        const QUuid line = QUuid::fromString(QStringLiteral("{6f1c2b1e-8a3d-4b7e-9c21-0d5e6f7a8b9c}"));
        const TagInstance instance{line, QStringLiteral("Whispers"), QStringLiteral("whispers"), TagCategory::Vocal};
        // The id is the line's uuid in upper case without braces, then a colon, then the key; the
        // display text "Whispers" plays no part in it.
        QCOMPARE(instance.id(), QStringLiteral("6F1C2B1E-8A3D-4B7E-9C21-0D5E6F7A8B9C:whispers"));
        // Equality also compares the category, so instances with the same line and key but
        // different categories differ.
        QVERIFY(instance != (TagInstance{line, QStringLiteral("Whispers"), QStringLiteral("whispers"),
                                         TagCategory::Emotion}));
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestTagDisplayMapping)
#include "tst_TagDisplayMapping.moc"
