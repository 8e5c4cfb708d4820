/*
 * Checks that popoverFrame places a popover of a given size next to an anchor rectangle inside an
 * available area. Each data row feeds one anchor, one anchoring mode and the frame expected for
 * it. The popover goes on the preferred side when it fits and otherwise on the other side. It is
 * clamped horizontally into the area, and it is cut to the roomier side's height when neither side
 * holds it.
 */
#include "ui/PopoverPlacement.h"

#include <QtTest>

using namespace quillora;

class TestPopoverPlacement : public QObject {
    Q_OBJECT

private slots:
    // A screen of 1000 by 800 with a 30-point panel at its top; popovers of
    // 200 by 300 opened 4 points from a 40 by 20 control.
    void staysInsideTheScreen_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<PopoverAnchoring>("anchoring");
        QTest::addColumn<QRect>("frame");
        const auto below = PopoverAnchoring::BelowCentred;
        // Anchor centre x is 420, so x = 420 - 100 = 320; y = 100 + 20 + 4 = 124.
        QTest::newRow("room below: under the control, centred")
            << QRect(400, 100, 40, 20) << below << QRect(320, 124, 200, 300);
        // The anchor bottom is 496, so the popover sits at 500 and its bottom is 800, exactly the
        // area's bottom, which still counts as fitting.
        QTest::newRow("exactly enough room below")
            << QRect(400, 476, 40, 20) << below << QRect(320, 500, 200, 300);
        // Below would end at 1024, so it goes over the control: 700 - 4 - 300 = 396.
        QTest::newRow("near the bottom edge: over the control")
            << QRect(400, 700, 40, 20) << below << QRect(320, 396, 200, 300);
        // Trailing edges meet at 440, so x = 440 - 200 = 240.
        QTest::newRow("trailing edges in line")
            << QRect(400, 700, 40, 20) << PopoverAnchoring::BelowTrailing << QRect(240, 396, 200, 300);
        // The centred x of -70 is clamped to the area's left edge.
        QTest::newRow("near the left edge: moved right")
            << QRect(10, 100, 40, 20) << below << QRect(0, 124, 200, 300);
        // The centred x of 870 is clamped to 1000 - 200 = 800.
        QTest::newRow("near the right edge: moved left")
            << QRect(950, 700, 40, 20) << below << QRect(800, 396, 200, 300);
        // x = 440 + 4 = 444; y is 30, the top of the available area.
        QTest::newRow("beside, where there is room")
            << QRect(400, 100, 40, 20) << PopoverAnchoring::BesideTrailingEdge << QRect(444, 30, 200, 300);
        QTest::newRow("beside near the bottom: still on the screen")
            << QRect(400, 760, 40, 20) << PopoverAnchoring::BesideTrailingEdge << QRect(444, 500, 200, 300);
        // 944 + 200 exceeds 1000, so the popover lines its trailing edge up with the anchor's (940
        // - 200 = 740) and goes over the control.
        QTest::newRow("no room beside: below or over instead")
            << QRect(900, 700, 40, 20) << PopoverAnchoring::BesideTrailingEdge << QRect(740, 396, 200, 300);
        // Neither side holds 300: the roomier one, cut to its room.
        QTest::newRow("room on neither side: the roomier, cut")
            << QRect(400, 300, 40, 200) << below << QRect(320, 504, 200, 296);
        // Below holds 800 - 524 = 276 and above holds 320 - 4 - 30 = 286, so it goes above with
        // height 286.
        QTest::newRow("room on neither side, more above")
            << QRect(400, 320, 40, 200) << below << QRect(320, 30, 200, 286);
        // With the anchor below the area, the frame is pushed up until its bottom meets 800.
        QTest::newRow("the control off the screen: the popover is not")
            << QRect(400, 900, 40, 20) << below << QRect(320, 500, 200, 300);
    }

    void staysInsideTheScreen()
    {
        QFETCH(QRect, anchor);
        QFETCH(PopoverAnchoring, anchoring);
        QFETCH(QRect, frame);
        // The 30-point panel leaves the area from y 30 to 800.
        const QRect available(0, 30, 1000, 770);
        const QRect placed = popoverFrame(QSize(200, 300), anchor, available, anchoring, 4);
        QCOMPARE(placed, frame);
        // Besides the exact frame, each result must lie wholly inside the area.
        QVERIFY(available.contains(placed));
    }

    // Width 500 is cut to 300 and x is clamped to 0; below holds 400 - 24 = 376 and above has no
    // room, so the height becomes 376.
    void aPopoverTallerThanTheScreenIsCutToIt()
    {
        const QRect available(0, 0, 300, 400);
        const QRect placed =
            popoverFrame(QSize(500, 900), QRect(100, 0, 40, 20), available, PopoverAnchoring::BelowCentred, 4);
        QVERIFY(available.contains(placed));
        QCOMPARE(placed, QRect(0, 24, 300, 376));
    }
};

QTEST_GUILESS_MAIN(TestPopoverPlacement)
#include "tst_PopoverPlacement.moc"
