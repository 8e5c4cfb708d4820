/*
 * Checks the pure bar layout, the played-bar count and style equality. The layout turns a style, a
 * size and a device pixel ratio into bars that are counted, centred, snapped and given heights. It
 * also checks WaveformBarsView, which keeps its drawn bars and counts how often it draws them
 * again (barRenderings). A change of progress alone must only repaint the strip whose bars crossed
 * sides. A change of colour, size or bar shape must draw the bars again.
 */
#include "editor/WaveformBarsView.h"

#include "support/EventWait.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QtTest>

#include <algorithm>

#include <cmath>

using namespace quillora;
using namespace quillora::test;

namespace {

// The bars have a 3.5-point pitch (2 wide plus 1.5 apart) and at most 20 points of height; the
// tests' arithmetic rests on these values.
WaveformBarsStyle style(QList<float> samples = {})
{
    WaveformBarsStyle made;
    made.samples = std::move(samples);
    made.color = Qt::black;
    made.maxBarHeight = 20;
    made.barWidth = 2;
    made.barSpacing = 1.5;
    return made;
}

// The regions a widget was asked to paint.
class PaintRegions : public QObject {
public:
    // The filter returns false, so each paint event still reaches the view after its region is
    // recorded.
    explicit PaintRegions(QWidget *widget) { widget->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

// The view drawn over white; with a region, only that region drawn anew
// over an earlier picture, as a repaint of that region would (the view is
// transparent: what is behind it is drawn first).
QImage rendered(WaveformBarsView &view, const QRegion &region = {}, QImage onto = {})
{
    // An empty region given to QWidget::render means the whole widget, so the default call draws
    // everything from (0, 0). For a partial redraw, the region is first whitened on the earlier
    // picture, like the background painted behind a transparent widget.
    if (onto.isNull()) {
        onto = QImage(view.size(), QImage::Format_ARGB32);
        onto.fill(Qt::white);
    } else {
        QPainter painter(&onto);
        for (const QRect &part : region)
            painter.fillRect(part, Qt::white);
    }
    // render() draws the region's bounding rectangle from the offset given.
    view.render(&onto, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    return onto;
}

// Varied bars, a third of them played.
WaveformBarsStyle playing()
{
    QList<float> samples;
    for (int i = 0; i < 64; ++i)
        samples.append(float((i * 7) % 10) / 10.0f);
    WaveformBarsStyle made = style(samples);
    made.color = QColor(40, 90, 200);
    made.showsProgress = true;
    made.progress = 1.0 / 3;
    made.restingOpacity = 0.4;
    made.activeOpacity = 0.85;
    return made;
}

} // namespace

class TestWaveformBarsView : public QObject {
    Q_OBJECT

private slots:
    void barsAreCentredAndSnappedToPixels()
    {
        // 100 points over the 3.5-point pitch, rounded down, makes 28 bars.
        const QList<WaveformBar> bars = layoutWaveformBars(style(), QSizeF(100, 30), 1);
        QCOMPARE(bars.size(), 28);
        // Total 96.5, inset 1.75: at scale 1 that snaps to 2.
        QCOMPARE(bars.first().rect.x(), 2.0);
        // The second bar starts at 1.75 + 3.5 = 5.25, which snaps to 5.
        QCOMPARE(bars.at(1).rect.x(), 5.0); // 5.25
        QCOMPARE(bars.first().rect.width(), 2.0);
        // At 2 pixels per point 3.5 pixels round away from zero to 4.
        QCOMPARE(layoutWaveformBars(style(), QSizeF(100, 30), 2).first().rect.x(), 2.0);
        // 5.25 points is 10.5 pixels at scale 2; that rounds to 11 pixels, or 5.5 points.
        QCOMPARE(layoutWaveformBars(style(), QSizeF(100, 30), 2).at(1).rect.x(), 5.5);
        // Too narrow: one bar at the left edge.
        const QList<WaveformBar> one = layoutWaveformBars(style(), QSizeF(1, 30), 1);
        // When not even one pitch fits, a single bar is still laid out, with no centring.
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.first().rect.x(), 0.0);
        // A NaN width is treated like a too-narrow one.
        QCOMPARE(layoutWaveformBars(style(), QSizeF(std::nan(""), 30), 1).size(), 1);
        // With a zero pitch no count can be derived, and the layout is empty.
        QVERIFY(layoutWaveformBars([] {
                    WaveformBarsStyle none = style();
                    none.barWidth = 0;
                    none.barSpacing = 0;
                    return none;
                }(),
                                   QSizeF(100, 30), 1)
                    .isEmpty());
    }

    void samplesArePickedAndHeightsHaveAFloor()
    {
        QList<float> samples(100);
        for (int i = 0; i < samples.size(); ++i)
            samples[i] = float(i) / 100.0f;
        const QList<WaveformBar> bars = layoutWaveformBars(style(samples), QSizeF(100, 30), 1);
        // Bar i shows sample i * 100 / 28: bar 10 sample 35, bar 27 sample 96.
        QCOMPARE(bars.at(10).rect.height(), 7.0);
        QCOMPARE(bars.at(27).rect.height(), 19.0);
        // Quiet samples draw at least 2 points.
        QCOMPARE(bars.first().rect.height(), 2.0);
        // Bar 1 shows sample 3, which would be 0.6 points tall; the 2-point floor lifts it.
        QCOMPARE(bars.at(1).rect.height(), 2.0);

        // Ten samples over 28 bars repeat; the last bar shows the last one.
        QList<float> ten(10, 0.5f);
        ten[9] = 1.0f;
        const QList<WaveformBar> repeated = layoutWaveformBars(style(ten), QSizeF(100, 30), 1);
        QCOMPARE(repeated.last().rect.height(), 20.0);
        // The full 20-point bar in a 30-point view starts at (30 − 20) / 2 = 5, so bars are
        // centred vertically.
        QCOMPARE(repeated.last().rect.y(), 5.0);

        const QList<WaveformBar> odd =
            layoutWaveformBars(style({0.0f, -1.0f, std::nanf(""), 1.0f}), QSizeF(14, 30), 1);
        QCOMPARE(odd.size(), 4);
        QCOMPARE(odd.at(0).rect.height(), 2.0);
        QCOMPARE(odd.at(1).rect.height(), 2.0);
        QCOMPARE(odd.at(2).rect.height(), 2.0);
        QCOMPARE(odd.at(3).rect.height(), 20.0);
    }

    void fallbackHeightsRepeatUnchanged()
    {
        WaveformBarsStyle fallback = style();
        for (int i = 0; i < 40; ++i)
            fallback.fallbackHeights.append(1 + i);
        // 175 / 3.5 gives 50 bars over a 40-entry pattern. The pattern wraps, so bar 40 repeats
        // bar 0 and bar 49 takes entry 9, a height of 10.
        const QList<WaveformBar> bars = layoutWaveformBars(fallback, QSizeF(175, 60), 1);
        QCOMPARE(bars.size(), 50);
        QCOMPARE(bars.at(40).rect.height(), bars.at(0).rect.height());
        QCOMPARE(bars.at(49).rect.height(), 10.0);
        QCOMPARE(bars.at(0).rect.height(), 1.0); // no floor for the pattern
        // With neither samples nor a pattern, the bars are quiet samples and get the floor.
        QCOMPARE(layoutWaveformBars(style(), QSizeF(100, 30), 1).first().rect.height(), 2.0);
    }

    void theProgressSplitsPlayedFromResting()
    {
        WaveformBarsStyle progress = style();
        progress.showsProgress = true;
        const auto played = [&](double fraction) {
            progress.progress = fraction;
            int count = 0;
            for (const WaveformBar &bar : layoutWaveformBars(progress, QSizeF(100, 30), 1))
                count += bar.played;
            return count;
        };
        // The counts agree with bar i being played when i/28 ≤ progress: progress 0 gives bar 0
        // alone, 0.5 gives bars 0–14, and 1 gives all of them.
        QCOMPARE(played(0), 1);
        QCOMPARE(played(0.5), 15);
        QCOMPARE(played(1), 28);
        progress.showsProgress = false;
        // With showsProgress off, the progress value is ignored.
        QCOMPARE(played(1), 0);
    }

    void equalityIgnoresNothingThatIsDrawn()
    {
        WaveformBarsStyle a = style({0.5f});
        WaveformBarsStyle b = a;
        QVERIFY(a == b);
        b.samples = {0.25f};
        // Samples and progress both take part in equality, so the view can tell that a style has
        // changed.
        QVERIFY(a != b);
        b = a;
        b.progress = 0.5;
        QVERIFY(a != b);
    }

    void drawsTheTwoOpacities()
    {
        WaveformBarsView view;
        WaveformBarsStyle drawn = style({1.0f, 1.0f, 1.0f, 1.0f});
        drawn.color = QColor(0, 0, 255);
        drawn.showsProgress = true;
        drawn.progress = 0.25;
        drawn.restingOpacity = 0.25;
        drawn.activeOpacity = 1.0;
        view.setBarsStyle(drawn);
        view.resize(14, 30);
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The first two bars played (0/4 and 1/4), the others resting.
        const QColor played = image.pixelColor(1, 15);
        const QColor resting = image.pixelColor(12, 15);
        QCOMPARE(played, QColor(0, 0, 255));
        // At 0.25 opacity over white, the blue keeps 255 while red is about 0.75 × 255 ≈ 191.
        QVERIFY(resting.blue() == 255 && resting.red() > 150);
    }

    // While a take plays only the progress moves: the bars are not drawn
    // again, and only the strip whose bars changed sides is repainted,
    // which then shows what a whole repaint would.
    void aProgressTickRepaintsOnlyTheBarsThatChangedSides()
    {
        QWidget window;
        window.resize(260, 60);
        auto *view = new WaveformBarsView(&window);
        view->setGeometry(10, 10, 200, 30);
        WaveformBarsStyle drawn = playing();
        view->setBarsStyle(drawn);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        processPendingEvents();
        const QImage before = rendered(*view);
        const qint64 renderings = view->barRenderings();
        QVERIFY(renderings > 0);

        PaintRegions paints(view);
        drawn.progress = 0.6;
        view->setBarsStyle(drawn);
        QTRY_VERIFY(!paints.regions.isEmpty());
        const QRegion repainted = paints.regions.first();
        // The layout is recomputed at the view's own pixel ratio, so the edges match what it
        // painted.
        const QList<WaveformBar> bars = layoutWaveformBars(drawn, QSizeF(view->size()), view->devicePixelRatioF());
        // A fresh playing() gives the progress before the change, 1/3.
        const qsizetype playedBefore = playedWaveformBarCount(playing(), bars.size());
        const qsizetype playedAfter = playedWaveformBarCount(drawn, bars.size());
        QVERIFY(playedAfter > playedBefore);
        // The repaint runs from the left edge of the first newly played bar to the left edge of
        // the first bar still resting. It covers the full height, widened outward to whole pixels.
        QCOMPARE(repainted.boundingRect(),
                 QRectF(bars.at(playedBefore).rect.left(), 0,
                        bars.at(playedAfter).rect.left() - bars.at(playedBefore).rect.left(), view->height())
                     .toAlignedRect());
        // The bars themselves were not drawn again, only the progress overlay.
        QCOMPARE(view->barRenderings(), renderings);
        // Drawing just the repainted region over the old picture must match a full render, so
        // nothing outside the strip went stale.
        QCOMPARE(rendered(*view, repainted, before), rendered(*view));

        // A tick that moves no bar to the other side repaints nothing.
        paints.regions.clear();
        // At about 57 bars in 200 points, each bar spans roughly 0.0175 of progress, so 0.001
        // moves none across.
        drawn.progress += 0.001;
        view->setBarsStyle(drawn);
        processPendingEvents();
        QVERIFY(paints.regions.isEmpty());
    }

    void theBarsAreDrawnAgainForAnotherColourSizeOrShape()
    {
        QWidget window;
        window.resize(260, 80);
        auto *view = new WaveformBarsView(&window);
        view->setGeometry(0, 0, 200, 30);
        WaveformBarsStyle drawn = playing();
        // With no progress split and full resting opacity, the tallest bar's centre shows the
        // exact colour.
        drawn.showsProgress = false;
        drawn.restingOpacity = 1;
        view->setBarsStyle(drawn);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        processPendingEvents();
        const qint64 first = view->barRenderings();
        // The tallest bar's middle, in the colour drawn.
        const auto tallest = [&] {
            const QList<WaveformBar> bars = layoutWaveformBars(drawn, QSizeF(view->size()), 1);
            return *std::max_element(bars.begin(), bars.end(), [](const WaveformBar &a, const WaveformBar &b) {
                return a.rect.height() < b.rect.height();
            });
        };
        QCOMPARE(rendered(*view).pixelColor(tallest().rect.center().toPoint()), drawn.color);

        drawn.color = QColor(200, 30, 30);
        view->setBarsStyle(drawn);
        processPendingEvents();
        // A new colour means exactly one new bar drawing.
        QCOMPARE(view->barRenderings(), first + 1);
        QCOMPARE(rendered(*view).pixelColor(tallest().rect.center().toPoint()), drawn.color);

        view->resize(120, 40);
        processPendingEvents();
        // A resize draws the bars again at the new size.
        QCOMPARE(view->barRenderings(), first + 2);
        const QImage narrower = rendered(*view);
        QCOMPARE(narrower.size(), QSize(120, 40));
        QCOMPARE(narrower.pixelColor(tallest().rect.center().toPoint()), drawn.color);

        drawn.maxBarHeight = 10;
        view->setBarsStyle(drawn);
        processPendingEvents();
        // A new maximum height changes the bar shape, and one more drawing follows.
        QCOMPARE(view->barRenderings(), first + 3);
        QCOMPARE(rendered(*view).pixelColor(tallest().rect.center().toPoint()), drawn.color);
        // The opacities are the paint's, not the bars': no new drawing.
        drawn.restingOpacity = 0.5;
        view->setBarsStyle(drawn);
        processPendingEvents();
        // The count stays at first + 3.
        QCOMPARE(view->barRenderings(), first + 3);
    }
};

QTEST_MAIN(TestWaveformBarsView)
#include "tst_WaveformBarsView.moc"
