#include "editor/WaveformBarsView.h"

#include <QImage>
#include <QtTest>

#include <cmath>

using namespace quillora;

namespace {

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

} // namespace

class TestWaveformBarsView : public QObject {
    Q_OBJECT

private slots:
    void barsAreCentredAndSnappedToPixels()
    {
        const QList<WaveformBar> bars = layoutWaveformBars(style(), QSizeF(100, 30), 1);
        QCOMPARE(bars.size(), 28);
        // Total 96.5, inset 1.75: at scale 1 that snaps to 2.
        QCOMPARE(bars.first().rect.x(), 2.0);
        QCOMPARE(bars.at(1).rect.x(), 5.0); // 5.25
        QCOMPARE(bars.first().rect.width(), 2.0);
        // At 2 pixels per point 3.5 pixels round away from zero to 4.
        QCOMPARE(layoutWaveformBars(style(), QSizeF(100, 30), 2).first().rect.x(), 2.0);
        QCOMPARE(layoutWaveformBars(style(), QSizeF(100, 30), 2).at(1).rect.x(), 5.5);
        // Too narrow: one bar at the left edge.
        const QList<WaveformBar> one = layoutWaveformBars(style(), QSizeF(1, 30), 1);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.first().rect.x(), 0.0);
        QCOMPARE(layoutWaveformBars(style(), QSizeF(std::nan(""), 30), 1).size(), 1);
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
        QCOMPARE(bars.at(1).rect.height(), 2.0);

        // Ten samples over 28 bars repeat; the last bar shows the last one.
        QList<float> ten(10, 0.5f);
        ten[9] = 1.0f;
        const QList<WaveformBar> repeated = layoutWaveformBars(style(ten), QSizeF(100, 30), 1);
        QCOMPARE(repeated.last().rect.height(), 20.0);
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
        const QList<WaveformBar> bars = layoutWaveformBars(fallback, QSizeF(175, 60), 1);
        QCOMPARE(bars.size(), 50);
        QCOMPARE(bars.at(40).rect.height(), bars.at(0).rect.height());
        QCOMPARE(bars.at(49).rect.height(), 10.0);
        QCOMPARE(bars.at(0).rect.height(), 1.0); // no floor for the pattern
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
        QCOMPARE(played(0), 1);
        QCOMPARE(played(0.5), 15);
        QCOMPARE(played(1), 28);
        progress.showsProgress = false;
        QCOMPARE(played(1), 0);
    }

    void equalityIgnoresNothingThatIsDrawn()
    {
        WaveformBarsStyle a = style({0.5f});
        WaveformBarsStyle b = a;
        QVERIFY(a == b);
        b.samples = {0.25f};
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
        QVERIFY(resting.blue() == 255 && resting.red() > 150);
    }
};

QTEST_MAIN(TestWaveformBarsView)
#include "tst_WaveformBarsView.moc"
