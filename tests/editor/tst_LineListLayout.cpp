/*
 * Exercises LineListLayout, which stacks one row per ProjectLine below a 16-pixel top padding,
 * with 12 pixels between rows and before the footer, and 16 pixels after the footer. Row heights
 * come from a height function given to the constructor. They are cached and measured again only
 * when a line's text, the width or the scale changes. Until a row is measured, it takes the mean
 * of the measured heights. The tests drive measuring three ways: measureRange, measureSome with a
 * time budget around a focus row, and setMeasuredHeight from a realised row.
 */
#include "editor/LineListLayout.h"

#include <QtTest>

using namespace quillora;

namespace {

QList<ProjectLine> linesWithTexts(const QStringList &texts)
{
    QList<ProjectLine> lines;
    qint64 order = 0;
    for (const QString &text : texts) {
        ProjectLine line(order++);
        line.setText(text);
        lines.append(line);
    }
    return lines;
}

// Heights that depend on all three inputs: 10 per character at width 100,
// half as much at width 200, times the scale.
int heightOf(const ProjectLine &line, int width, double scale)
{
    // For example, "abcd" gives 40 at width 100 and 20 at width 200, and "twenty" gives 45 at
    // width 200 and scale 1.5; int() truncates any fraction.
    return int(10 * line.text().size() * (width >= 200 ? 0.5 : 1.0) * scale);
}

} // namespace

