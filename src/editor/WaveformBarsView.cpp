/*
 * Lays out a waveform as a row of equal-width bars and draws it split at a progress point, with
 * one opacity for the played part and another for the rest. layoutWaveformBars turns a style and a
 * size into pixel-snapped bar rectangles. The view renders those once into a cached image, keyed
 * on the bar-affecting style fields, widget size and device pixel ratio, and paintEvent draws that
 * image as two slices. setBarsStyle compares old and new styles so a change in progress alone
 * repaints only the strip between the old and new split.
 */
#include "editor/WaveformBarsView.h"

#include "platform/SameElements.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// The floor for silent, tiny or non-numeric samples, and the height of every bar when there are
// neither samples nor fallback heights.
constexpr double minimumBarHeight = 2;
constexpr double cornerSize = 0.5;

} // namespace

// Progress and opacities are left out, so changing them never forces the cached bars to be
// re-rendered.
bool WaveformBarsStyle::hasSameBarsAs(const WaveformBarsStyle &other) const
{
    return sameElements(samples, other.samples) && sameElements(fallbackHeights, other.fallbackHeights) &&
           color == other.color &&
           maxBarHeight == other.maxBarHeight && barWidth == other.barWidth && barSpacing == other.barSpacing;
}

// Counts the bars whose start fraction index/count is at most progress. With 10 bars and progress
// 0.25, bars 0 to 2 count (0.2 ≤ 0.25, 0.3 > 0.25), giving 3. Progress 0 gives 1, a negative or
// NaN progress gives 0, and 0.9 or more gives all 10.
qsizetype playedWaveformBarCount(const WaveformBarsStyle &style, qsizetype count)
{
    if (!style.showsProgress)
        return 0;
    qsizetype played = 0;
    while (played < count && double(played) / double(count) <= style.progress)
        ++played;
    return played;
}

QList<WaveformBar> layoutWaveformBars(const WaveformBarsStyle &style, QSizeF size, double displayScale)
{
    const double step = style.barWidth + style.barSpacing;
    // Rejects a zero, negative, NaN or infinite step.
    if (!(step > 0) || !std::isfinite(step))
        return {};
    const double width = size.width();
    qint64 count = 1;
    // Truncated, at least 1 and capped at a million; a non-finite width gives one bar. For width
    // 200, bar width 2 and spacing 1: 66 bars, total 197, inset 1.5.
    if (std::isfinite(width))
        count = std::max<qint64>(1, qint64(std::min(width / step, 1.0e6)));
    const double total = style.barWidth * double(count) + style.barSpacing * double(count - 1);
    const double inset = std::max(0.0, (width - total) / 2);
    const double scale = std::isfinite(displayScale) ? std::max(1.0, displayScale) : 1.0;
    // Rounds to the device pixel grid: at scale 2, 1.3 becomes 1.5.
    const auto snap = [scale](double value) { return std::round(value * scale) / scale; };

    QList<WaveformBar> bars;
    bars.reserve(count);
    const qsizetype played = playedWaveformBarCount(style, count);
    const qint64 sampleCount = style.samples.size();
    const qint64 fallbackCount = style.fallbackHeights.size();
    for (qint64 index = 0; index < count; ++index) {
        double height = minimumBarHeight;
        if (sampleCount > 0) {
            // Bars map proportionally onto samples: with 100 samples and 66 bars, bar 10 reads
            // sample 1000/66 = 15. The negated comparison also sends NaN to the minimum height.
            const qint64 sample = std::min(index * sampleCount / count, sampleCount - 1);
            height = style.maxBarHeight * double(style.samples.at(sample));
            if (!(height >= minimumBarHeight))
                height = minimumBarHeight;
        } else if (fallbackCount > 0) {
            // Fallback heights repeat cyclically and are used without the minimum height.
            height = style.fallbackHeights.at(index % fallbackCount);
        }
        const double barHeight = snap(height);
        const QRectF rect(snap(inset + step * double(index)), snap((size.height() - barHeight) / 2), style.barWidth,
                          barHeight);
        bars.append(WaveformBar{rect, index < played});
    }
    return bars;
}

