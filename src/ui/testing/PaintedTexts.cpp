/*
 * Renders a widget tree onto an off-screen device whose paint engine draws nothing and only
 * records each text item: its full box in device coordinates and the part of it the clips let
 * through. The device reports 96 DPI at a device pixel ratio of 1, so the boxes are in the root's
 * own pixels.
 */
#include "ui/testing/PaintedTexts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

namespace quillora {

namespace {

// A paint engine that keeps the texts drawn through it and nothing else.
class TextCapturingEngine final : public QPaintEngine {
public:
    TextCapturingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &origin, const QTextItem &item) override
    {
        // With every feature claimed, the painter hands over its own
        // coordinates and the transform to the device.
        const QTransform toDevice = state->transform();
        // The box runs from the ascent above the baseline to the descent below it, across the
        // item's width.
        const QRectF whole = toDevice.mapRect(
            QRectF(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        QRectF shown = whole;
        // The system clip is already in device coordinates. The painter's own clip is in the
        // painter's coordinates, so it goes through the same transform.
        if (const QRegion system = systemClip(); !system.isEmpty())
            shown &= QRectF(system.boundingRect());
        if (QPainter *current = painter(); current && current->hasClipping())
            shown &= toDevice.mapRect(current->clipBoundingRect());
        texts.append({item.text(), whole, shown});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<PaintedText> texts;
};

class TextCapturingDevice final : public QPaintDevice {
public:
    explicit TextCapturingDevice(QSize size) : size_(size) {}

    QPaintEngine *paintEngine() const override { return &engine; }
    mutable TextCapturingEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // Millimetres at 96 DPI, as pixels × 25.4 / 96 in integers: 960 pixels give 254.
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
};

} // namespace

QList<PaintedText> paintedTexts(QWidget *root)
{
    // The texts are read only after render has returned, with the root and its shown children
    // painted.
    TextCapturingDevice device(root->size());
    root->render(&device);
    return device.engine.texts;
}

} // namespace quillora
