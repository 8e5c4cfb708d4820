/*
 * Checks the wrapping flow layout. computeRows splits children into rows of indices, given their
 * ideal sizes, an optional width and the spacing. heightOfRows adds up each row's tallest child
 * with a gap between rows. The widget layout uses these to place real children top-aligned from
 * the left and to answer heightForWidth.
 */
#include "editor/WrappingFlowLayout.h"

#include <QWidget>
#include <QtTest>

using namespace quillora;

namespace {

using Rows = QList<QList<qsizetype>>;

QList<QSize> sizes(const QList<int> &widths, int height = 20)
{
    QList<QSize> result;
    for (int width : widths)
        result << QSize(width, height);
    return result;
}

// A child with a fixed ideal size.
class Box : public QWidget {
public:
    // A child whose sizeHint is fixed, so the layout's sizes are known exactly.
    Box(QSize size, QWidget *parent) : QWidget(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

} // namespace

class TestWrappingFlowLayout : public QObject {
    Q_OBJECT

private slots:
    void rowsBreakWhereTheWidthRunsOut_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<Rows>("rows");
        // Even with no children there is one row, which is empty.
        QTest::newRow("no children: one empty row") << QList<int>{} << 100.0 << 6.0 << Rows{{}};
        // 50 + 6 + 44 is exactly 100, and an exact fit does not wrap.
        QTest::newRow("exact fit stays in the row") << QList<int>{50, 44} << 100.0 << 6.0 << Rows{{0, 1}};
        QTest::newRow("third child starts a row") << QList<int>{50, 44, 1} << 100.0 << 6.0 << Rows{{0, 1}, {2}};
        // 50 + 6 + 45 = 101 overflows by one point, so the second child wraps.
        QTest::newRow("one point too wide") << QList<int>{50, 45} << 100.0 << 6.0 << Rows{{0}, {1}};
        // A child wider than the row is never split off. It takes a row alone, and the next child
        // starts a fresh row.
        QTest::newRow("too wide child takes a row of its own")
            << QList<int>{30, 150, 30} << 100.0 << 6.0 << Rows{{0}, {1}, {2}};
        QTest::newRow("too wide first child takes the empty first row")
            << QList<int>{150, 30} << 100.0 << 6.0 << Rows{{0}, {1}};
        QTest::newRow("zero width: a row each") << QList<int>{10, 10, 10} << 0.0 << 6.0 << Rows{{0}, {1}, {2}};
        // Zero-wide children still wrap at zero width, because the 6-point spacing alone
        // overflows.
        QTest::newRow("zero width, zero-wide children, spacing") << QList<int>{0, 0} << 0.0 << 6.0 << Rows{{0}, {1}};
    }
    void rowsBreakWhereTheWidthRunsOut()
    {
        QFETCH(QList<int>, widths);
        QFETCH(double, width);
        QFETCH(double, spacing);
        QFETCH(Rows, rows);
        QCOMPARE(WrappingFlowLayout::computeRows(sizes(widths), width, spacing), rows);
    }

    void unlimitedWidthIsOneRow()
    {
        // With no width, no row ever breaks.
        QCOMPARE(WrappingFlowLayout::computeRows(sizes({500, 500, 500}), std::nullopt, 6), Rows({{0, 1, 2}}));
    }

    void heightIsTheTallestChildPerRowPlusTheGaps()
    {
        const QList<QSize> ideal{QSize(50, 10), QSize(44, 30), QSize(20, 12)};
        const Rows rows = WrappingFlowLayout::computeRows(ideal, 100, 6);
        // The rows are {0, 1} and {2}. Their heights are the tallest of 10 and 30, then 12, with
        // one 6-point gap between them.
        QCOMPARE(WrappingFlowLayout::heightOfRows(rows, ideal, 6), 30.0 + 6 + 12);
        QCOMPARE(WrappingFlowLayout::heightOfRows(Rows{{}}, {}, 6), 0.0);
    }

    void placesChildrenTopAlignedFromTheLeadingEdge()
    {
        QWidget host;
        auto *layout = new WrappingFlowLayout(6, &host);
        auto *a = new Box(QSize(50, 10), &host);
        auto *b = new Box(QSize(44, 30), &host);
        auto *c = new Box(QSize(20, 12), &host);
        auto *wide = new Box(QSize(300, 8), &host);
        for (QWidget *box : {static_cast<QWidget *>(a), static_cast<QWidget *>(b), static_cast<QWidget *>(c),
                             static_cast<QWidget *>(wide)})
            layout->addWidget(box);
        QVERIFY(layout->hasHeightForWidth());
        // The rows are {a, b}, {c} and {wide}: 30 + 6 + 12 + 6 + 8 = 62.
        QCOMPARE(layout->heightForWidth(100), 30 + 6 + 12 + 6 + 8);
        layout->setGeometry(QRect(10, 20, 100, 200));
        QCOMPARE(a->geometry(), QRect(10, 20, 50, 10));
        // b starts at 10 + 50 + 6 = 66.
        QCOMPARE(b->geometry(), QRect(66, 20, 44, 30));
        // Six points below the first row's tallest child.
        QCOMPARE(c->geometry(), QRect(10, 56, 20, 12));
        // At its full width, beyond the right edge.
        QCOMPARE(wide->geometry(), QRect(10, 74, 300, 8));
    }
};

QTEST_MAIN(TestWrappingFlowLayout)
#include "tst_WrappingFlowLayout.moc"