WaveformBarsView::WaveformBarsView(QWidget *parent) : QWidget(parent)
{
    // Not opaque, because the cached image has a transparent background and the parent must show
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WaveformBarsView::setBarsStyle(const WaveformBarsStyle &style)
{
    if (style == style_)
        return;
    const bool onlyProgress = style.hasSameBarsAs(style_) && style.restingOpacity == style_.restingOpacity &&
                              style.activeOpacity == style_.activeOpacity;
    // A partial repaint relies on barLefts_ matching the current bars, so it is allowed only while
    // the cache is still valid.
    const bool barsKnown = !bars_.isNull() && style_.hasSameBarsAs(barsDrawn_) && barsSize_ == size() &&
                           barsRatio_ == devicePixelRatioF();
    if (!onlyProgress || !barsKnown) {
        style_ = style;
        update();
        return;
    }
    const double before = playedEnd(style_);
    style_ = style;
    const double after = playedEnd(style_);
    if (before != after)
        update(QRectF(std::min(before, after), 0, std::abs(after - before), height()).toAlignedRect());
}

QSize WaveformBarsView::sizeHint() const
{
    return QSize(200, int(std::ceil(style_.maxBarHeight)));
}

// The x where the played part ends: the left edge of the first unplayed bar, or, when every bar is
// played, the larger of the last bar's right edge and the widget width, so the whole image falls
// in the played slice.
double WaveformBarsView::playedEnd(const WaveformBarsStyle &style)
{
    const qsizetype played = playedWaveformBarCount(style, barLefts_.size());
    if (played == 0)
        return 0;
    if (played == barLefts_.size())
        return std::max(barsRight_, double(barsSize_.width()));
    return barLefts_.at(played);
}

void WaveformBarsView::renderBarsIfNeeded()
{
    const qreal ratio = devicePixelRatioF();
    if (!bars_.isNull() && style_.hasSameBarsAs(barsDrawn_) && barsSize_ == size() && barsRatio_ == ratio)
        return;
    barsDrawn_ = style_;
    barsSize_ = size();
    barsRatio_ = ratio;
    barLefts_.clear();
    barsRight_ = 0;
    // Rounded up to whole device pixels and at least 1 by 1, so the image is never null even for
    // an empty widget.
    const QSize pixels(std::max(1, int(std::ceil(width() * ratio))), std::max(1, int(std::ceil(height() * ratio))));
    bars_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    bars_.setDevicePixelRatio(ratio);
    bars_.fill(Qt::transparent);
    // Bars lie on the pixel grid and differ only in height: each height is
    // drawn once (a rounded bar, antialiased) and copied to every bar of
    // that height, which costs a fraction of filling the bars as one path.
    QHash<int, QImage> barOfHeight;
    QPainter painter(&bars_);
    for (const WaveformBar &bar : layoutWaveformBars(style_, QSizeF(size()), ratio)) {
        barLefts_.append(bar.rect.left());
        barsRight_ = std::max(barsRight_, bar.rect.right());
        // Every bar has the same width, so its pixel height alone identifies the sprite; bars
        // whose heights round to the same pixel count share one image.
        const int heightPixels = int(std::lround(bar.rect.height() * ratio));
        QImage &sprite = barOfHeight[heightPixels];
        if (sprite.isNull()) {
            sprite = QImage(std::max(1, int(std::ceil(bar.rect.width() * ratio))), std::max(1, heightPixels),
                            QImage::Format_ARGB32_Premultiplied);
            sprite.setDevicePixelRatio(ratio);
            sprite.fill(Qt::transparent);
            QPainter barPainter(&sprite);
            barPainter.setRenderHint(QPainter::Antialiasing);
            barPainter.setPen(Qt::NoPen);
            barPainter.setBrush(style_.color);
            barPainter.drawRoundedRect(QRectF(QPointF(0, 0), bar.rect.size()), cornerSize, cornerSize);
        }
        painter.drawImage(bar.rect.topLeft(), sprite);
    }
    // Counts the full re-renders.
    ++barRenderings_;
}

void WaveformBarsView::paintEvent(QPaintEvent *)
{
    renderBarsIfNeeded();
    const qreal ratio = bars_.devicePixelRatio();
    const int imageWidth = bars_.width();
    const int imageHeight = bars_.height();
    // The played bars end on a pixel of the grid the bars are snapped to.
    const int split = std::clamp(int(std::lround(playedEnd(style_) * ratio)), 0, imageWidth);
    // A non-finite opacity draws fully opaque; any other value is clamped to 0 to 1.
    const auto opacity = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0; };
    QPainter painter(this);
    if (split > 0) {
        painter.setOpacity(opacity(style_.activeOpacity));
        painter.drawImage(QRectF(0, 0, split / ratio, imageHeight / ratio), bars_, QRectF(0, 0, split, imageHeight));
    }
    if (split < imageWidth) {
        painter.setOpacity(opacity(style_.restingOpacity));
        painter.drawImage(QRectF(split / ratio, 0, (imageWidth - split) / ratio, imageHeight / ratio), bars_,
                          QRectF(split, 0, imageWidth - split, imageHeight));
    }
}

} // namespace quillora
