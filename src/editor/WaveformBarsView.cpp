#include "editor/WaveformBarsView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

constexpr double minimumBarHeight = 2;
constexpr double cornerSize = 0.5;

} // namespace

QList<WaveformBar> layoutWaveformBars(const WaveformBarsStyle &style, QSizeF size, double displayScale)
{
    const double step = style.barWidth + style.barSpacing;
    if (!(step > 0) || !std::isfinite(step))
        return {};
    const double width = size.width();
    qint64 count = 1;
    if (std::isfinite(width))
        count = std::max<qint64>(1, qint64(std::min(width / step, 1.0e6)));
    const double total = style.barWidth * double(count) + style.barSpacing * double(count - 1);
    const double inset = std::max(0.0, (width - total) / 2);
    const double scale = std::isfinite(displayScale) ? std::max(1.0, displayScale) : 1.0;
    const auto snap = [scale](double value) { return std::round(value * scale) / scale; };

    QList<WaveformBar> bars;
    bars.reserve(count);
    const qint64 sampleCount = style.samples.size();
    const qint64 fallbackCount = style.fallbackHeights.size();
    for (qint64 index = 0; index < count; ++index) {
        double height = minimumBarHeight;
        if (sampleCount > 0) {
            const qint64 sample = std::min(index * sampleCount / count, sampleCount - 1);
            height = style.maxBarHeight * double(style.samples.at(sample));
            if (!(height >= minimumBarHeight))
                height = minimumBarHeight;
        } else if (fallbackCount > 0) {
            height = style.fallbackHeights.at(index % fallbackCount);
        }
        const double barHeight = snap(height);
        const QRectF rect(snap(inset + step * double(index)), snap((size.height() - barHeight) / 2), style.barWidth,
                          barHeight);
        const bool played = style.showsProgress && double(index) / double(count) <= style.progress;
        bars.append(WaveformBar{rect, played});
    }
    return bars;
}

WaveformBarsView::WaveformBarsView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WaveformBarsView::setBarsStyle(const WaveformBarsStyle &style)
{
    if (style == style_)
        return;
    style_ = style;
    update();
}

QSize WaveformBarsView::sizeHint() const
{
    return QSize(200, int(std::ceil(style_.maxBarHeight)));
}

void WaveformBarsView::paintEvent(QPaintEvent *)
{
    QPainterPath resting;
    QPainterPath played;
    for (const WaveformBar &bar : layoutWaveformBars(style_, QSizeF(size()), devicePixelRatioF()))
        (bar.played ? played : resting).addRoundedRect(bar.rect, cornerSize, cornerSize);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor colour = style_.color;
    const auto opacity = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0; };
    colour.setAlphaF(float(style_.color.alphaF() * opacity(style_.restingOpacity)));
    painter.fillPath(resting, colour);
    colour.setAlphaF(float(style_.color.alphaF() * opacity(style_.activeOpacity)));
    painter.fillPath(played, colour);
}

} // namespace quillora
