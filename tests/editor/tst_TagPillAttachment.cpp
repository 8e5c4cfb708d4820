/*
 * Checks how a tag pill is built, measured, stored and drawn. The constructor trims the tag, wraps
 * it in brackets and scales its font. The size comes from that font's metrics plus padding that
 * grows with the scale. effectiveScale falls back to the font size when the given scale is
 * unusable. The pill's character format carries it back through fromFormat. The fill colour
 * depends on the category, and it is checked in a real rendering.
 */
#include "editor/TagPillAttachment.h"
#include "ui/AppPalette.h"
#include "ui/WidgetSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace quillora;

class TestTagPillAttachment : public QObject {
    Q_OBJECT

private slots:
    void isMeasuredFromItsFontAndScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("1.5") << 1.5;
    }
    void isMeasuredFromItsFontAndScale()
    {
        QFETCH(double, scale);
        // The spaces around " whispers " are trimmed from tagText, and only representedText gains
        // the brackets. At scale 1.5 the 14-point design font becomes 21 design points.
        const TagPillAttachment pill(QStringLiteral(" whispers "), TagCategory::Vocal, designFont(14, 1.0), scale,
                                     QPalette());
        QCOMPARE(pill.tagText(), QStringLiteral("whispers"));
        QCOMPARE(pill.representedText(), QStringLiteral("[whispers]"));
        QCOMPARE(pill.pillFont().pointSizeF(), pointSizeForDesignPoints(14 * scale));

        const QFontMetricsF metrics(pill.pillFont());
        const TagPillAttachment::Metrics &measured = pill.metrics();
        // The padding is 10 scaled points across both sides: 10 at scale 1 and 15 at 1.5. The
        // width is rounded up to a whole point.
        QCOMPARE(measured.width, std::ceil(metrics.horizontalAdvance(QStringLiteral("[whispers]")) + 10 * scale));
        QCOMPARE(measured.height, std::ceil(metrics.height() + 1 * scale));
        // Half the padding sits on each side, so the text rect starts at 5 × scale and is the
        // padded width less 10 × scale.
        QCOMPARE(measured.textRect.left(), 5 * scale);
        QCOMPARE(measured.textRect.width(), measured.width - 10 * scale);
        // The offset is negative: the descent plus half a scaled point.
        QCOMPARE(measured.baselineOffset, -metrics.descent() - 0.5 * scale);
    }

    void fallsBackToTheFontSizeWithoutAScale_data()
    {
        QTest::addColumn<double>("uiScale");
        QTest::addColumn<double>("fontPoints");
        QTest::addColumn<double>("expected");
        // The rows expect the design size over 14 (28 gives 2, 21 gives 1.5, 14 gives 1). The
        // 1-point row expects 0.1, not 1/14 (about 0.07), so small fonts stop at that floor.
        QTest::newRow("zero, 28-point font") << 0.0 << 28.0 << 2.0;
        QTest::newRow("zero, 1-point font") << 0.0 << 1.0 << 0.1;
        // Negative, NaN and infinite scales all take the font-size fallback; only the last row's
        // finite positive scale is used as given.
        QTest::newRow("negative") << -1.0 << 14.0 << 1.0;
        QTest::newRow("not a number") << std::nan("") << 21.0 << 1.5;
        QTest::newRow("infinite") << HUGE_VAL << 14.0 << 1.0;
        QTest::newRow("a scale is used as it is") << 1.3 << 28.0 << 1.3;
    }
    void fallsBackToTheFontSizeWithoutAScale()
    {
        QFETCH(double, uiScale);
        QFETCH(double, fontPoints);
        QFETCH(double, expected);
        QFont font;
        font.setPointSizeF(pointSizeForDesignPoints(fontPoints));
        // A fuzzy compare is used because the fallback is a quotient, and no expected value is
        // zero.
        QVERIFY(qFuzzyCompare(TagPillAttachment::effectiveScale(uiScale, font), expected));
    }

    void keepsTheTagAsWrittenAndDrawsItTidy()
    {
        // The last argument is the text as written in the document. It is kept as representedText,
        // while label() shows the tidied "[Whispers]".
        const TagPillAttachment pill(QStringLiteral("Whispers"), TagCategory::Vocal, QFont(), 1.0, QPalette(),
                                     QStringLiteral("[ Whispers ]"));
        QCOMPARE(pill.representedText(), QStringLiteral("[ Whispers ]"));
        QCOMPARE(pill.label(), QStringLiteral("[Whispers]"));
        // The format carries everything back.
        const std::optional<TagPillAttachment> again = TagPillAttachment::fromFormat(pill.charFormat());
        QVERIFY(again);
        QCOMPARE(again->tagText(), pill.tagText());
        QCOMPARE(again->representedText(), pill.representedText());
        QCOMPARE(again->category(), pill.category());
        QCOMPARE(again->metrics().width, pill.metrics().width);
        // An empty format yields no pill.
        QVERIFY(!TagPillAttachment::fromFormat(QTextCharFormat()));
    }

    void isFilledWithItsCategoryColour_data()
    {
        QTest::addColumn<TagCategory>("category");
        QTest::addColumn<QColor>("fill");
        QPalette palette;
        palette.setColor(QPalette::Highlight, QColor(10, 200, 30));
        // Only Stress takes its colour from the palette's Highlight; the other categories expect
        // fixed colours, whatever the palette.
        QTest::newRow("stress follows the accent") << TagCategory::Stress << QColor(10, 200, 30);
        QTest::newRow("emotion") << TagCategory::Emotion << QColor::fromRgbF(0.6f, 0.208f, 0.337f);
        QTest::newRow("vocal") << TagCategory::Vocal << QColor::fromRgbF(0.58f, 0.416f, 0.0f);
        QTest::newRow("pacing") << TagCategory::Pacing << QColor::fromRgbF(0.059f, 0.431f, 0.337f);
        QTest::newRow("character") << TagCategory::Character << QColor::fromRgbF(0.094f, 0.373f, 0.647f);
    }
    void isFilledWithItsCategoryColour()
    {
        QFETCH(TagCategory, category);
        QFETCH(QColor, fill);
        QPalette palette;
        palette.setColor(QPalette::Highlight, QColor(10, 200, 30));
        const TagPillAttachment pill(QStringLiteral("x"), category, QFont(), 1.0, palette);
        QCOMPARE(pill.fill(), fill);

        // Drawn: the fill in the middle, white text, transparent corners.
        QImage image(int(pill.metrics().width), int(pill.metrics().height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        pill.paint(painter, QPointF(0, 0));
        painter.end();
        // Column 1 at mid-height lies inside the fill. Only RGB is compared, so the alpha of
        // premultiplied blending is left out of the check.
        QCOMPARE(image.pixelColor(1, image.height() / 2).rgb(), fill.rgb());
        // A transparent corner pixel shows the fill's corners are rounded, not square.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        bool white = false;
        // Any pure-white pixel counts, because where the glyphs land depends on the font; both
        // loops stop at the first one found.
        for (int x = 0; x < image.width() && !white; ++x)
            for (int y = 0; y < image.height() && !white; ++y)
                white = image.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(white);
    }
};

QTEST_MAIN(TestTagPillAttachment)
#include "tst_TagPillAttachment.moc"
