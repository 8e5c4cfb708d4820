#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace quillora {

// What a waveform strip draws: one bar per bucket of samples (or, before the
// samples are there, a fixed pattern of heights), centred vertically, split
// at the played fraction into an active and a resting opacity of one colour.
struct WaveformBarsStyle {
    // Amplitudes 0...1, one per bucket; 1 draws a bar of maxBarHeight.
    QList<float> samples;
    // Heights in points, used unchanged when there are no samples.
    QList<double> fallbackHeights;
    QColor color;
    double progress = 0;
    bool showsProgress = false;
    double maxBarHeight = 24;
    double restingOpacity = 0.35;
    double activeOpacity = 1.0;
    double barWidth = 2;
    double barSpacing = 1.5;

    // The owner redraws only when something that is drawn changed. Written
    // out: the defaulted one would compare the sample lists with QList's ==
    // (see sameElements).
    friend bool operator==(const WaveformBarsStyle &a, const WaveformBarsStyle &b)
    {
        return a.hasSameBarsAs(b) && a.progress == b.progress && a.showsProgress == b.showsProgress &&
               a.restingOpacity == b.restingOpacity && a.activeOpacity == b.activeOpacity;
    }
    // The same bars, whatever is played and at whatever opacities.
    bool hasSameBarsAs(const WaveformBarsStyle &other) const;
};

struct WaveformBar {
    QRectF rect;
    bool played = false;

    friend bool operator==(const WaveformBar &, const WaveformBar &) = default;
};

// The bars for a canvas of `size` points on a screen of `displayScale`
// pixels per point: as many whole steps (width + spacing) as fit, at least
// one, centred (left-aligned when they do not fit); x, y and heights snapped
// to the pixel grid; samples picked (not averaged), so the cost does not
// depend on the length of the audio. A sample below the minimum (0,
// negative, not a number) draws a 2-point bar. Nothing when a step is not a
// positive length.
QList<WaveformBar> layoutWaveformBars(const WaveformBarsStyle &style, QSizeF size, double displayScale);

// How many of `count` bars are played: bar i is when i / count is within
// the progress, so the played bars are the first ones.
qsizetype playedWaveformBarCount(const WaveformBarsStyle &style, qsizetype count);

// Draws a waveform's bars; no interaction of its own (the row around it
// plays and seeks).
//
// The bars are drawn once into an image per size, screen scale and bars
// (samples, colour, bar sizes); a paint copies the played part of it at one
// opacity and the rest at the other. While a take plays only the progress
// moves, so a tick repaints just the strip between the old and the new end
// of the played bars, and nothing while no bar changes sides.
class WaveformBarsView : public QWidget {
    Q_OBJECT

public:
    explicit WaveformBarsView(QWidget *parent = nullptr);

    const WaveformBarsStyle &barsStyle() const { return style_; }
    // Repaints only what the new style draws differently: the whole strip
    // for other bars or opacities, the moved part for another progress.
    void setBarsStyle(const WaveformBarsStyle &style);

    QSize sizeHint() const override;

    // How often the bars were drawn into the image (what the image saves).
    qint64 barRenderings() const { return barRenderings_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the played bars end, in points from the left (0: none played).
    double playedEnd(const WaveformBarsStyle &style);
    void renderBarsIfNeeded();

    WaveformBarsStyle style_;
    // The bars at full opacity, and what they were drawn for.
    QImage bars_;
    WaveformBarsStyle barsDrawn_;
    QSize barsSize_;
    qreal barsRatio_ = 0;
    // The left edges of the bars drawn, for the played part's end.
    QList<double> barLefts_;
    double barsRight_ = 0;
    qint64 barRenderings_ = 0;
};

} // namespace quillora
