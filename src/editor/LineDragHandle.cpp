/*
 * Draws the six-dot grip for one line row and fades it in and out. The grip counts as visible when
 * the model's hovered or dragging line id equals this handle's line id. Both model signals call
 * followVisibility, which animates opacity_ from its present value toward 1 or 0 over 120 ms.
 * setLineId snaps straight to the new state, and paintEvent only reads opacity_.
 */
#include "editor/LineDragHandle.h"

#include "editor/ScriptEditorModel.h"
#include "ui/AppPalette.h"
#include "ui/UiScale.h"

#include <QPainter>

namespace quillora {

LineDragHandle::LineDragHandle(ScriptEditorModel &model, QWidget *parent)
    : QWidget(parent), model_(model), fade_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("lineHandleColumn"));
    setToolTip(tr("Drag to move line"));
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    fade_->setDuration(120);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the value and repaints, so paintEvent never has to consult the
    // animation.
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        opacity_ = value.toDouble();
        update();
    });
    connect(&model_, &ScriptEditorModel::hoveredLineIdChanged, this, &LineDragHandle::followVisibility);
    connect(&model_, &ScriptEditorModel::draggingLineIdChanged, this, &LineDragHandle::followVisibility);
}

void LineDragHandle::setLineId(const QUuid &lineId)
{
    if (lineId_ == lineId)
        return;
    lineId_ = lineId;
    // Pointed at another line: its grip is as it is, without a fade.
    fade_->stop();
    // Any fade in flight is dropped, and the opacity is set to match the new line at once.
    shown_ = isGripVisible();
    opacity_ = shown_ ? 1 : 0;
    update();
}

void LineDragHandle::followVisibility()
{
    const bool shown = isGripVisible();
    // Only a change of answer starts a fade, so repeated signals with the same answer leave a
    // running fade alone.
    if (shown == shown_)
        return;
    shown_ = shown;
    fade_->stop();
    // Starting from the current opacity lets a reversal mid-fade carry on from where it is, such
    // as going back down from 0.4.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(shown ? 1.0 : 0.0);
    fade_->start();
}

bool LineDragHandle::isGripVisible() const
{
    // A null line id never shows the grip, even though the model's ids may be null too and would
    // otherwise compare equal.
    return !lineId_.isNull() && (model_.hoveredLineId() == lineId_ || model_.draggingLineId() == lineId_);
}

void LineDragHandle::paintEvent(QPaintEvent *)
{
    // A fully faded grip draws nothing.
    if (opacity_ <= 0)
        return;
    const double scale = UiScale::shared().value();
    const double dot = 3 * scale;
    const double gap = 3 * scale;
    // At scale 1 the grip is 9 wide and 15 tall.
    const double gripWidth = 2 * dot + gap;
    const double gripHeight = 3 * dot + 2 * gap;
    // Padded 3 on the leading side, centred in the column's height.
    const double left = std::max(3 * scale, (width() - gripWidth) / 2);
    const double top = (height() - gripHeight) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::labelColor(AppPalette::LabelLevel::Tertiary, palette()));
    // Rows and columns step by dot plus gap, which is 6 at scale 1.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            painter.drawEllipse(QRectF(left + column * (dot + gap), top + row * (dot + gap), dot, dot));
}

} // namespace quillora
