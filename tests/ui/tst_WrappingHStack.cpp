/*
 * Checks wrappingHStackFrames and the WrappingHStack layout built on it. Items are placed left to
 * right with a 4-point gap and wrap to a new row when the next one would pass the width. Each row
 * is as tall as its tallest item, and rows are 4 points apart. The layout reports the same height
 * for a width and places its widgets the same way.
 */
#include "ui/WrappingHStack.h"

#include <QtTest>
#include <QWidget>

using namespace quillora;

class TestWrappingHStack : public QObject {
    Q_OBJECT

private slots:
    void rows_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        // An empty width means no limit, so every item stays in one row.
        QTest::addColumn<std::optional<int>>("width");
        QTest::addColumn<QList<QRect>>("frames");
        QTest::addColumn<int>("height");
        const QList<QSize> three{{30, 10}, {30, 20}, {30, 10}};
        QTest::newRow("all in one row without a width")
            << three << std::optional<int>() << QList<QRect>{{0, 0, 30, 10}, {34, 0, 30, 20}, {68, 0, 30, 10}} << 20;
        // 30 + 4 + 30 = 64: exactly the width still takes the item.
        QTest::newRow("a row exactly as wide")
            << three << std::optional<int>(64)
            << QList<QRect>{{0, 0, 30, 10}, {34, 0, 30, 20}, {0, 24, 30, 10}} << 34;
        // 64 exceeds 63, so each item starts a row: y 0, then 10 + 4 = 14, then 14 + 20 + 4 = 38,
        // height 48.
        QTest::newRow("one point narrower")
            << three << std::optional<int>(63)
            << QList<QRect>{{0, 0, 30, 10}, {0, 14, 30, 20}, {0, 38, 30, 10}} << 48;
        // The 100-wide item still gets a row of its own at y 9, and the next row starts at 9 + 8 +
        // 4 = 21.
        QTest::newRow("an item wider than the row takes an empty row")
            << QList<QSize>{{10, 5}, {100, 8}, {10, 5}} << std::optional<int>(50)
            << QList<QRect>{{0, 0, 10, 5}, {0, 9, 100, 8}, {0, 21, 10, 5}} << 26;
        QTest::newRow("nothing") << QList<QSize>{} << std::optional<int>(50) << QList<QRect>{} << 0;
    }
    void rows()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(std::optional<int>, width);
        QFETCH(QList<QRect>, frames);
        QFETCH(int, height);
        const WrappingFrames laid = wrappingHStackFrames(sizes, width, 4);
        QCOMPARE(laid.frames, frames);
        QCOMPARE(laid.height, height);
    }

    void theLayoutPlacesWidgetsAndReportsItsHeightForAWidth()
    {
        QWidget box;
        auto *layout = new WrappingHStack(&box, 4);
        QList<QWidget *> items;
        for (int i = 0; i < 3; ++i) {
            auto *item = new QWidget(&box);
            item->setFixedSize(30, 10);
            layout->addWidget(item);
            items.append(item);
        }
        // Two rows of 10 with a 4-point gap give 24.
        QCOMPARE(layout->heightForWidth(64), 24);
        box.resize(64, 100);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The third widget wraps to the second row, 14 points down.
        QCOMPARE(items.at(2)->geometry(), QRect(0, 14, 30, 10));
    }
};

QTEST_MAIN(TestWrappingHStack)
#include "tst_WrappingHStack.moc"
