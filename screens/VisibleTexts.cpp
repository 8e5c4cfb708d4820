#include "VisibleTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>
#include <QWidget>

namespace quillora::screens {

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
    void drawTextItem(const QPointF &, const QTextItem &item) override { texts.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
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

void addActionTexts(const QList<QAction *> &actions, QStringList &texts)
{
    for (const QAction *action : actions) {
        texts << action->text() << action->toolTip();
        for (const QKeySequence &shortcut : action->shortcuts())
            texts << shortcut.toString(QKeySequence::NativeText);
    }
}

} // namespace

QStringList visibleTexts(QWidget *window)
{
    TextCapturingDevice device(window->size());
    window->render(&device);
    QStringList texts = device.engine.texts;
    texts << window->windowTitle();
    addActionTexts(window->actions(), texts);
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        texts << widget->toolTip() << widget->windowTitle();
        addActionTexts(widget->actions(), texts);
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            texts << edit->toPlainText() << edit->placeholderText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
            texts << plain->toPlainText() << plain->placeholderText();
        else if (auto *line = qobject_cast<QLineEdit *>(widget))
            texts << line->text() << line->placeholderText();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
    }
    texts.removeAll(QString());
    return texts;
}

QStringList macOnlyTexts(const QStringList &texts)
{
    static const QRegularExpression macOnly(
        QStringLiteral("\\bMac\\b|macOS|Apple Intelligence|System Settings|System Preferences|Finder|Keychain|"
                       "[\u2318\u2325\u21E7\u2303]|\\b(Command|Option)-"));
    QStringList found;
    for (const QString &text : texts)
        if (text.contains(macOnly) && !found.contains(text))
            found << text;
    return found;
}

} // namespace quillora::screens
