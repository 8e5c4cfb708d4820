#pragma once

#include <QColor>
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

    // The owner redraws only when something that is drawn changed.
    friend bool operator==(const WaveformBarsStyle &, const WaveformBarsStyle &) = default;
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

// Draws a waveform's bars; no interaction of its own (the row around it
// plays and seeks).
class WaveformBarsView : public QWidget {
    Q_OBJECT

public:
    explicit WaveformBarsView(QWidget *parent = nullptr);

    const WaveformBarsStyle &barsStyle() const { return style_; }
    // Repaints only when the style differs from the one drawn.
    void setBarsStyle(const WaveformBarsStyle &style);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WaveformBarsStyle style_;
};

} // namespace quillora