class TestLineListLayout : public QObject {
    Q_OBJECT

private slots:
    void rowsLieOneAfterAnother_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("row");
        // Rows 20, 40 and 30 high from 16 on, 12 apart: tops 16, 48, 100.
        QTest::newRow("above the first row") << -50 << 0;
        QTest::newRow("top padding") << 5 << 0;
        QTest::newRow("first row") << 16 << 0;
        // A y in the gap below a row still maps to that row: 40 lies between row 0's bottom at 36
        // and row 1's top at 48.
        QTest::newRow("gap after the first row") << 40 << 0;
        QTest::newRow("second row's top") << 48 << 1;
        QTest::newRow("last row") << 129 << 2;
        QTest::newRow("below everything") << 5000 << 2;
    }
    void rowsLieOneAfterAnother()
    {
        QFETCH(int, y);
        QFETCH(int, row);
        LineListLayout layout(heightOf);
        layout.setWidth(100);
        layout.setFooterHeight(45);
        layout.setLines(linesWithTexts({QStringLiteral("ab"), QStringLiteral("abcd"), QStringLiteral("abc")}));
        // Both ends are included, so rows 0 to 2 means all three rows.
        layout.measureRange(0, 2);
        QCOMPARE(layout.rowTop(0), 16);
        QCOMPARE(layout.rowTop(1), 48);
        QCOMPARE(layout.rowTop(2), 100);
        // Row 2's top plus its height plus the gap: 100 + 30 + 12.
        QCOMPARE(layout.footerTop(), 142);
        QCOMPARE(layout.contentHeight(), 142 + 45 + 16);
        // A y above the first row or below the last row clamps to row 0 or row 2; it does not
        // return nullopt.
        QCOMPARE(layout.rowAt(y), std::optional<qsizetype>(row));
    }

    void anEmptyListHasOnlyItsFooter()
    {
        LineListLayout layout(heightOf);
        layout.setFooterHeight(45);
        layout.setLines({});
        // With no rows, rowAt has nothing to clamp to, and the footer starts right after the top
        // padding.
        QCOMPARE(layout.rowAt(20), std::nullopt);
        QCOMPARE(layout.footerTop(), 16);
        QCOMPARE(layout.contentHeight(), 16 + 45 + 16);
    }

    void aHeightIsMeasuredAgainOnlyWhenItsTextWidthOrScaleChanged()
    {
        LineListLayout layout(heightOf);
        layout.setWidth(100);
        QList<ProjectLine> lines = linesWithTexts({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("six")});
        layout.setLines(lines);
        layout.measureRange(0, 2);
        // Three lines of three characters each, so three measurements of 30 each.
        QCOMPARE(layout.measurements(), 3);

        // The same lines again (a selection change, a reorder): nothing new.
        std::swap(lines[0], lines[2]);
        layout.setLines(lines);
        layout.measureRange(0, 2);
        QCOMPARE(layout.measurements(), 3);
        // Row 0 now holds "six", whose cached height follows the line to its new row.
        QCOMPARE(layout.rowHeight(0), 30);

        // One line's text: that line alone.
        lines[1].setText(QStringLiteral("twenty"));
        layout.setLines(lines);
        // The changed line is marked as estimated as soon as setLines runs; its height is not
        // measured until measureRange.
        QVERIFY(!layout.isMeasured(1));
        QVERIFY(layout.isMeasured(0));
        layout.measureRange(0, 2);
        QCOMPARE(layout.measurements(), 4);
        QCOMPARE(layout.rowHeight(1), 60);

        // Another width, another scale: every line, each once.
        layout.setWidth(200);
        // Changing the width only marks every row as estimated; measuring waits for the next
        // measureRange.
        QCOMPARE(layout.estimatedCount(), 3);
        layout.measureRange(0, 2);
        QCOMPARE(layout.measurements(), 7);
        QCOMPARE(layout.rowHeight(1), 30);
        layout.setScale(1.5);
        layout.measureRange(0, 2);
        QCOMPARE(layout.measurements(), 10);
        // 10 × 6 × 0.5 × 1.5 = 45.
        QCOMPARE(layout.rowHeight(1), 45);
        layout.setLines(lines);
        // The same lines under the same width and scale are all found in the cache.
        QCOMPARE(layout.estimatedCount(), 0);
    }

    void unmeasuredRowsTakeTheMeanOfTheMeasuredOnes()
    {
        LineListLayout layout(heightOf);
        layout.setWidth(100);
        QStringList texts;
        for (int i = 0; i < 10; ++i)
            texts << QString(i % 2 ? 4 : 2, u'x');
        const QList<ProjectLine> lines = linesWithTexts(texts);
        layout.setLines(lines);
        // Nothing measured yet: one guess for every row.
        QCOMPARE(layout.rowHeight(9), layout.rowHeight(4));
        // Even rows have two characters and odd rows have four, so the heights are 20, 40, 20, 40
        // and their mean is 30.
        layout.measureRange(0, 3); // 20, 40, 20, 40
        QCOMPARE(layout.estimatedHeight(), 30);
        // The next list estimates the rest from what is known.
        layout.setLines(lines + linesWithTexts({QStringLiteral("new")}));
        // Row 3 keeps its measured 40, while row 9 and the new row 10 both take the mean of 30.
        QCOMPARE(layout.rowHeight(3), 40);
        QCOMPARE(layout.rowHeight(9), 30);
        QCOMPARE(layout.rowHeight(10), 30);
    }

    void idleMeasuringStartsNearTheGivenRowAndEndsWithEveryRowMeasured()
    {
        LineListLayout layout(heightOf);
        layout.setWidth(100);
        QStringList texts;
        for (int i = 0; i < 500; ++i)
            texts << QStringLiteral("line %1").arg(i);
        layout.setLines(linesWithTexts(texts));
        // Even with a zero budget, measureSome measures at least the given row and reports that it
        // measured something.
        QVERIFY(layout.measureSome(std::chrono::nanoseconds(0), 400));
        QVERIFY(layout.isMeasured(400));
        QVERIFY(!layout.isMeasured(0));
        // Loops until no row is left as estimated, which shows that the outward search reaches
        // both ends of the list.
        while (layout.estimatedCount() > 0)
            layout.measureSome(std::chrono::milliseconds(1), 400);
        QCOMPARE(layout.measurements(), 500);
        // Each row's top is the padding plus one gap and one height for every row above it.
        QCOMPARE(layout.rowTop(499), 16 + 12 * 499 + [&] {
            int sum = 0;
            for (int i = 0; i < 499; ++i)
                sum += layout.rowHeight(i);
            return sum;
        }());
    }

    void idleMeasuringGoesOutwardAndNoFurtherThanItsReach()
    {
        LineListLayout layout(heightOf);
        layout.setWidth(100);
        QStringList texts;
        for (int i = 0; i < 100; ++i)
            texts << QStringLiteral("line %1").arg(i);
        layout.setLines(linesWithTexts(texts));
        // One row a step: the given row, then after and before it by turns.
        for (int step = 0; step < 5; ++step)
            layout.measureSome(std::chrono::nanoseconds(0), 50, 10);
        // With a zero budget one row is measured per step, in the order 50, 51, 49, 52, 48.
        for (const int row : {48, 49, 50, 51, 52})
            QVERIFY2(layout.isMeasured(row), qPrintable(QString::number(row)));
        QVERIFY(!layout.isMeasured(47));
        QVERIFY(!layout.isMeasured(53));
        QVERIFY(layout.hasEstimatedRowsNear(50, 10));
        while (layout.hasEstimatedRowsNear(50, 10))
            layout.measureSome(std::chrono::milliseconds(1), 50, 10);
        QVERIFY(!layout.hasEstimatedRowsNear(50, 10));
        QVERIFY(layout.hasEstimatedRowsNear(50, 11));
        // A reach of 10 covers rows 40 to 60, 21 rows in all, and measuring stops there.
        QCOMPARE(layout.estimatedCount(), 100 - 21);
        QVERIFY(layout.isMeasured(40) && layout.isMeasured(60));
        QVERIFY(!layout.isMeasured(39) && !layout.isMeasured(61));
        // Near an end the reach goes only one way.
        while (layout.hasEstimatedRowsNear(99, 5))
            layout.measureSome(std::chrono::milliseconds(1), 99, 5);
        // From row 99 a reach of 5 covers only rows 94 to 99.
        QVERIFY(layout.isMeasured(94) && layout.isMeasured(99));
        QVERIFY(!layout.isMeasured(93));
        QVERIFY(!layout.hasEstimatedRowsNear(99, 5));
    }

    void aRealisedRowCorrectsItsLineAndTheRowsAfterIt()
    {
        LineListLayout layout(heightOf);
        layout.setWidth(100);
        const QList<ProjectLine> lines = linesWithTexts({QStringLiteral("a"), QStringLiteral("b")});
        layout.setLines(lines);
        layout.measureRange(0, 1);
        // Returns true only when the stored height changes, so a repeat of the same height returns
        // false.
        QVERIFY(layout.setMeasuredHeight(lines.at(0).lineId(), 80));
        QVERIFY(!layout.setMeasuredHeight(lines.at(0).lineId(), 80));
        // The new height also moves row 1 down, to 16 + 80 + 12.
        QCOMPARE(layout.rowTop(1), 16 + 80 + 12);
        // Kept for the line while its text, the width and the scale stay.
        layout.setLines(lines);
        layout.measureRange(0, 1);
        QCOMPARE(layout.rowHeight(0), 80);
        // A line id that is not in the layout is rejected.
        QVERIFY(!layout.setMeasuredHeight(QUuid::createUuid(), 10));
    }
};

QTEST_MAIN(TestLineListLayout)
#include "tst_LineListLayout.moc"
